"""What a popcount_epochs --json file states of its trials and values,
held to what its own epochs give, made again as the program makes them
(estimators' fastest state, by the constants the file states): each
trial's estimate with its interval, its min and median, and each value's
b/a with its interval and the ratio of its trials' estimates. A file that
states a figure its epochs do not give is refused, naming the entry.

The file writes each epoch and each figure to 6 decimals, so that its
epochs give each figure within bounds. An epoch within the rounding of
its trial's state limit may be in the state or not: each way is tried,
and where more than a few epochs are open the trial's figures are not
asked. An estimate's interval is widened by the machine's spread from
its record, as the file writes that spread; where the run fell below the
record, every interval is left out, which the epochs alone cannot tell."""

import math
from typing import Callable, List, Optional, Sequence, Tuple

from . import estimators
from .quantiles import kth_smallest
from .run_files import Run, RunError
from .trials import PAIRS

ROUNDING = 0.5e-6  # half the sixth decimal the file writes each figure to
SPREAD_ROUNDING = 0.5e-5  # of the machine's spread, a percentage written to 3 decimals
MOST_OPEN = 4  # epochs on the edge of a trial's state, past which its figures are not asked
# How far a stated epoch or estimate may lie from what the file's epochs
# give: its own rounding and its epoch's.
EPOCH_SLACK = 2 * ROUNDING * (1 + 1e-9)

Interval = Optional[Tuple[float, float]]
Choice = Tuple[float, Interval]  # a figure and its interval, as one way of the state's edge gives them
Slack = Callable[[float], float]  # how far a stated figure may lie from one the epochs give
PAIR_OF = {(pair.clearing.routine.name, pair.hex): pair for pair in PAIRS}


def limits(run: Run, trial: str, method: estimators.StateMethod) -> Optional[List[float]]:
    """The state limits the file's epochs leave open for a trial, one for
    each way its edge may fall; None where too many ways are open."""
    used = estimators.used_by_block(run, trial)
    every = [ns for epochs in used.values() for ns in epochs]
    if not every:
        return None
    limit = estimators.state_limit(used, method)
    # The limit is an epoch times 1 + margin, and each epoch is rounded.
    edge = ROUNDING * (2 + method.margin) * (1 + 1e-9)
    edges = sorted({ns for ns in every if abs(ns - limit) <= edge})
    if len(edges) > MOST_OPEN:
        return None
    return [math.nextafter(limit - edge, -math.inf)] + edges if edges else [limit]


def shown(interval: Interval) -> str:
    return "none" if interval is None else f"{interval[0]:.6f} to {interval[1]:.6f}"


def difference(stated: float, interval: Interval, choices: Sequence[Choice], slack: Slack,
               spread: Optional[float] = None, dropped: bool = False) -> Optional[Tuple[str, str]]:
    """Which of a figure and its interval no choice gives, the figure first
    ("figure" or "interval"), and what the choices give instead; None
    where one gives both. The interval is widened by spread either way
    (written with its rounding); it may be left out where dropped."""
    kept = [choice for choice in choices if abs(stated - choice[0]) <= slack(choice[0])]
    if not kept:
        return "figure", " or ".join(sorted({f"{value:.6f}" for value, _ in choices}))

    def widened(found: Interval) -> Interval:
        share = spread or 0.0
        return None if found is None else (found[0] * (1 - share), found[1] * (1 + share))

    def holds(found: Interval) -> bool:
        if interval is None or found is None:
            return interval is None and (found is None or dropped)
        give = SPREAD_ROUNDING if spread is not None else 0.0
        return all(abs(end - made) <= slack(made) + made * give for end, made in zip(interval, found))
    if any(holds(widened(found)) for _, found in kept):
        return None
    return "interval", " or ".join(sorted({shown(widened(found)) for _, found in kept}))


def check(run: Run) -> None:
    """Refuses a run of popcount_epochs that states a figure its own epochs
    do not give, naming the file, the entry and what its epochs give."""
    if run.stated is None or run.method is None:
        return
    method = estimators.StateMethod.stated(run.method)
    record = run.stated["record"]
    spread = None if record is None else record["machine_spread_pct"] / 100
    dropped = bool(record and record["below"])
    ways = {trial: limits(run, trial, method) for trial in run.epochs}
    for trial, estimate in run.estimates.items():
        where = f"{run.name}: {trial}_estimate"
        if trial not in run.epochs:
            raise RunError(f"{where}: an estimate of a trial the file has no epochs of")
        used = [ns for epochs in estimators.used_by_block(run, trial).values() for ns in epochs]
        for aggregate, figure in (("min", min(used)), ("median", kth_smallest(used, 0.5))):
            stated = run.aggregates.get(trial, {}).get(aggregate)
            if stated is not None and abs(stated - figure) > EPOCH_SLACK:
                raise RunError(f"{run.name}: {trial}_{aggregate}.real_time: {stated:g}, where its epochs give "
                               f"{figure:.6f}")
        trial_ways = ways[trial]
        if trial_ways is None:
            continue
        choices = [estimators.state_estimate(run, trial, method, limit) for limit in trial_ways]
        interval = run.intervals.get(trial)
        found = difference(estimate, None if interval is None else (interval.low, interval.high), choices,
                           lambda figure: EPOCH_SLACK, spread, dropped)
        if found:
            field, instead = found
            said = f"{estimate:g}" if field == "figure" else shown(None if interval is None else
                                                                   (interval.low, interval.high))
            raise RunError(f"{where}.{'real_time' if field == 'figure' else 'estimate_interval'}: {said}, where its "
                           f"epochs give {instead}")
    for k, entry in enumerate(run.stated["ratios"]):
        check_ratio(run, f"{run.name}: context.popcount_epochs.ratios[{k}]", entry, method, ways, dropped)


def check_ratio(run: Run, where: str, entry: dict, method: estimators.StateMethod,
                ways: dict, dropped: bool) -> None:
    """A value's stated b/a with its interval, and the ratio of its two
    trials' estimates, against what the file gives them."""
    pair = PAIR_OF.get((entry["clearing"], entry["value"]))
    if pair is None or pair.tree.routine.name != entry["tree"]:
        return  # not one of the table's: the file's reader names what it lacks
    a, b = pair.clearing.name, pair.tree.name
    if a in run.estimates and b in run.estimates:
        of_estimates = run.estimates[b] / run.estimates[a]
        slack = of_estimates * ROUNDING * (1 / run.estimates[a] + 1 / run.estimates[b]) * (1 + 1e-6) + ROUNDING
        if abs(entry["estimates_ratio"] - of_estimates) > slack:
            raise RunError(f"{where}.estimates_ratio: {entry['estimates_ratio']:g}, where its trials' estimates give "
                           f"{of_estimates:.6f}")
    a_ways, b_ways = ways.get(a), ways.get(b)
    if a_ways is None or b_ways is None:
        return
    # Each block's figure is an epoch, each within the rounding.
    least = {trial: min(ns for epochs in estimators.used_by_block(run, trial).values() for ns in epochs)
             for trial in (a, b)}
    share = ROUNDING * (1 / least[a] + 1 / least[b]) * (1 + 1e-6)
    choices = [estimators.state_ratio(run, a, b, method, (a_limit, b_limit)) for a_limit in a_ways
               for b_limit in b_ways]
    interval = entry["b_over_a_interval"]
    stated_interval = None if interval is None else (interval["low"], interval["high"])
    found = difference(entry["b_over_a"], stated_interval, choices, lambda figure: figure * share + ROUNDING * 1.000001,
                       None, dropped)
    if found:
        field, instead = found
        said = f"{entry['b_over_a']:g}" if field == "figure" else shown(stated_interval)
        raise RunError(f"{where}.{'b_over_a' if field == 'figure' else 'b_over_a_interval'}: {said}, where its "
                       f"epochs give {instead}")
