"""The fastest state, as popcount_epochs finds it for a trial of one build
and for each side of two (bench/epochs/figures/estimate.cpp, state_limit):
the epochs within a margin of their anchor, the anchor the share quantile
of the usable epochs, never below the fewest-th cheapest, so that no few
epochs decide it. The tools that make a run's figures again take the
state's edge from here, whichever run it is."""

import math
from typing import Iterable


def state_limit(used: Iterable[float], share: float, fewest: int, margin: float) -> float:
    """The dearest of the used epochs (the usable ones, or every one where
    none is) that is in the fastest state."""
    ordered = sorted(used)
    rank = max(fewest, math.ceil(share * len(ordered)))
    return ordered[min(rank, len(ordered)) - 1] * (1 + margin)
