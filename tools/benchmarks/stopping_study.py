#!/usr/bin/env python3
"""Where a run of popcount_epochs could have stopped, and whether its
intervals would still hold: each recorded run (its --json, or its --versus
--json; .json or .json.xz) is cut where a run until answered looks at its
figures (after 16, 24, 32, 48, 72... blocks, as popcount_epochs' looks_after
in bench/epochs/plan/run_plan.h), or after every --cycle blocks, and at each cut every figure
is taken again from the blocks up to it, as the program takes it: each
trial's ns per call and each value's b/a (a build's run), or each trial's
B/A (a --versus run). A figure is answered where it has an interval within
the precision asked (--precision, +-0.5 % unless given).

It prints, per cut: the share of the figures answered, and how often the
intervals given there hold the truth: for a build's run, the median of the
other runs' figures at their full length; for a --versus run of a build
against itself, 1. Then the stopping rule, a run ending at the first cut at
which every figure is answered (else at its last cut, its budget): how long
the runs ran, the share answered where they stopped, and how often those
intervals held, beside the same at the last cut. A rule that stops on
narrow intervals may keep the intervals that happen to be narrow, and so
state more than they hold; this is the place to see whether it does."""

import json
import lzma
import os
import statistics
import sys
from typing import Dict, List, NamedTuple, Optional, Sequence, Tuple

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from popcount_tools import versus_pairs  # noqa: E402
from popcount_tools.cli import Parser, run  # noqa: E402
from popcount_tools.errors import ToolError  # noqa: E402
from popcount_tools.estimators import StateMethod, state_estimate, state_ratio  # noqa: E402
from popcount_tools.run_files import Run  # noqa: E402
from popcount_tools.trials import PAIRS, TABLE, TRIALS, Trial  # noqa: E402

TOOL = "stopping_study.py"
TRIAL_NAMES = [trial.name for trial in TRIALS] + [Trial(width.call_alone, 0).name for width in TABLE]
EPOCHS_FORMATS = (2, 3, 4, 5)  # a build's run: the epochs and their blocks read alike in each
VERSUS_FORMATS = (3, 4)  # --versus: the pairs' orders, from format 3 on


class Figure(NamedTuple):
    value: float
    interval: Optional[Tuple[float, float]]


class Recorded(NamedTuple):
    """A recorded run: its blocks in order, the seconds each cut took, and
    per cut its figures by name."""
    name: str
    versus: bool
    blocks: int
    seconds: float
    rounds_to: Dict[int, int]  # the rounds the first k blocks hold
    cuts: Dict[int, Dict[str, Figure]]


def parser() -> Parser:
    parser = Parser(TOOL, __doc__ or "", "example: stopping_study.py runs/*.json")
    parser.add_argument("runs", nargs="+", metavar="RUN", help="recorded runs, all of one build or one pair")
    parser.add_argument("--cycle", type=int, metavar="N", help="cut every N blocks instead of at the looks")
    parser.add_argument("--precision", type=float, default=0.5, metavar="PCT",
                        help="an interval's half width, in per cent of its figure, that answers it (0.5)")
    parser.add_argument("--record", action="store_true", help="widen each ns per call's interval as a record of "
                        "the other runs would: by the calls alone's spread over them and the run")
    parser.add_argument("--method-from", metavar="RUN", help="a run whose stated method the runs that state none "
                        "are taken with (recorded runs of format 2 state none)")
    return parser


def read(path: str) -> dict:
    try:
        with (lzma.open(path) if path.endswith(".xz") else open(path, "rb")) as file:
            return json.loads(file.read())
    except (OSError, lzma.LZMAError, ValueError) as error:
        raise ToolError(f"{path}: cannot be read as a run: {error}")


def epochs_run(path: str, document: dict, up_to: int) -> Run:
    """A build's run as its first up_to blocks make it."""
    epochs: Dict[str, Dict[int, Tuple[float, int, bool]]] = {}
    for entry in document["benchmarks"]:
        if entry.get("run_type") == "iteration" and "block" in entry and entry["block"] < up_to:
            epochs.setdefault(entry["name"], {})[entry["repetition_index"]] = (
                float(entry["real_time"]), int(entry["block"]), bool(entry["disturbed"]))
    ordered = {name: [epochs.get(name, {})[k] for k in sorted(epochs.get(name, {}))] for name in TRIAL_NAMES}
    return Run(path, {n: tuple(e[0] for e in each) for n, each in ordered.items()}, True, {}, {},
               blocks={n: tuple(e[1] for e in each) for n, each in ordered.items()},
               disturbed={n: tuple(e[2] for e in each) for n, each in ordered.items()})


def epochs_figures(path: str, document: dict, up_to: int, method: StateMethod) -> Dict[str, Figure]:
    cut = epochs_run(path, document, up_to)
    found = {name: Figure(*state_estimate(cut, name, method)) for name in TRIAL_NAMES if cut.epochs[name]}
    for pair in PAIRS:
        if cut.epochs[pair.clearing.name]:
            found["b/a " + pair.hex] = Figure(*state_ratio(cut, pair.clearing.name, pair.tree.name, method))
    return found


def versus_figures(document: dict, up_to: int) -> Dict[str, Figure]:
    method = versus_pairs.Method.stated(document["method"])
    rounds = [r for r, block in enumerate(document["block_of_round"]) if block < up_to]
    found = {}
    for entry in document["trials"]:
        cut = {"epochs": {side: [entry["epochs"][side][r] for r in rounds] for side in "ab"},
               "disturbed": {side: [entry["disturbed"][side][r] for r in rounds] for side in "ab"},
               "b_first": [entry["b_first"][r] for r in rounds]}
        choices = versus_pairs.given(cut, [document["block_of_round"][r] for r in rounds], method).choices
        if choices:
            figure, cause = choices[0]
            found[f"{entry['routine']}/{entry['value']}"] = Figure(
                figure.ratio, None if cause else (figure.low, figure.high))
    return found


def stated_method(document: dict) -> Optional[StateMethod]:
    method = document.get("context", {}).get("popcount_epochs", {}).get("method")
    return StateMethod.stated(method) if method else None


def looks(blocks: int) -> List[int]:
    """The block counts a run until answered looks after, up to blocks."""
    found = [16]
    while found[-1] + max(8, found[-1] // 2 // 8 * 8) <= blocks:
        found.append(found[-1] + max(8, found[-1] // 2 // 8 * 8))
    return [k for k in found if k <= blocks]


def recorded(path: str, cycle: Optional[int], given: Optional[StateMethod]) -> Recorded:
    document = read(path)
    versus = "b_first" in json.dumps(document.get("trials", [{}])[:1])
    method: Optional[StateMethod] = None
    if versus:
        if document.get("format") not in VERSUS_FORMATS:
            raise ToolError(f"{path}: a --versus run of format {document.get('format')!r}; this study reads "
                            f"{VERSUS_FORMATS}")
        block_of, seconds = document["block_of_round"], document["seconds"]
    else:
        if document.get("format") not in EPOCHS_FORMATS:
            raise ToolError(f"{path}: format {document.get('format')!r}; this study reads {EPOCHS_FORMATS}")
        first = TRIAL_NAMES[0]
        block_of = [e["block"] for e in sorted((e for e in document["benchmarks"]
                                                if e.get("name") == first and e.get("run_type") == "iteration"),
                                               key=lambda e: e["repetition_index"])]
        seconds = document["context"]["popcount_epochs"]["seconds"]
        method = stated_method(document) or given
        if method is None:
            raise ToolError(f"{path}: states no method; give --method-from a run that does")
    blocks = max(block_of) + 1
    rounds_to = {k: sum(1 for b in block_of if b < k) for k in range(1, blocks + 1)}
    cuts = {}
    for k in (list(range(cycle, blocks + 1, cycle)) if cycle else looks(blocks)) or [blocks]:
        if versus:
            cuts[k] = versus_figures(document, k)
        else:
            assert method is not None
            cuts[k] = epochs_figures(path, document, k, method)
    return Recorded(path, versus, blocks, seconds, rounds_to, cuts)


def widened(runs: Sequence[Recorded]) -> List[Recorded]:
    """The runs as a record of the others would widen their ns per call's
    intervals: by the largest spread, (max - min) / (max + min), of either
    call alone's figures over the other runs' full length and this cut."""
    floors = [Trial(width.call_alone, 0).name for width in TABLE]
    found = []
    for k, r in enumerate(runs):
        cuts = {}
        for cut, figures in r.cuts.items():
            spread = 0.0
            for floor in floors:
                every = [o.cuts[max(o.cuts)][floor].value for j, o in enumerate(runs) if j != k]
                every.append(figures[floor].value)
                spread = max(spread, (max(every) - min(every)) / (max(every) + min(every)))
            cuts[cut] = {name: f if f.interval is None or name.startswith("b/a") else
                         Figure(f.value, (f.interval[0] * (1 - spread), f.interval[1] * (1 + spread)))
                         for name, f in figures.items()}
        found.append(r._replace(cuts=cuts))
    return found


def answered(figure: Figure, precision: float) -> bool:
    if figure.interval is None or not figure.value > 0:
        return False
    low, high = figure.interval
    return max(high / figure.value - 1, 1 - low / figure.value) * 100 <= precision


def truths(runs: Sequence[Recorded]) -> List[Dict[str, float]]:
    """Per run, each figure's truth: 1 for B/A of a build against itself,
    else the median of the other runs' figures at their full length."""
    if all(r.versus for r in runs):
        return [{name: 1.0 for name in r.cuts[max(r.cuts)]} for r in runs]
    full = [r.cuts[max(r.cuts)] for r in runs]
    found = []
    for k in range(len(runs)):
        others = [f for j, f in enumerate(full) if j != k]
        found.append({name: statistics.median(o[name].value for o in others if name in o)
                      for name in full[k] if all(name in o for o in others)})
    return found


def tally(figures: Sequence[Tuple[Figure, float]], precision: float) -> str:
    steady = [(f, t) for f, t in figures if f.interval is not None]
    held = sum(1 for f, t in steady if f.interval and f.interval[0] <= t <= f.interval[1])
    within = sum(1 for f, _ in figures if answered(f, precision))
    return (f"{within} of {len(figures)} within +-{precision:g} % ({within / max(len(figures), 1) * 100:.0f} %), "
            f"{len(steady)} with an interval, {held} of them holding ({held / max(len(steady), 1) * 100:.1f} %)")


def body(argv=None) -> None:
    options = parser().parse_args(argv)
    given = stated_method(read(options.method_from)) if options.method_from else None
    runs = [recorded(path, options.cycle, given) for path in options.runs]
    if options.record and not any(r.versus for r in runs):
        runs = widened(runs)
    truth = truths(runs)
    cut = f"every {options.cycle} blocks" if options.cycle else "at the looks"
    lines = [f"{len(runs)} runs, cut {cut}; a figure answered within "
             f"+-{options.precision:g} %"]
    for k in sorted({k for r in runs for k in r.cuts}):
        figures = [(f, t[name]) for r, t in zip(runs, truth) if k in r.cuts
                   for name, f in r.cuts[k].items() if name in t]
        lines.append(f"  after {k} blocks: {tally(figures, options.precision)}")
    stopped, last, times = [], [], []
    for r, t in zip(runs, truth):
        stop = next((k for k in sorted(r.cuts) if all(answered(f, options.precision) for f in r.cuts[k].values())),
                    max(r.cuts))
        times.append(r.seconds * r.rounds_to[stop] / r.rounds_to[r.blocks])
        stopped += [(f, t[name]) for name, f in r.cuts[stop].items() if name in t]
        last += [(f, t[name]) for name, f in r.cuts[max(r.cuts)].items() if name in t]
    lines.append(f"stopping at the first cut with every figure answered: {statistics.median(times):.1f} s the "
                 f"median run ({min(times):.1f} to {max(times):.1f} s)")
    lines.append(f"  where they stopped: {tally(stopped, options.precision)}")
    lines.append(f"  at their last cut:  {tally(last, options.precision)}")
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    run(TOOL, body)
