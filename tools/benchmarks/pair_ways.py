"""The ways of taking B/A from the pairs of a run of popcount_epochs
--versus that the pair study (pair_study.py) weighs, each made again from
a file's epochs: per slot, B/A and its interval, or None for the interval
where the way calls B/A unsteady. "program" is the program's own, as its
file states it."""

import math
import os
import random
import statistics
import sys
from typing import Callable, Dict, List, NamedTuple, Optional, Sequence, Tuple

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from popcount_tools import versus_pairs  # noqa: E402
from popcount_tools.quantiles import with_interval  # noqa: E402

BOOTSTRAP_DRAWS = 1000


def in_state(entry: dict, method: versus_pairs.Method) -> Tuple[List[bool], List[bool]]:
    """Per round, whether A's epoch and B's are in their side's state."""
    flags = []
    for side in "ab":
        limit = versus_pairs.limit_of(entry["epochs"][side], entry["disturbed"][side], method)
        flags.append([ns <= limit for ns in entry["epochs"][side]])
    return flags[0], flags[1]


def t_quantile(p: float, df: int) -> float:
    """Student's t: P(|T| <= t) in closed form for
    whole degrees of freedom (Abramowitz and Stegun 26.7.3 and 26.7.4),
    then t by bisection."""
    def within(t: float) -> float:
        theta = math.atan(t / math.sqrt(df))
        c, s = math.cos(theta), math.sin(theta)
        term = c if df % 2 else 1.0
        total = term if df > 1 else 0.0
        k = 3 if df % 2 else 2
        while k + 1 < df:
            term *= c * c * (k - 1) / k
            total += term
            k += 2
        return 2 / math.pi * (theta + s * total) if df % 2 else s * total
    target = abs(2 * p - 1)
    low, high = 0.0, 1.0
    while within(high) < target:
        high *= 2
    for _ in range(200):
        if high - low <= 1e-12 * high:
            break
        middle_ = (low + high) / 2
        if within(middle_) < target:
            low = middle_
        else:
            high = middle_
    return (low + high) / 2 * (-1 if p < 0.5 else 1)


class Pooled(NamedTuple):
    """B/A over the pairs in the state, its interval (low, high), the
    pairs and the blocks behind it."""
    ratio: float
    low: float
    high: float
    pairs: int
    blocks: int


def pooled(logs_by_block: Sequence[Sequence[float]], confidence: float) -> Pooled:
    """The geometric mean of the ratios, with its t interval; each block's
    share of the deviations taken together, a block being one draw."""
    groups = [logs for logs in logs_by_block if logs]
    n = sum(len(logs) for logs in groups)
    if n == 0:
        return Pooled(0.0, 0.0, 0.0, 0, 0)
    mean = sum(sum(logs) for logs in groups) / n
    c = len(groups)
    if c < 2:
        return Pooled(math.exp(mean), math.exp(mean), math.exp(mean), n, c)
    spread = sum(sum(x - mean for x in logs) ** 2 for logs in groups)
    half = t_quantile(1 - (1 - confidence) / 2, c - 1) * math.sqrt(spread * c / (c - 1)) / n
    return Pooled(math.exp(mean), math.exp(mean - half), math.exp(mean + half), n, c)


# The ways of taking B/A: each gives, per slot, B/A and its interval, or
# None for the interval where it calls B/A unsteady.

Answer = Tuple[float, Optional[Tuple[float, float]]]


def pair_in_state(entry: dict, method: versus_pairs.Method) -> List[bool]:
    """Per round, whether the pair is in the state by its cost (A's epoch
    times B's) alone: within the margin, on both sides, of the anchor of
    the usable pairs' costs."""
    a, b = entry["epochs"]["a"], entry["epochs"]["b"]
    usable = versus_pairs.usable_rounds(entry)
    costs = sorted(a[r] * b[r] for r in usable) or [0.0]
    rank = max(method.state_anchor_fewest, math.ceil(method.state_anchor_share * len(costs)))
    limit = costs[min(rank, len(costs)) - 1] * (1 + method.state_margin) ** 2
    return [a[r] * b[r] <= limit for r in range(len(a))]


def pairs_by_block(entry: dict, block_of: Sequence[int], method: versus_pairs.Method,
                   state: object) -> Dict[int, List[float]]:
    """Per block, ln B/A of its usable pairs: all of them (state False),
    those with each epoch in its side's state (True), or those in the state
    by their cost ("cost")."""
    usable = versus_pairs.usable_rounds(entry)
    a_in, b_in = in_state(entry, method)
    by_cost = pair_in_state(entry, method) if state == "cost" else []
    found: Dict[int, List[float]] = {}
    for r in usable:
        if not state or (by_cost[r] if state == "cost" else a_in[r] and b_in[r]):
            found.setdefault(block_of[r], []).append(math.log(entry["epochs"]["b"][r] / entry["epochs"]["a"][r]))
    return found


def enough(pairs: int, blocks: int, method: versus_pairs.Method) -> bool:
    return pairs >= method.fewest_pairs and blocks >= method.fewest_blocks


def medians_of_blocks(entry: dict, block_of: Sequence[int], method: versus_pairs.Method, state: object,
                      fewest: int) -> Answer:
    groups = pairs_by_block(entry, block_of, method, state)
    figures = [math.exp(statistics.median(v)) for v in groups.values() if len(v) >= fewest]
    pairs = sum(len(v) for v in groups.values())
    if not figures:
        every = [x for v in groups.values() for x in v]
        return (math.exp(statistics.median(every)) if every else 1.0), None
    median = with_interval(figures, 0.5, method.pairs_confidence)
    ratio = versus_pairs.middle(figures)
    wide = max(median.high / ratio, ratio / median.low) > 1 + method.widest_interval
    if not enough(pairs, len(figures), method) or wide:
        return ratio, None
    return ratio, (median.low, median.high)


def before(entry, block_of, method) -> Answer:
    return medians_of_blocks(entry, block_of, method, False, method.fewest_block_pairs)


def state_medians(entry, block_of, method) -> Answer:
    return medians_of_blocks(entry, block_of, method, True, 1)


def cost_medians(entry, block_of, method) -> Answer:
    return medians_of_blocks(entry, block_of, method, "cost", 1)


def pooled_t(state: object) -> Callable[[dict, Sequence[int], versus_pairs.Method], Answer]:
    def answer(entry, block_of, method) -> Answer:
        found = pooled(list(pairs_by_block(entry, block_of, method, state).values()), method.pairs_confidence)
        if found.pairs == 0:
            return 1.0, None
        wide = max(found.high / found.ratio, found.ratio / found.low) > 1 + method.widest_interval
        if not enough(found.pairs, found.blocks, method) or wide:
            return found.ratio, None
        return found.ratio, (found.low, found.high)
    return answer


def state_bootstrap(entry, block_of, method) -> Answer:
    groups = [v for v in pairs_by_block(entry, block_of, method, True).values() if v]
    pairs = sum(len(v) for v in groups)
    if not pairs:
        return 1.0, None
    ratio = math.exp(sum(sum(v) for v in groups) / pairs)
    if not enough(pairs, len(groups), method):
        return ratio, None
    draw = random.Random(20261219)
    means = []
    for _ in range(BOOTSTRAP_DRAWS):
        chosen = [groups[draw.randrange(len(groups))] for _ in groups]
        means.append(sum(sum(v) for v in chosen) / sum(len(v) for v in chosen))
    means.sort()
    tail = (1 - method.pairs_confidence) / 2
    low = math.exp(means[int(tail * BOOTSTRAP_DRAWS)])
    high = math.exp(means[int((1 - tail) * BOOTSTRAP_DRAWS) - 1])
    if max(high / ratio, ratio / low) > 1 + method.widest_interval:
        return ratio, None
    return ratio, (low, high)


def program_s(entry, block_of, method) -> Answer:
    interval = entry["ratio_interval"]
    return entry["ratio"], None if interval is None else (interval["low"], interval["high"])


WAYS: Dict[str, Callable[[dict, Sequence[int], versus_pairs.Method], Answer]] = {
    "before": before, "all-t": pooled_t(False), "state-med": state_medians, "state-t": pooled_t(True),
    "state-boot": state_bootstrap, "cost-t": pooled_t("cost"), "cost-med": cost_medians, "program": program_s}
