"""run-spread: how far each trial's figure moves from run to run."""

import sys

from . import spread
from .cli import Parser, fail

TOOL = "run-spread"

USAGE = """\
usage: run-spread [--candidates] RUN...

Reads several runs of the same trials, each a Google Benchmark JSON file
(popcount_epochs --json, the yardstick's --benchmark_out, repeat-runs'
benchmark.json) or a report in popcount_bench's own form, and prints per
trial each run's ns per call (as popcount_epochs states it, else the
cheapest repetition; a report's one figure) and their spread, (max - min)
/ (max + min): every run lies within +- that of the middle. Then per value the tree over the bit-clearing
routine, b/a (as popcount_epochs states it, else the ratio of the cheapest
figures), and per width each run's crossover.

  --candidates  also the spread of other estimators, summed up over the
                trials: the cheapest, clean medians, low percentiles and the
                median of the repetitions,
                and for b/a the ratios of minima and medians and, for
                popcount_epochs' runs, ratios of the pairs of epochs
  -h, --help    this text

example: run-spread runs/epochs-*.json
"""


def main(argv=None) -> None:
    parser = Parser(TOOL, USAGE)
    parser.add_argument("--candidates", action="store_true")
    parser.add_argument("runs", nargs="*")
    options = parser.parse(argv)
    if len(options.runs) < 2:
        fail(TOOL, "give two runs or more (see --help)")
    runs = []
    for path in options.runs:
        try:
            with open(path, "rb") as file:
                runs.append(spread.read_run(file.read(), path))
        except OSError as error:
            fail(TOOL, f"{path}: cannot read: {error.strerror}")
        except spread.RunError as error:
            fail(TOOL, str(error))
    sys.stdout.write(spread.text(runs, options.candidates))
