"""How runs of popcount_epochs --versus fare against the goals it was built
for (tools/benchmarks/versus_study.py): a build against itself, where B/A
is 1 and every interval should hold it as often as it says; two builds,
against the ten pairs of separate runs that compare-runs took to tell them
apart; and the same two with leader and follower swapped, where B/A should
be the inverse. Nothing here prints or runs anything."""

import math
import statistics
from typing import Dict, List, Optional, Sequence, Tuple

from . import compare
from .trials import TRIALS
from .versus import Ratio, Versus

GOAL_SPREAD = 0.003  # A against itself: B/A within 1 +- this, median over runs


def half_width(ratio: Ratio) -> Optional[float]:
    """An interval's half width as a share of its ratio."""
    if ratio.interval is None:
        return None
    return (ratio.interval.high - ratio.interval.low) / 2 / ratio.ratio


def of_trial(runs: Sequence[Versus], k: int) -> List[Ratio]:
    return [run.trials[k] for run in runs]


def median_of(ratios: Sequence[Ratio]) -> float:
    return math.exp(statistics.median(math.log(r.ratio) for r in ratios))


def holding(ratios: Sequence[Ratio], value: float) -> Tuple[int, int]:
    """Of the steady ratios, how many intervals hold value, and how many
    there are."""
    intervals = [r.interval for r in ratios if r.interval]
    return sum(1 for i in intervals if i.low <= value <= i.high), len(intervals)


def widths(runs: Sequence[Versus]) -> List[float]:
    return [w for run in runs for w in map(half_width, run.trials) if w is not None]


def against_itself(runs: Sequence[Versus]) -> str:
    """B/A of a build against itself: per trial the median over the runs and
    how many intervals hold 1."""
    lines = []
    medians = []
    held = counted = unsteady = 0
    stated = min((r.interval.coverage_pct for run in runs for r in run.trials if r.interval), default=0.0)
    for k, trial in enumerate(TRIALS):
        ratios = of_trial(runs, k)
        median = median_of(ratios)
        medians.append(median)
        h, c = holding(ratios, 1.0)
        held, counted = held + h, counted + c
        unsteady += len(ratios) - c
        lines.append(f"  {trial.name:<32} {median:.4f}  {h} of {c} hold 1\n")
    within = sum(1 for m in medians if abs(m - 1) <= GOAL_SPREAD)
    worst = max(medians, key=lambda m: abs(m - 1))
    return (f"A against itself, {len(runs)} runs: B/A, median over the runs, within 1 +- {GOAL_SPREAD * 100:g} % on "
            f"{within} of {len(TRIALS)} trials (worst {worst:.4f}); intervals holding 1: {held} of {counted} "
            f"({held / counted * 100 if counted else 0:.1f} %, stated at least {stated:.1f} %); unsteady {unsteady} "
            f"times in {len(runs) * len(TRIALS)}; interval +-{statistics.median(widths(runs)) * 100:.2f} % "
            "(median half width)\n" + "".join(lines))


def majority(verdicts: Sequence[Optional[str]]) -> str:
    given = [v for v in verdicts if v]
    if not given:
        return "unsteady"
    return max(sorted(set(given)), key=given.count)


def against_pairs(runs: Sequence[Versus], pairs: compare.Comparison) -> str:
    """Two builds in single runs against the same two compared over pairs of
    separate runs: per trial both B/A, the runs' verdicts against the pairs'
    verdict, and the intervals' widths."""
    lines = []
    same = 0
    for k, trial in enumerate(TRIALS):
        ratios = of_trial(runs, k)
        theirs = pairs.trials[k]
        verdicts = [r.verdict for r in ratios]
        mine = majority(verdicts)
        agree = mine == theirs.verdict
        same += agree
        shown = ", ".join(f"{verdicts.count(v)} {v or 'unsteady'}" for v in sorted(set(verdicts), key=str))
        lines.append(f"  {trial.name:<32} {median_of(ratios):.4f} ({shown})  pairs {theirs.ratio:.4f} "
                     f"{theirs.verdict}{'' if agree else '  <- differs'}\n")
    ours = statistics.median(widths(runs))
    theirs_width = statistics.median((t.ratio_interval[1] - t.ratio_interval[0]) / 2 / t.ratio for t in pairs.trials)
    geometric = math.exp(statistics.median(math.log(run.geometric_means["all"]) for run in runs))
    return (f"two builds, {len(runs)} runs, against {pairs.a_runs} pairs of separate runs: the runs' most common "
            f"verdict is the pairs' on {same} of {len(TRIALS)} trials; interval +-{ours * 100:.2f} % (median half "
            f"width) against the pairs' +-{theirs_width * 100:.2f} %, {theirs_width / ours:.1f} times narrower; "
            f"geometric mean of B/A {geometric:.4f} (median over the runs), the pairs' "
            f"{pairs.geometric_means['all']:.4f}\n" + "".join(lines))


def swapped(leading: Sequence[Versus], following: Sequence[Versus]) -> str:
    """The same two builds with leader and follower swapped: B/A of the
    swapped runs, inverted, against the others' median."""
    lines = []
    held = counted = 0
    for k, trial in enumerate(TRIALS):
        first = median_of(of_trial(leading, k))
        inverted = of_trial(following, k)
        back = 1 / median_of(inverted)
        h, c = holding([r._replace(ratio=1 / r.ratio, interval=r.interval and r.interval._replace(
            low=1 / r.interval.high, high=1 / r.interval.low)) for r in inverted], first)
        held, counted = held + h, counted + c
        lines.append(f"  {trial.name:<32} {first:.4f}  swapped {back:.4f}  {h} of {c} intervals hold {first:.4f}\n")
    return (f"swapped, {len(following)} runs: the swapped runs' B/A inverted, their intervals holding the other "
            f"runs' median on {held} of {counted} ({held / counted * 100 if counted else 0:.1f} %)\n"
            + "".join(lines))


def machine_words(states: Sequence[Dict]) -> str:
    loads = [s["load_average"] for s in states if s.get("load_average") is not None]
    busy = [s["other_cores_busy_pct"] for s in states if s.get("other_cores_busy_pct") is not None]
    words = []
    if loads:
        words.append(f"load average {statistics.median(loads):.1f} ({min(loads):.1f}-{max(loads):.1f}) before a run")
    if busy:
        words.append(f"other cores {statistics.median(busy):.0f} % ({min(busy):.0f}-{max(busy):.0f} %) busy")
    return "; ".join(words)
