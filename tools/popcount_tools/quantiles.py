"""The tools' two quantiles, each named for what it is: one that
interpolates between the figures, for where an interval's ends would
stand, and one that is always a figure itself, as popcount_epochs takes
its estimates (bench/epochs/estimate.cpp's quantile_of)."""

import math
from typing import Sequence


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


def kth_smallest(values: Sequence[float], p: float) -> float:
    """The p quantile as the k-th smallest of n figures, k = ceil(p n)."""
    ordered = sorted(values)
    return ordered[min(len(ordered), max(1, math.ceil(p * len(ordered)))) - 1]
