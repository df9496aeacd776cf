"""run-spread's command line: how far each trial's figure moves from run to
run."""

import sys

from . import folders, inputs, outputs, run_files, spread_text, stated_figures
from .cli import Parser, run

TOOL = "run-spread"

DESCRIPTION = """\
Reads several runs of the same trials, each a Google Benchmark JSON file
(popcount_epochs --json, the yardstick's --benchmark_out, repeat-runs'
benchmark.json) or a report in popcount_bench's own form, and prints per
trial each run's ns per call (as popcount_epochs states it, else the
cheapest repetition; a report's one figure) and their spread, (max - min)
/ (max + min): every run lies within +- that of the middle. Then per value
the tree over the bit-clearing routine, b/a (as popcount_epochs states it,
else the ratio of the cheapest figures), and per width each run's
crossover. What a popcount_epochs file states (each trial's estimate with
its interval, min and median, each value's b/a with its interval and the
ratio of the estimates) is made again from the file's own epochs, as the
program makes it: a file that states a figure its epochs do not give (to
the 6 decimals it writes) is refused, naming the entry."""

EPILOG = folders.RULE + """

examples: run-spread runs/epochs-*.json
          run-spread runs"""


def parser() -> Parser:
    parser = Parser(TOOL, DESCRIPTION, EPILOG)
    parser.add_argument("--candidates", action="store_true",
                        help="also the spread of other estimators, summed up over the trials: the cheapest, "
                             "clean medians, low percentiles and the median of the repetitions, and for b/a the "
                             "ratios of minima and medians and, for popcount_epochs' runs, ratios of the pairs of "
                             "epochs")
    parser.add_argument("runs", nargs="+", metavar="RUN", help="a run: a JSON file or a report; a folder of runs; - "
                                                               "reads one from standard input")
    return parser


def body(argv=None) -> None:
    cli = parser()
    options = cli.parse_args(argv)
    paths = folders.reports_of(options.runs)
    runs = []
    seen: inputs.Seen = {}
    # Each read first, so that one of another kind is named for what it is.
    for data, name in inputs.read_inputs(paths, run_files.bound, what="run", seen=seen):
        run = run_files.read_run(data, name)
        stated_figures.check(run)
        runs.append(run)
    if len(runs) < 2:
        cli.error(f"give two runs or more{'' if len(paths) == len(options.runs) else ' (a folder gives its runs)'}: "
                  "run-spread shows how far each figure moves from run to run")
    inputs.refuse_overwrite(outputs.STDIO, seen)
    sys.stdout.write(spread_text.text(runs, options.candidates))


def main(argv=None) -> None:
    run(TOOL, body, argv)
