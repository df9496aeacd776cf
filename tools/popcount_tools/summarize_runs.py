"""summarize-runs' command line: what a set of reports says."""

import sys
from typing import Callable, Dict

from . import folders, inputs, outputs, report, stats, summary
from .cli import Parser, run

TOOL = "summarize-runs"

DESCRIPTION = f"""\
Reads reports exactly as popcount_bench writes them, all of the same
program and values (they may differ in their seconds only), and prints:

  - for every trial: the runs, the median, minimum and maximum seconds, the
    nanoseconds per call of the median (seconds / {report.CALLS:,}) and the
    spread, (max - min) / (max + min): every run within +- that of the
    middle; a spread over +-2.5 % marks the trial unsteady;
  - how sure each median is: its interval from the order statistics of the
    runs, which holds the true median whatever the runs' distribution (with
    its coverage: at least 95 % from 6 runs on, below that [min, max] at
    less), and about how many runs, spread as these, would put it within
    +-1 % of the median;
  - the cost model, by least squares of the median ns per call on the set
    bits: for each bit-clearing routine its fixed cost and its cost per set
    bit, with R^2, the cost per added set bit between neighbouring values,
    and a warning where one line does not fit (R^2 under 0.99); for each
    tree routine its mean and slowest / fastest;
  - per width, the crossover: from how many set bits on the tree is cheaper,
    and how many of the runs, each taken alone, agree.

For an even number of runs the median is the lower of the two middle
figures, so that each figure shown was measured."""

EPILOG = folders.RULE + """

"-" names standard input, as a REPORT or as FILE (standard output).

examples: summarize-runs runs
          popcount_bench | summarize-runs -"""


def parser() -> Parser:
    parser = Parser(TOOL, DESCRIPTION, EPILOG)
    form = parser.add_mutually_exclusive_group()
    form.add_argument("--json", action="store_const", const="json", dest="form", default="text",
                      help="the same figures as JSON")
    form.add_argument("--table", action="store_const", const="table", dest="form",
                      help="the figures as plain columns under a header, for other tools")
    parser.add_argument("--median-report", metavar="FILE",
                        help="also write a report in the program's own form whose seconds are each trial's "
                             "median (its line ends as in the reports); a file is replaced only when whole")
    parser.add_argument("reports", nargs="+", metavar="REPORT", help="a report of popcount_bench, or a folder of runs")
    return parser


def body(argv=None) -> None:
    options = parser().parse_args(argv)
    seen: inputs.Seen = {}
    reports = report.read_files(folders.reports_of(options.reports), seen=seen)
    for output in (outputs.STDIO, options.median_report):
        if output:
            inputs.refuse_overwrite(output, seen)
    figures = stats.summarise(reports)
    if options.median_report:
        outputs.write_output(options.median_report, summary.median_report(figures, reports))
    printers: Dict[str, Callable[[stats.Summary], str]] = {"text": summary.text, "json": summary.json_text,
                                                           "table": summary.table}
    printer = printers[options.form]
    sys.stdout.write(printer(figures))


def main(argv=None) -> None:
    run(TOOL, body, argv)
