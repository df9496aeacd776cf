"""summarize-runs: what a set of reports says."""

import os
import sys

from . import report, stats, summary
from .cli import Parser, fail, write_whole

TOOL = "summarize-runs"

USAGE = """\
usage: summarize-runs [--json] [--median-report FILE] REPORT...

Reads reports exactly as popcount_bench writes them, all of the same
program and values (they may differ in their seconds only), and prints:

  - for every trial: the runs, the median, minimum and maximum seconds, the
    nanoseconds per call of the median (seconds / 256,000,000) and the
    spread, (max - min) / median; a spread over 5 % marks the trial unstable;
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
figures, so that each figure shown was measured.

  --json                the same figures as JSON
  --median-report FILE  also write a report in the program's own form whose
                        seconds are each trial's median (its line ends as
                        in the reports); FILE is replaced only when whole
  --table               the figures as plain columns, for other tools
  -h, --help            this text

example: summarize-runs runs/run-*.txt
"""


def main(argv=None) -> None:
    parser = Parser(TOOL, USAGE)
    parser.add_argument("--json", action="store_const", const="json", dest="mode", default="text")
    parser.add_argument("--table", action="store_const", const="table", dest="mode")
    parser.add_argument("--median-report")
    parser.add_argument("reports", nargs="*")
    options = parser.parse(argv)
    if not options.reports:
        fail(TOOL, "no reports given (see --help)")
    for path in options.reports:
        if not (os.path.isfile(path) and os.access(path, os.R_OK)):
            fail(TOOL, f"{path}: cannot read")
    try:
        reports = report.read_files(options.reports)
    except report.ReportError as error:
        fail(TOOL, str(error))
    except OSError as error:
        fail(TOOL, f"{error.filename}: cannot read: {error.strerror}")
    figures = stats.summarise(reports)
    if options.median_report:
        try:
            write_whole(options.median_report, summary.median_report(figures, reports))
        except OSError as error:
            fail(TOOL, f"{options.median_report}: cannot write: {error.strerror}")
    printer = {"text": summary.text, "json": summary.json_text, "table": summary.table}[options.mode]
    sys.stdout.write(printer(figures))
