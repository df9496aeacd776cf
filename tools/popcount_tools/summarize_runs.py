"""summarize-runs' command line: what a set of reports says."""

import sys
from typing import Callable, Dict

from . import folders, inputs, json_kinds, json_runs, outputs, report, run_exports, stats, summary
from .cli import Parser, run
from .epochs_run import EPOCHS_ONLY_FORMAT
from .epochs_types import Run
from .errors import ToolError
from .names import printable
from .versus import Versus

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
figures, so that each figure shown was measured.

Given the JSON file of a run of popcount_epochs (--json FILE) instead, it
prints the run's figures as a table to paste or load, a trial a row
(routine, value, set bits, ns per call, interval, unsteady and why):
Markdown (--markdown, also unless told otherwise: the answer, b/a per
value, then the trials) or CSV (--csv); or its summary as JSON (--json),
small enough to read by eye: the answer, b/a, the crossovers, every
figure, the state and the record's comparison, which compare-runs takes
as a baseline (docs/formats.md)."""

EPILOG = folders.RULE + """

"-" names standard input, as a REPORT or as FILE (standard output).

examples: summarize-runs runs
          popcount_bench | summarize-runs -
          summarize-runs --csv run.json > run.csv
          summarize-runs --json run.json > baseline.json"""


def parser() -> Parser:
    parser = Parser(TOOL, DESCRIPTION, EPILOG)
    form = parser.add_mutually_exclusive_group()
    form.add_argument("--json", action="store_const", const="json", dest="form", default="text",
                      help="the same figures as JSON")
    form.add_argument("--table", action="store_const", const="table", dest="form",
                      help="the figures as plain columns under a header, for other tools")
    form.add_argument("--csv", action="store_const", const="csv", dest="form",
                      help="a run of popcount_epochs: its trials as CSV, under a header")
    form.add_argument("--markdown", action="store_const", const="markdown", dest="form",
                      help="a run of popcount_epochs: its answer, b/a and trials as Markdown")
    parser.add_argument("--median-report", metavar="FILE",
                        help="also write a report in the program's own form whose seconds are each trial's "
                             "median (its line ends as in the reports); a file is replaced only when whole")
    parser.add_argument("reports", nargs="+", metavar="REPORT",
                        help="a report of popcount_bench, or a folder of runs, or a JSON file of popcount_epochs")
    return parser


RUN_FORMS: Dict[str, Callable[[Run], str]] = {"text": run_exports.markdown_text,
                                              "markdown": run_exports.markdown_text, "csv": run_exports.csv_text,
                                              "json": run_exports.summary_text}


def summarise_run(options, runs, seen: inputs.Seen) -> None:
    """The table or the summary of a run of popcount_epochs."""
    if len(runs) > 1:
        raise ToolError(f"{runs[1].name}: one run of popcount_epochs at a time (run-spread shows how far several "
                        "runs' figures move)")
    found = runs[0]
    if isinstance(found, Versus):
        raise ToolError(f"{found.name}: {json_kinds.VERSUS.instead_of('a report or a run of one build')}")
    if not isinstance(found, Run) or found.format == EPOCHS_ONLY_FORMAT:
        name = found["date"] if isinstance(found, dict) else found.name
        raise ToolError(f"{printable(name)}: not the JSON file of one build's run of popcount_epochs with its "
                        "figures (popcount_epochs --json FILE)")
    if options.form == "table" or options.median_report:
        raise ToolError(f"{'--table' if options.form == 'table' else '--median-report'} applies to reports: a run "
                        "of popcount_epochs is shown with --markdown, --csv or --json")
    inputs.refuse_overwrite(outputs.STDIO, seen)
    sys.stdout.write(RUN_FORMS[options.form](found))


def body(argv=None) -> None:
    options = parser().parse_args(argv)
    seen: inputs.Seen = {}
    reports, runs = json_runs.read_inputs(folders.reports_of(options.reports), seen)
    if runs:
        summarise_run(options, runs, seen)
        return
    if options.form in ("csv", "markdown"):
        raise ToolError(f"--{options.form} applies to a run of popcount_epochs (its --json file), not to reports")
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
