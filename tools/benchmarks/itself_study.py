#!/usr/bin/env python3
"""A build against itself with popcount_epochs --versus, where every B/A is
1: how often the intervals hold 1, and whether any trial reads high or low
from run to run, which chance would not do and a schedule that treats the
two sides unlike would. Runs of 30 s on one core, in arrangements that take
turns run by run (the first of each turn alternating), so that the
machine's drift falls on each alike:

  same   the program against itself, by the same path
  copy   the program against a copy of its file at another path
  link   the program against a hard link to its file

With --remake, each run's B/A is made again from its file's epochs as
the tools make it (versus_pairs), rather than read as the run states it:
to weigh a way of taking B/A on recorded runs of another.

It prints per arrangement, and for all of them together: the share of
trial-runs answered, how many intervals hold 1 beside the coverage they
state, the median half width; the correlation of each trial's B/A - 1
between every two runs (the median and the range over the pairs of runs:
near 0 where what is left is chance); each trial's median over the runs,
their range and spread; and between arrangements, the correlation of the
trials' medians.

The runs' JSON files stay in FOLDER/ARRANGEMENT/run-K.json, and the text
goes to standard output and to FOLDER/itself.txt. --no-run reads the runs a
folder already holds. The runs are read for their figures alone, so that
runs of an earlier build, whose file format differs, read as well."""

import argparse
import glob
import json
import math
import os
import shutil
import statistics
import sys
from typing import Dict, List, NamedTuple, Optional, Sequence, Tuple

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from popcount_tools import outputs, studies, versus_pairs  # noqa: E402
from popcount_tools.cli import Parser, Progress, core, count, run  # noqa: E402
from popcount_tools.errors import ToolError  # noqa: E402

TOOL = "itself_study.py"
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
ARRANGEMENTS = ("same", "copy", "link")
VERSUS_FORMATS = (2, 3, 4)  # the figures read are the same in each
REMADE_FORMATS = (3, 4)  # the epochs that make B/A again: each pair's order, from format 3 on


class Figure(NamedTuple):
    trial: str
    ratio: float
    low: Optional[float]  # None: unsteady
    high: Optional[float]
    coverage_pct: Optional[float]


def arrangement_list(text: str) -> List[str]:
    chosen = text.split(",")
    if any(c not in ARRANGEMENTS for c in chosen) or len(set(chosen)) != len(chosen):
        raise argparse.ArgumentTypeError(f"{text}: arrangements among {', '.join(ARRANGEMENTS)}, each once")
    return chosen


def parser() -> Parser:
    parser = Parser(TOOL, __doc__ or "", "example: itself_study.py --cpu 7 -o itself")
    parser.add_argument("-o", dest="folder", required=True, metavar="FOLDER", help="where the runs are kept")
    parser.add_argument("--program", metavar="PROGRAM", help="the popcount_epochs to run (the release build's "
                        "unless given)")
    parser.add_argument("--runs", type=count("runs"), default=10, help="runs per arrangement (10 unless given)")
    parser.add_argument("--time", type=float, default=30, metavar="SECONDS", help="each run's --time (30 unless "
                        "given)")
    parser.add_argument("--arrangements", type=arrangement_list, default=["same", "copy"], metavar="A,A,...",
                        help="the arrangements (same,copy unless given; link too)")
    parser.add_argument("--cpu", type=core, help="the core every run is pinned to (needed unless --no-run)")
    parser.add_argument("--no-run", action="store_true", help="read the runs FOLDER already holds, run nothing")
    parser.add_argument("--remake", action="store_true", help="take each B/A from the file's epochs as the tools "
                        "make it, not as the run states it")
    return parser


def remade(entry: dict, block_of: List[int], method: versus_pairs.Method) -> Tuple[float, Optional[dict]]:
    """A trial's B/A and interval as the tools make them from its epochs."""
    choices = versus_pairs.given(entry, block_of, method).choices
    if not choices:
        raise ValueError(f"{entry['routine']}/{entry['value']}: too many epochs on the edge of the state")
    figure, cause = choices[0]
    interval = {"low": figure.low, "high": figure.high, "coverage_pct": figure.coverage * 100}
    return figure.ratio, None if cause else interval


def figures_of(data: bytes, name: str, remake: bool = False) -> List[Figure]:
    """The counting trials' B/A and intervals of a --versus run's file."""
    try:
        document = json.loads(data)
        if document["format"] not in VERSUS_FORMATS or (remake and document["format"] not in REMADE_FORMATS):
            raise ToolError(f"{name}: format {document['format']!r}, not a --versus file this study reads"
                            f"{' made again' if remake else ''}")
        found = []
        method = versus_pairs.Method.stated(document["method"]) if remake else None
        for entry in document["trials"]:
            interval = entry["ratio_interval"]
            ratio = float(entry["ratio"])
            if method is not None:
                ratio, interval = remade(entry, document["block_of_round"], method)
            if not ratio > 0:
                raise ValueError("a ratio that is not over 0")
            found.append(Figure(f"{entry['routine']}/{entry['value']}", ratio,
                                *((float(interval[k]) for k in ("low", "high", "coverage_pct")) if interval
                                  else (None, None, None))))
        return found
    except (ValueError, KeyError, TypeError) as error:
        raise ToolError(f"{name}: not a --versus run's file ({error})")


def read_runs(folder: str, remake: bool) -> List[List[Figure]]:
    paths = glob.glob(os.path.join(glob.escape(folder), "run-*.json"))
    numbered = sorted(paths, key=lambda path: int(os.path.basename(path)[4:-5]))
    if not numbered:
        raise ToolError(f"{folder}: no runs")
    runs = []
    for path in numbered:
        with open(path, "rb") as file:
            runs.append(figures_of(file.read(), path, remake))
    if len({tuple(f.trial for f in each) for each in runs}) != 1:
        raise ToolError(f"{folder}: runs of different trials")
    return runs


def holds_one(figure: Figure) -> bool:
    return figure.low is not None and figure.high is not None and figure.low <= 1 <= figure.high


def half_width_pct(figure: Figure) -> float:
    assert figure.low is not None and figure.high is not None
    return (figure.high - figure.low) / 2 / figure.ratio * 100


def correlation(x: Sequence[float], y: Sequence[float]) -> float:
    mx, my = statistics.fmean(x), statistics.fmean(y)
    sx = math.sqrt(sum((a - mx) ** 2 for a in x))
    sy = math.sqrt(sum((b - my) ** 2 for b in y))
    if sx == 0 or sy == 0:
        return 0.0
    return sum((a - mx) * (b - my) for a, b in zip(x, y)) / (sx * sy)


def trial_medians(runs: Sequence[Sequence[Figure]]) -> List[float]:
    return [math.exp(statistics.median(math.log(run[k].ratio) for run in runs)) for k in range(len(runs[0]))]


def spread_pct(values: Sequence[float]) -> float:
    return (max(values) - min(values)) / (max(values) + min(values)) * 100


def summary(label: str, runs: Sequence[Sequence[Figure]]) -> str:
    figures = [f for run in runs for f in run]
    steady = [f for f in figures if f.low is not None]
    held = sum(1 for f in steady if holds_one(f))
    stated = min((f.coverage_pct for f in steady if f.coverage_pct is not None), default=0.0)
    halves = sorted(half_width_pct(f) for f in steady)
    lines = [f"{label}: {len(runs)} runs of {len(runs[0])} trials",
             f"  answered: {len(steady)} of {len(figures)} trial-runs ({len(steady) / len(figures) * 100:.1f} %)"]
    if steady:
        lines.append(f"  intervals holding 1: {held} of {len(steady)} ({held / len(steady) * 100:.1f} %), "
                     f"stated at {stated:.2f} % or more; median half width +-{statistics.median(halves):.2f} %")
    logs = [[math.log(f.ratio) for f in run] for run in runs]
    pairs = sorted(correlation(logs[i], logs[j]) for i in range(len(logs)) for j in range(i + 1, len(logs)))
    if pairs:
        lines.append(f"  each trial's B/A - 1 between two runs: correlation median {statistics.median(pairs):.2f} "
                     f"({pairs[0]:.2f} to {pairs[-1]:.2f}, {len(pairs)} pairs of runs)")
    medians = trial_medians(runs)
    lines.append(f"  each trial's median over the runs: {min(medians):.4f} to {max(medians):.4f} "
                 f"(+-{spread_pct(medians):.2f} %)")
    return "\n".join(lines) + "\n"


def trial_table(sets: Dict[str, List[List[Figure]]]) -> str:
    names = list(sets)
    medians = {name: trial_medians(runs) for name, runs in sets.items()}
    first = next(iter(sets.values()))[0]
    lines = [f"  {'trial':<32}" + "".join(f" {name:>14}" for name in names)]
    for k, figure in enumerate(first):
        cells = []
        for name in names:
            runs = sets[name]
            steady = [run[k] for run in runs if run[k].low is not None]
            held = sum(1 for f in steady if holds_one(f))
            cells.append(f" {medians[name][k]:.4f} {held:>2}/{len(steady):<2}")
        lines.append(f"  {figure.trial:<32}" + "".join(cells))
    between = []
    for i in range(len(names)):
        for j in range(i + 1, len(names)):
            between.append(f"{names[i]} and {names[j]} {correlation(medians[names[i]], medians[names[j]]):.2f}")
    text = "each trial's median B/A over the runs, and its intervals holding 1:\n" + "\n".join(lines) + "\n"
    if between:
        text += "the trials' medians, correlation between arrangements: " + ", ".join(between) + "\n"
    return text


def run_arrangements(options, folder: str) -> None:
    program = studies.built_epochs(options.program, "release", ROOT)
    others = {"same": program, "copy": os.path.join(folder, "copy", "popcount_epochs"),
              "link": os.path.join(folder, "link", "popcount_epochs")}
    for name in options.arrangements:
        studies.prepare(os.path.join(folder, name))
        if name != "same" and not os.path.exists(others[name]):
            try:
                if name == "copy":
                    shutil.copy2(program, others[name])
                else:
                    os.link(program, others[name])
            except OSError as error:
                raise ToolError(f"{others[name]}: cannot make the {name}: {outputs.reason(error)}")
    order = []
    for number in range(1, options.runs + 1):
        turn = options.arrangements if number % 2 else list(reversed(options.arrangements))
        order += [(name, number) for name in turn]
    progress = Progress(len(order))
    for step, (name, number) in enumerate(order):
        def show(done: float, label: str = f"{name} run {number}", step: int = step) -> None:
            progress.show(label, step, f"{done * 100:.0f} % of the run")
        studies.run_program(program, ["--versus", others[name], "--time", str(options.time)], options.cpu,
                            os.path.join(folder, name, f"run-{number}.json"), show, figures_of)
    progress.clear()


def body(argv=None) -> None:
    cli = parser()
    options = cli.parse_args(argv)
    if not options.no_run:
        if options.cpu is None:
            cli.error("--cpu is needed to run")
        studies.prepare(options.folder)
        run_arrangements(options, options.folder)
    sets = {name: read_runs(os.path.join(options.folder, name), options.remake) for name in options.arrangements}
    text = "".join(summary(name, runs) for name, runs in sets.items())
    if len(sets) > 1:
        text += summary("together", [run for runs in sets.values() for run in runs])
    text += "\n" + trial_table(sets)
    if not options.no_run:
        outputs.write_whole(os.path.join(options.folder, "itself.txt"), text.encode())
    sys.stdout.write(text)


if __name__ == "__main__":
    run(TOOL, body)
