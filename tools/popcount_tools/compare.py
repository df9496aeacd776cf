"""Is B faster than A, and how sure: two sets of reports compared trial by
trial, with exact rank tests and distribution-free intervals for the ratio.

Two independent sets (each run on its own, at another time or on another
machine) are compared by the Mann-Whitney U test, two sets run in adjacent
pairs by the Wilcoxon signed-rank test on the pairs' log ratios. Each test
is exact, ties included, for up to EXACT_UP_TO runs in all; the ratio B/A
is the Hodges-Lehmann estimate that goes with its test, and its interval
comes from the same test's distribution."""

import functools
import math
from collections import Counter
import statistics
from typing import Dict, List, NamedTuple, Optional, Sequence, Tuple

from . import report, stats
from .errors import ToolError
from .report import Report
from .routines import ROUTINES

ALPHA = 0.05  # a difference must be significant at this level
THRESHOLD = 0.01  # and B/A off 1 by more than this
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


@functools.lru_cache(maxsize=None)
def subset_sums(ranks: Tuple[int, ...], size: int) -> Tuple[int, ...]:
    """How many subsets of size `size` of ranks have each sum: the rank sum's
    distribution when every split of the runs into the two sets is alike."""
    total = sum(ranks)
    counts = [[0] * (total + 1) for _ in range(size + 1)]
    counts[0][0] = 1
    for seen, rank in enumerate(ranks):
        for k in range(min(seen + 1, size), 0, -1):
            below, row = counts[k - 1], counts[k]
            for s in range(total - rank, -1, -1):
                if below[s]:
                    row[s + rank] += below[s]
    return tuple(counts[size])


@functools.lru_cache(maxsize=None)
def signed_sums(ranks: Tuple[int, ...]) -> Tuple[int, ...]:
    """How many of the 2^n ways of signing the ranks give each sum of the
    positive ones: the signed-rank statistic's distribution."""
    counts = [0] * (sum(ranks) + 1)
    counts[0] = 1
    for rank in ranks:
        for s in range(len(counts) - 1 - rank, -1, -1):
            if counts[s]:
                counts[s + rank] += counts[s]
    return tuple(counts)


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


def hodges_lehmann(estimates: List[float], rank: int, coverage: float) -> Tuple[float, float, float, float]:
    """The median of the estimates and the interval [rank-th smallest,
    rank-th largest]: (estimate, low, high, coverage)."""
    estimates = sorted(estimates)
    rank = min(rank, (len(estimates) + 1) // 2)
    return statistics.median(estimates), estimates[rank - 1], estimates[-rank], coverage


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


VERDICTS = ("faster", "slower", "within", "no difference", "too few runs")


def verdict(p: float, ratio: float, threshold: float, too_few: bool) -> str:
    """faster or slower: significant and past the threshold; within: a
    significant difference no larger than the threshold; no difference: not
    significant."""
    if too_few:
        return "too few runs"
    if p >= ALPHA:
        return "no difference"
    if abs(ratio - 1) > threshold:
        return "slower" if ratio > 1 else "faster"
    return "within"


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
            walsh = [(d[i] + d[j]) / 2 for i in range(m) for j in range(i, m)]
            estimate, low, high, coverage = hodges_lehmann(walsh, rank, coverage)
            p = wilcoxon(d)
        else:
            estimate, low, high, coverage = hodges_lehmann([y - x for x in xs for y in ys], rank, coverage)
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
