"""Is B faster than A, and how sure: two sets of reports compared trial by
trial, with exact rank tests and distribution-free intervals for the ratio.

Two independent sets (each run on its own, at another time or on another
machine) are compared by the Mann-Whitney U test, two sets run in adjacent
pairs by the Wilcoxon signed-rank test on the pairs' log ratios. Each test
is exact, ties included, for up to EXACT_UP_TO runs in all; the ratio B/A
is the Hodges-Lehmann estimate that goes with its test, and its interval
comes from the same test's distribution."""

import bisect
import functools
import itertools
import math
import statistics
from collections import Counter
from typing import Callable, Dict, List, NamedTuple, Optional, Sequence, Tuple

from . import report, stats
from .errors import ToolError
from .report import Report
from .trials import ROUTINES
from .verdicts import ALPHA, THRESHOLD, VERDICTS, verdict  # noqa: F401 (the comparisons' words, for their readers)

EXACT_UP_TO = 60  # runs in all; beyond, the normal approximation


def doubled_ranks(values: Sequence[float]) -> List[int]:
    """Twice each value's rank among values, ties sharing their mean rank,
    so that every rank is a whole number."""
    order = sorted(range(len(values)), key=lambda i: values[i])
    ranks = [0] * len(values)
    start = 0
    while start < len(order):
        end = start
        while end + 1 < len(order) and values[order[end + 1]] == values[order[start]]:
            end += 1
        for k in range(start, end + 1):
            ranks[order[k]] = start + end + 2  # twice the mean of ranks start+1 .. end+1
        start = end + 1
    return ranks


# The distributions below are counted in one big integer each, a count to
# a slot of fixed width, the slot for sum s at bit s * width: adding a rank
# r to every subset is a shift by r slots, so that the work per rank is one
# addition of integers, done in C, and not one per sum. A slot is wide
# enough for the largest count it can hold, so no count spills into the
# next.


def slot_width(largest: int) -> int:
    return 8 * (largest.bit_length() // 8 + 1)


def unpacked(packed: int, slots: int, width: int) -> Tuple[int, ...]:
    data = packed.to_bytes(slots * width // 8, "little")
    step = width // 8
    return tuple(int.from_bytes(data[k:k + step], "little") for k in range(0, len(data), step))


@functools.lru_cache(maxsize=None)
def subset_sums(ranks: Tuple[int, ...], size: int) -> Tuple[int, ...]:
    """How many subsets of size `size` of ranks have each sum: the rank sum's
    distribution when every split of the runs into the two sets is alike."""
    total, n = sum(ranks), len(ranks)
    if size > n - size:
        # A subset's sum is the total less its complement's.
        return tuple(reversed(subset_sums(ranks, n - size)))
    # No count of subsets of size `size` or fewer exceeds this, for size <= n / 2.
    width = slot_width(math.comb(n, size))
    rows = [1] + [0] * size  # rows[k]: the counts of the sums of k of the ranks seen
    for seen, rank in enumerate(ranks):
        # Only those that the ranks still to come can bring to `size`.
        fewest = max(1, size - (n - seen - 1))
        for k in range(min(seen + 1, size), fewest - 1, -1):
            rows[k] += rows[k - 1] << (rank * width)
    return unpacked(rows[size], total + 1, width)


@functools.lru_cache(maxsize=None)
def signed_sums(ranks: Tuple[int, ...]) -> Tuple[int, ...]:
    """How many of the 2^n ways of signing the ranks give each sum of the
    positive ones: the signed-rank statistic's distribution."""
    width = slot_width(2**len(ranks))
    packed = 1
    for rank in ranks:
        packed += packed << (rank * width)
    return unpacked(packed, sum(ranks) + 1, width)


def two_sided(counts: Sequence[int], observed: int, middle: float) -> float:
    """P(|S - middle| >= |observed - middle|) for S distributed as counts."""
    far = abs(observed - middle) - 1e-9
    return sum(c for s, c in enumerate(counts) if abs(s - middle) >= far) / sum(counts)


def normal_two_sided(z: float) -> float:
    return math.erfc(abs(z) / math.sqrt(2))


def mann_whitney(a: Sequence[float], b: Sequence[float]) -> float:
    """The two-sided p-value of the Mann-Whitney U test of a against b."""
    ranks = doubled_ranks(list(a) + list(b))
    observed, m, n = sum(ranks[:len(a)]), len(a), len(b)
    middle = m * (m + n + 1)  # doubled
    if m + n <= EXACT_UP_TO:
        return two_sided(subset_sums(tuple(sorted(ranks)), m), observed, middle)
    ties = sum(t**3 - t for t in Counter(ranks).values())
    variance = 4 * m * n / 12 * ((m + n + 1) - ties / ((m + n) * (m + n - 1)))
    return normal_two_sided((observed - middle) / math.sqrt(variance)) if variance > 0 else 1.0


def wilcoxon(differences: Sequence[float]) -> float:
    """The two-sided p-value of the Wilcoxon signed-rank test that the
    differences centre on 0; zero differences are left out."""
    nonzero = [d for d in differences if d != 0]
    if not nonzero:
        return 1.0
    ranks = doubled_ranks([abs(d) for d in nonzero])
    observed = sum(r for r, d in zip(ranks, nonzero) if d > 0)
    middle = sum(ranks) / 2
    if len(nonzero) <= EXACT_UP_TO:
        return two_sided(signed_sums(tuple(sorted(ranks))), observed, middle)
    n = len(nonzero)
    ties = sum(t**3 - t for t in Counter(ranks).values())
    variance = 4 * (n * (n + 1) * (2 * n + 1) / 24 - ties / 48)
    return normal_two_sided((observed - middle) / math.sqrt(variance)) if variance > 0 else 1.0


def smallest_p(m: int, n: Optional[int] = None) -> float:
    """The smallest p-value the test can give: for m and n independent runs,
    or (n None) for m pairs."""
    return 2 / math.comb(m + n, m) if n is not None else 2 / 2**m


def ratio_interval_rank(counts: Sequence[int]) -> Tuple[int, float]:
    """From the statistic's distribution, as counts for 0, 1, ...: the rank k
    of the narrowest [k-th smallest, k-th largest] interval that covers with
    95 % (1 where none does), and its coverage."""
    return stats.rank_from_distribution(counts, sum(counts))


def ratio_interval_rank_normal(mean: float, variance: float) -> Tuple[int, float]:
    """ratio_interval_rank by the statistic's normal approximation, for many runs:
    the k-th smallest of the estimates and the k-th largest cover 1 - 2 P(S
    <= k - 1), S of that mean and variance."""
    spread = statistics.NormalDist(mean, math.sqrt(variance))
    z = statistics.NormalDist().inv_cdf(1 - ALPHA / 2)
    rank = max(1, math.floor(mean - z * math.sqrt(variance) + 0.5))
    return rank, max(0.0, 1 - 2 * spread.cdf(rank - 0.5))


def hodges_lehmann(kth: Callable[[int], float], total: int, rank: int,
                   coverage: float) -> Tuple[float, float, float, float]:
    """Of total estimates, kth(k) the k-th smallest: their median and the
    interval [rank-th smallest, rank-th largest], as (estimate, low, high,
    coverage)."""
    rank = min(rank, (total + 1) // 2)
    middle = kth((total + 1) // 2) if total % 2 else (kth(total // 2) + kth(total // 2 + 1)) / 2
    return middle, kth(rank), kth(total - rank + 1), coverage


# Up to this many estimates are sorted whole; of more, the few around the
# one sought, found by halving the range of values (the m x n ratios of
# 1000 runs a side would take seconds to sort, trial by trial).
SORTED_WHOLE = 4096
# Beyond the estimates' range, by more than rounding can blur.
MARGIN = 1e-6
# Estimates (logs of ratios) closer than this are as one: it is a millionth
# of the last place B/A is given to.
RESOLUTION = 1e-12

Count = Callable[[float], int]  # how many estimates are v or less
Between = Callable[[float, float], List[float]]  # those over low and up to high


def order_statistics(total: int, count: Count, between: Between, low: float, high: float) -> Callable[[int], float]:
    """kth(k): the k-th smallest (from 1) of total estimates, where count and
    between decide by one and the same comparison; none is low or less,
    all are high or less. The estimates last sorted serve the next k that
    lies among them (the median of an even number takes two)."""
    last: List[Tuple[int, int, List[float]]] = []

    def kth(k: int) -> float:
        for below, above, ordered in last:
            if below < k <= above:
                return ordered[k - below - 1]
        lo, hi, below, above = low, high, 0, total
        while above - below > SORTED_WHOLE:
            if hi - lo <= RESOLUTION:
                return hi  # the estimates left between are as one value
            middle = (lo + hi) / 2
            at_most = count(middle)
            if at_most >= k:
                hi, above = middle, at_most
            else:
                lo, below = middle, at_most
        last[:] = [(below, above, sorted(between(lo, hi)))]
        return last[0][2][k - below - 1]
    return kth


def differences(xs: Sequence[float], ys: Sequence[float]) -> Callable[[int], float]:
    """kth(k): the k-th smallest of every y - x."""
    xs, ys = sorted(xs), sorted(ys)

    def count(v: float) -> int:
        return sum(map(bisect.bisect_right, itertools.repeat(ys), map(v.__add__, xs)))

    def between(low: float, high: float) -> List[float]:
        return [y - x for x in xs for y in ys[bisect.bisect_right(ys, x + low):bisect.bisect_right(ys, x + high)]]

    return order_statistics(len(xs) * len(ys), count, between, ys[0] - xs[-1] - MARGIN, ys[-1] - xs[0] + MARGIN)


def walsh_averages(d: Sequence[float]) -> Callable[[int], float]:
    """kth(k): the k-th smallest of every (d_i + d_j) / 2, i <= j; d_i + d_j
    <= 2 v is taken as d_i <= v and d_j <= 2 v - d_i."""
    d = sorted(d)

    def count(v: float) -> int:
        rows = bisect.bisect_right(d, v)
        # Row i holds d_i to the last d_j within 2 v - d_i: the j from i on.
        reach = map(bisect.bisect_right, itertools.repeat(d), map((2 * v).__sub__, d[:rows]))
        return sum(reach) - rows * (rows - 1) // 2

    def between(low: float, high: float) -> List[float]:
        rows_low = bisect.bisect_right(d, low)
        return [(x + y) / 2 for i, x in enumerate(d[:bisect.bisect_right(d, high)])
                for y in d[bisect.bisect_right(d, 2 * low - x) if i < rows_low else i:
                           bisect.bisect_right(d, 2 * high - x)]]

    n = len(d)
    return order_statistics(n * (n + 1) // 2, count, between, d[0] - MARGIN, d[-1] + MARGIN)


class TrialComparison(NamedTuple):
    routine: str
    width: int
    hex: str
    set_bits: int
    a_median: float
    b_median: float
    ratio: float  # B / A
    ratio_interval: Tuple[float, float]
    coverage: float
    p: float
    verdict: str  # "faster", "slower", "within" (the threshold), "no difference" or "too few runs"


class Comparison(NamedTuple):
    paired: bool
    a_runs: int
    b_runs: int
    threshold: float
    smallest_p: float
    trials: Tuple[TrialComparison, ...]
    geometric_means: Dict[str, float]  # per routine, and "all"
    crossovers: Dict[str, Dict[int, Optional[int]]]  # "a" and "b": width -> set bits

    @property
    def too_few(self) -> bool:
        return self.smallest_p >= ALPHA


def check_same_table(a: Report, b: Report) -> None:
    """Refuses sets whose reports differ in more than their seconds (line
    ends may differ: A and B may come from different systems)."""
    for number in range(1, report.LINES + 1):
        if report.masked(a.lines, number) != report.masked(b.lines, number):
            raise ToolError(f"B: {b.name}: line {number}: not the table of A's {a.name}: "
                            f'"{report.shown(b.lines[number - 1])}" against "{report.shown(a.lines[number - 1])}"')


def check_measured(reports: Sequence[Report]) -> None:
    """Refuses a trial of 0.0000 s (possible on a fast machine, at the
    report's resolution): it is no ratio's numerator or denominator."""
    for read in reports:
        for trial in read.trials:
            if trial.seconds == 0:
                raise ToolError(f"{read.name}: line {trial.line}: {trial.routine} on {trial.hex} took 0.0000 s, under "
                                "the report's resolution: B/A cannot be taken from it")


def compare(a: Sequence[Report], b: Sequence[Report], paired: bool, threshold: float = THRESHOLD) -> Comparison:
    """Trial by trial, B against A; paired, run k of A was run beside run k
    of B."""
    if paired and len(a) != len(b):
        raise ValueError("pairs need as many runs of A as of B")
    check_measured([*a, *b])
    m, n = len(a), len(b)
    if paired:
        least = smallest_p(m)
        if m <= EXACT_UP_TO:
            counts = signed_sums(tuple(range(2, 2 * m + 1, 2)))  # doubled ranks 1..m
            rank, coverage = ratio_interval_rank(counts[::2])  # the signed-rank statistic T in whole ranks
        else:
            rank, coverage = ratio_interval_rank_normal(m * (m + 1) / 4, m * (m + 1) * (2 * m + 1) / 24)
    else:
        least = smallest_p(m, n)
        if m + n <= EXACT_UP_TO:
            counts = subset_sums(tuple(range(2, 2 * (m + n) + 1, 2)), m)[::2]
            rank, coverage = ratio_interval_rank(counts[m * (m + 1) // 2:])  # U = W - m(m + 1) / 2
        else:
            rank, coverage = ratio_interval_rank_normal(m * n / 2, m * n * (m + n + 1) / 12)
    trials = []
    for index, first in enumerate(a[0].trials):
        xs = [math.log(report.trials[index].seconds) for report in a]
        ys = [math.log(report.trials[index].seconds) for report in b]
        if paired:
            d = [y - x for x, y in zip(xs, ys)]
            estimate, low, high, coverage = hodges_lehmann(walsh_averages(d), m * (m + 1) // 2, rank, coverage)
            p = wilcoxon(d)
        else:
            estimate, low, high, coverage = hodges_lehmann(differences(xs, ys), m * n, rank, coverage)
            p = mann_whitney(xs, ys)
        ratio = math.exp(estimate)
        trials.append(TrialComparison(
            first.routine, first.width, first.hex, first.set_bits,
            statistics.median_low([report.trials[index].seconds for report in a]),
            statistics.median_low([report.trials[index].seconds for report in b]),
            ratio, (math.exp(low), math.exp(high)), coverage, p, verdict(p, ratio, threshold, least >= ALPHA)))
    means = {name: math.exp(statistics.fmean(math.log(t.ratio) for t in trials if t.routine == name))
             for name, _, _ in ROUTINES}
    means["all"] = math.exp(statistics.fmean(math.log(t.ratio) for t in trials))
    crossovers = {side: {width: c.set_bits for width, c in stats.summarise(reports).crossovers.items()}
                  for side, reports in (("a", a), ("b", b))}
    return Comparison(paired, m, n, threshold, least, tuple(trials), means, crossovers)
