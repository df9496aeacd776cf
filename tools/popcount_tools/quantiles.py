"""The tools' two quantiles, each named for what it is: one that
interpolates between the figures, for where an interval's ends would
stand, and one that is always a figure itself, as popcount_epochs takes
its estimates (bench/epochs/figures/estimate.cpp's quantile_of), with the
interval it gives it."""

import math
from typing import NamedTuple, Sequence


def interpolated(ordered: Sequence[float], p: float) -> float:
    """The p quantile of sorted figures, the k-th of n standing at k / (n + 1)
    and straight lines between."""
    h = p * (len(ordered) + 1)
    if h <= 1:
        return ordered[0]
    if h >= len(ordered):
        return ordered[-1]
    k = int(h)
    return ordered[k - 1] + (h - k) * (ordered[k] - ordered[k - 1])


def rank_of(n: int, p: float) -> int:
    """k of the p quantile of n figures as the k-th smallest: ceil(p n)."""
    return min(n, max(1, math.ceil(p * n)))


def kth_smallest(values: Sequence[float], p: float) -> float:
    """The p quantile as the k-th smallest of n figures, k = ceil(p n)."""
    ordered = sorted(values)
    return ordered[rank_of(len(ordered), p) - 1]


def binomial_cdf(k: int, n: int, p: float) -> float:
    """How often k or fewer of n events happen, each with probability p."""
    if k >= n or p <= 0:
        return 1.0
    if p >= 1:
        return 0.0
    total = 0.0
    for i in range(k + 1):
        total += math.exp(math.lgamma(n + 1) - math.lgamma(i + 1) - math.lgamma(n - i + 1) + i * math.log(p) +
                          (n - i) * math.log1p(-p))
    return min(total, 1.0)


class Quantile(NamedTuple):
    value: float
    low: float
    high: float
    coverage: float


def with_interval(values: Sequence[float], p: float, confidence: float) -> Quantile:
    """kth_smallest with the interval [l-th, u-th smallest] around it that
    holds the true quantile with confidence where n allows, and how often
    it does (the figures under the true quantile are binomial with n and
    p), as popcount_epochs takes it."""
    ordered = sorted(values)
    n = len(ordered)
    rank = rank_of(n, p)
    tail = (1 - confidence) / 2
    low = 1
    while low < rank and binomial_cdf(low, n, p) <= tail:
        low += 1
    high = rank
    while high < n and binomial_cdf(high - 1, n, p) < 1 - tail:
        high += 1
    coverage = binomial_cdf(high - 1, n, p) - binomial_cdf(low - 1, n, p)
    return Quantile(ordered[rank - 1], ordered[low - 1], ordered[high - 1], coverage)
