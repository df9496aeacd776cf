"""plot-report's command line: reports drawn as a chart."""


from . import chart, context, folders, inputs, report, report_chart, stats
from .cli import Parser, run
from .errors import ToolError

TOOL = "plot-report"

DESCRIPTION = f"""\
Reads reports exactly as popcount_bench writes them and draws them with
gnuplot into FILE: a PNG or an SVG image, chosen by FILE's ending (.png or
.svg) or by --format.

The chart has one panel per word width: the number of set bits of each value
across, on a linear scale with the table's counts marked (values of one
count, 0x00000001 and 0x80000000, side by side around it, as the axis
says), nanoseconds per call (a trial's seconds / {report.CALLS:,}) up, and one
series per routine, named with its algorithm. From one report it draws
each trial's figure; from several (runs of the same program, see
repeat-runs), each trial's median with a bar, the fitted cost line of each
bit-clearing routine, and the crossover, from where on the tree is cheaper,
as a dotted line. The bar is the median's interval from 6 runs on (see
summarize-runs), and from the fastest to the slowest run below that; the
key says which. Where the reports' folder holds the context.json of their
runs (repeat-runs leaves one), the chart names the machine, the compiler
and the date from it; a context.json that is not one is refused."""

EPILOG = folders.RULE + """

"-" names standard input as a REPORT, standard output as FILE.

examples: popcount_bench | plot-report -o chart.png
          plot-report -o chart.svg runs"""


def parser() -> Parser:
    parser = Parser(TOOL, DESCRIPTION, EPILOG)
    parser.add_argument("-o", "--output", metavar="FILE", required=True,
                        help="the image to write; a file is replaced only by a complete chart")
    parser.add_argument("--format", choices=sorted(chart.TERMINALS),
                        help="the image's format, where FILE's ending does not say (as for -)")
    parser.add_argument("reports", nargs="*", metavar="REPORT",
                        help="a report of popcount_bench, or a folder of runs (standard input where none is "
                             "named)")
    return parser


def body(argv=None) -> None:
    options = parser().parse_args(argv)
    form = chart.image_format(options.output, options.format or ("png" if options.output == "-" else None))
    gnuplot = chart.find_gnuplot()
    if gnuplot is None:
        raise ToolError(chart.GNUPLOT_MISSING)
    seen: inputs.Seen = {}
    paths = folders.reports_of(options.reports)
    figures = stats.summarise(report.read_files(paths or ["-"], seen=seen))
    facts = context.beside(paths, seen)
    inputs.refuse_overwrite(options.output, seen)
    report_chart.draw_reports(figures, options.output, gnuplot, form, facts)


def main(argv=None) -> None:
    run(TOOL, body, argv)
