"""plot-report's command line: reports drawn as a chart, and runs of
popcount_epochs as charts or a report page."""

import os

from . import (chart, context, folders, inputs, json_runs, outputs, page, report, report_chart, run_charts, stats,
               versus, weather)
from .cli import Parser, run
from .epochs_run import EPOCHS_ONLY_FORMAT
from .epochs_types import Run
from .errors import ToolError

TOOL = "plot-report"
FORMATS = ("png", "svg", "html")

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
and the date from it; a context.json that is not one is refused.

Given the JSON file of a run of popcount_epochs (--json FILE) instead, it
draws the run itself, as SVG (no gnuplot needed), or writes its report
page (.html):

  .svg      per width, each trial's cost per call in the fastest state
            against the set bits, with its interval, the processor's own
            instruction and the floor (the call alone) as lines, an
            unsteady figure hollow with no bar, the crossover dotted; then
            b/a per value with its interval and a line at 1. From several
            runs of one build, each value's figures side by side, in the
            runs' order.
  --weather the run's weather, one run: every epoch over the run's time,
            per kind of routine, as its cost over its trial's figure; the
            fastest state shaded, the blocks' edges marked, the blocks
            that saw the state tinted, the disturbed epochs apart, and
            beside each panel how many epochs fall at each height (the
            host's speed states are its peaks). A file of format 2, which
            states no fastest state, is drawn by the method the later
            formats state.
  .html     one file that needs nothing else (no script, no network): the
            answer first, what the figures mean, the charts inline, every
            figure of the run in tables, the causes of its unsteady
            figures, its warnings, the record, the machine and the method.

A run of popcount_epochs --versus PROGRAM --json FILE is drawn as its B/A
per trial (.svg) or its page (.html), each figure checked against its
epochs as compare-runs --versus checks them. The files are read piece by
piece: a run of half an hour is drawn in a few seconds, in what its
epochs' figures take."""

EPILOG = folders.RULE + """

"-" names standard input as a REPORT, standard output as FILE.

examples: popcount_bench | plot-report -o chart.png
          plot-report -o chart.svg runs
          plot-report -o run.html run.json
          plot-report --weather -o weather.svg run.json"""


def parser() -> Parser:
    parser = Parser(TOOL, DESCRIPTION, EPILOG)
    parser.add_argument("-o", "--output", metavar="FILE", required=True,
                        help="the image or page to write; a file is replaced only by a complete one")
    parser.add_argument("--format", choices=FORMATS,
                        help="the output's format, where FILE's ending does not say (as for -)")
    parser.add_argument("--weather", action="store_true",
                        help="draw a run's weather (popcount_epochs --json), as SVG")
    parser.add_argument("reports", nargs="*", metavar="REPORT",
                        help="a report of popcount_bench, or a folder of runs, or a JSON file of popcount_epochs "
                             "(standard input where none is named)")
    return parser


def output_format(path: str, chosen, default: str) -> str:
    """png, svg or html: as chosen (where the path's ending does not say
    otherwise), else by the path's ending, else default."""
    ending = os.path.splitext(path)[1].lower().lstrip(".")
    if chosen:
        if ending in FORMATS and ending != chosen:
            kind = "a page" if chosen == "html" else "an image"
            raise ToolError(f"{path}: a .{ending} name for {kind} in {chosen}: name it .{chosen}, or choose {ending}")
        return chosen
    if path != outputs.STDIO and os.path.isdir(path):
        raise ToolError(f"{path}: is a folder, not a file")
    if ending in FORMATS:
        return ending
    if path == outputs.STDIO:
        return default
    raise ToolError(f"{path}: the output must end in .png, .svg or .html (or choose one with --format)")


def draw_runs(options, runs, seen: inputs.Seen) -> None:
    """Charts or the page of runs of popcount_epochs."""
    form = output_format(options.output, options.format, "svg")
    if form == "png":
        raise ToolError(f"{options.output}: a run of popcount_epochs is drawn as SVG (.svg), or as its page "
                        "(.html), not as PNG")
    if any(isinstance(found, dict) for found in runs):
        raise ToolError("a run's summary (summarize-runs --json) holds too little to draw: give the run's own "
                        "JSON file (popcount_epochs --json)")
    pairs = [found for found in runs if isinstance(found, versus.Versus)]
    if pairs and len(runs) > 1:
        raise ToolError(f"{pairs[0].name}: a run of --versus is drawn alone")
    if len(runs) > 1 and (options.weather or form == "html"):
        raise ToolError(f"{runs[1].name}: {'the weather' if options.weather else 'a page'} is of one run: give one")
    if pairs:
        if options.weather:
            raise ToolError(f"{pairs[0].name}: --weather draws a run of one build (popcount_epochs --json)")
        found = pairs[0]
        a_label, b_label = versus.labels(found)
        data = page.versus_page(found, a_label, b_label) if form == "html" else run_charts.one_file(
            run_charts.versus_chart(found, a_label, b_label), f"B/A per trial: {found.name}")
    elif options.weather:
        if form != "svg":
            raise ToolError(f"{options.output}: the weather is drawn as SVG (.svg); the page (.html) holds it too")
        data = run_charts.one_file([weather.weather_chart(runs[0])], f"the weather of {runs[0].name}")
    else:
        check_kin(runs)
        if form == "html":
            data = page.run_page(runs[0])
        else:
            data = run_charts.one_file(run_charts.figures_chart(runs) + run_charts.ratios_chart(runs),
                                       f"the figures of {', '.join(run.name for run in runs)}")
    inputs.refuse_overwrite(options.output, seen)
    outputs.write_output(options.output, data.encode("utf-8"))


def check_kin(runs) -> None:
    """Runs drawn side by side: of one build, on one machine, each with its
    figures (format 2 has them for the weather alone)."""
    first: Run = runs[0]
    for found in runs:
        if found.format == EPOCHS_ONLY_FORMAT:
            raise ToolError(f"{found.name}: format {EPOCHS_ONLY_FORMAT}, whose epochs alone are read: "
                            "plot-report --weather draws them")
        if (found.build, found.processor, found.host) != (first.build, first.processor, first.host):
            raise ToolError(f"{found.name}: another build or machine than {first.name}'s: runs drawn side by side "
                            "are of one build on one machine (compare-runs OLD.json NEW.json compares two)")


def body(argv=None) -> None:
    options = parser().parse_args(argv)
    paths = folders.reports_of(options.reports)
    seen: inputs.Seen = {}
    output_format(options.output, options.format, "png")
    reports, runs = json_runs.read_inputs(paths or ["-"], seen, options.weather)
    if runs:
        draw_runs(options, runs, seen)
        return
    if options.weather:
        raise ToolError("--weather draws a run of popcount_epochs (its --json file), not reports")
    form = output_format(options.output, options.format, "png")
    if form == "html":
        raise ToolError(f"{options.output}: a page is of a run of popcount_epochs (its --json file); reports are "
                        "drawn as PNG or SVG")
    form = chart.image_format(options.output, options.format or ("png" if options.output == "-" else None))
    gnuplot = chart.find_gnuplot()
    if gnuplot is None:
        raise ToolError(chart.GNUPLOT_MISSING)
    figures = stats.summarise(reports)
    facts = context.beside(paths, seen)
    inputs.refuse_overwrite(options.output, seen)
    report_chart.draw_reports(figures, options.output, gnuplot, form, facts)


def main(argv=None) -> None:
    run(TOOL, body, argv)
