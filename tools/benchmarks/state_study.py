#!/usr/bin/env python3
"""How the fastest-state estimator's choices fare on recorded runs of
popcount_epochs (their --json files, format 2 or 3, .json or .json.xz):
every candidate takes the same epochs, and per candidate it prints, of the
figures (32 trials, the 2 floors, 16 values' b/a) over all the runs given,
how many had an interval, how many of those intervals held the median of
the other runs' figures that had one, how far those figures spread from run
to run (median over the figures, and the worst) and the intervals' median
half-width. A candidate is the anchor (a share quantile of a trial's usable
epochs, never below the fewest-th cheapest), the margin above it, the
epochs a block needs in the state and the blocks an interval needs."""

import argparse
import itertools
import lzma
import os
import statistics
import sys
from typing import Dict, List, Optional, Sequence, Tuple

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from popcount_tools import run_files, studies  # noqa: E402
from popcount_tools.cli import Parser, run  # noqa: E402
from popcount_tools.errors import ToolError  # noqa: E402
from popcount_tools.estimators import StateMethod, state_estimate, state_ratio  # noqa: E402
from popcount_tools.run_files import Interval, Run  # noqa: E402
from popcount_tools.stats import spread_pct  # noqa: E402
from popcount_tools.trials import PAIRS, TABLE, TRIALS, Trial  # noqa: E402

TOOL = "state_study.py"
FIGURES = [trial.name for trial in TRIALS] + [Trial(width.call_alone, 0).name for width in TABLE]


def read_epochs(path: str) -> Run:
    """A run's epochs, block by block, from its JSON of either format."""
    try:
        with (lzma.open(path) if path.endswith(".xz") else open(path, "rb")) as file:
            data = file.read(run_files.JSON_BYTES + 1)
    except (OSError, lzma.LZMAError) as error:
        raise ToolError(f"{path}: cannot be read: {error}")
    if len(data) > run_files.JSON_BYTES:
        raise ToolError(f"{path}: larger than any JSON file of runs")
    document = run_files.parse(data, path)
    if not isinstance(document, dict) or document.get("format") not in (2, 3):
        raise ToolError(f"{path}: not a --json file of popcount_epochs of format 2 or 3")
    epochs: Dict[str, Dict[int, Tuple[float, int, bool]]] = {}
    for entry in document.get("benchmarks", []):
        if isinstance(entry, dict) and entry.get("run_type") == "iteration" and "block" in entry:
            try:
                epochs.setdefault(str(entry["name"]), {})[int(entry["repetition_index"])] = (
                    float(entry["real_time"]), int(entry["block"]), bool(entry["disturbed"]))
            except (KeyError, TypeError, ValueError):
                raise ToolError(f"{path}: an epoch without its real_time, block or disturbed")
    missing = [name for name in FIGURES if name not in epochs]
    if missing:
        raise ToolError(f"{path}: no epochs of {missing[0]}")
    ordered = {name: [epochs[name][k] for k in sorted(epochs[name])] for name in FIGURES}
    return Run(path, {n: tuple(e[0] for e in each) for n, each in ordered.items()}, True, {}, {},
               blocks={n: tuple(e[1] for e in each) for n, each in ordered.items()},
               disturbed={n: tuple(e[2] for e in each) for n, each in ordered.items()})


Figure = Tuple[float, Optional[Interval]]


def figures_of(runs: Sequence[Run], method: StateMethod) -> Dict[str, List[Figure]]:
    """Per figure, each run's value and interval."""
    def with_interval(found: Tuple[float, Optional[Tuple[float, float]]]) -> Figure:
        value, interval = found
        return value, Interval(interval[0], interval[1], 0.0) if interval else None
    found = {name: [with_interval(state_estimate(run, name, method)) for run in runs] for name in FIGURES}
    for pair in PAIRS:
        found["b/a " + pair.hex] = [with_interval(state_ratio(run, pair.clearing.name, pair.tree.name, method))
                                    for run in runs]
    return found


def row(method: StateMethod, runs: Sequence[Run]) -> str:
    figures = figures_of(runs, method)
    answered = sum(1 for each in figures.values() for _, interval in each if interval)
    total = sum(len(each) for each in figures.values())
    held = [studies.held(each, steady_only=True) for each in figures.values()]
    holding, counted = sum(h.held for h in held), sum(h.counted for h in held)
    spreads = [spread_pct([v for v, i in each if i]) for each in figures.values() if sum(1 for _, i in each if i) > 1]
    widths = [(i.high - i.low) / 2 / v * 100 for each in figures.values() for v, i in each if i]
    held_text = f"{holding}/{counted} ({holding / counted * 100:.0f} %)" if counted else "none"
    spread_text = f"+-{statistics.median(spreads):.2f} (+-{max(spreads):.2f}) %" if spreads else "none"
    width_text = f"+-{statistics.median(widths):.2f} %" if widths else "none"
    return (f"{method.state_anchor_share * 100:5g} % >={method.state_anchor_fewest:<2} "
            f"{method.state_margin * 100:4g} % {method.fewest_state_epochs:>4} {method.fewest_state_blocks:>4}  "
            f"{answered:>4}/{total:<4} {held_text:>16}  {spread_text:>20}  {width_text:>9}")


def numbers(kind):
    def parse(text: str):
        try:
            return [kind(part) for part in text.split(",")]
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text}: numbers separated by commas")
    return parse


def body(argv=None) -> None:
    cli = Parser(TOOL, __doc__ or "", "example: state_study.py ../shared/weather/*/*.json.xz")
    cli.add_argument("runs", nargs="+", metavar="RUN", help="a run's --json file")
    cli.add_argument("--anchor-share", type=numbers(float), default=[0.01, 0.05], help="(0.01,0.05 unless given)")
    cli.add_argument("--anchor-fewest", type=numbers(int), default=[3, 5], help="(3,5 unless given)")
    cli.add_argument("--margin", type=numbers(float), default=[0.03, 0.05, 0.08], help="(0.03,0.05,0.08 unless given)")
    cli.add_argument("--block-epochs", type=numbers(int), default=[2, 3, 5], help="(2,3,5 unless given)")
    cli.add_argument("--blocks", type=numbers(int), default=[5, 6], help="(5,6 unless given)")
    cli.add_argument("--confidence", type=float, default=0.95, help="(0.95 unless given)")
    options = cli.parse_args(argv)
    runs = [read_epochs(path) for path in options.runs]
    print(f"{len(runs)} runs; per candidate, over every figure of every run: how many had an interval; of those, how "
          "many held the median of the other runs' figures with one; how far those figures spread from run to run "
          "(median over the figures, and the worst); the intervals' median half-width\n")
    print(" anchor      margin  block blocks  answered  held by others' median          spread   half-width")
    for share, fewest, margin, epochs, blocks in itertools.product(options.anchor_share, options.anchor_fewest,
                                                                   options.margin, options.block_epochs,
                                                                   options.blocks):
        print(row(StateMethod(share, fewest, margin, epochs, blocks, options.confidence, 20), runs), flush=True)


if __name__ == "__main__":
    run(TOOL, body)
