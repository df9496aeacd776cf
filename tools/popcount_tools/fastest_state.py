"""The fastest state, as popcount_epochs finds it for a trial of one build
and for each side of two (bench/epochs/figures/estimate.cpp, state_limit
and estimate_trial), with the method the file states: the anchor, the
state_anchor_share quantile of the usable epochs (every epoch where none
is usable), never below the state_anchor_fewest-th cheapest, so that no
few epochs decide it; in the state, a usable epoch within state_margin of
it; a block saw the state with fewest_state_epochs such epochs; a trial's
figure, the median over those blocks of each one's median (of every epoch
in the state where no block saw it). The tools that make a run's figures
again take the state's edge from here, whichever run it is.

The file writes each epoch to 6 decimals: an epoch within that of the
limit may fall either side of it here."""

import math
from typing import Dict, FrozenSet, Iterable, List, NamedTuple

from .epochs_types import Epochs
from .quantiles import kth_smallest


def anchor_of(used: Iterable[float], share: float, fewest: int) -> float:
    """The anchor of the used epochs (the usable ones, or every one where
    none is)."""
    ordered = sorted(used)
    rank = max(fewest, math.ceil(share * len(ordered)))
    return ordered[min(rank, len(ordered)) - 1]


def state_limit(used: Iterable[float], share: float, fewest: int, margin: float) -> float:
    """The dearest of the used epochs that is in the fastest state."""
    return anchor_of(used, share, fewest) * (1 + margin)


class TrialState(NamedTuple):
    anchor: float
    limit: float  # the dearest an epoch in the state may be
    in_state: bytes  # per round: 1 where the epoch is usable and in the state
    usable: bytes  # per round: 1 where it is not disturbed (every one, where all were)
    seen: FrozenSet[int]  # the blocks that saw the state
    figure: float


def of_trial(epochs: Epochs, method: Dict[str, float]) -> TrialState:
    none_usable = all(epochs.disturbed)
    usable = bytes(1 if none_usable or not off else 0 for off in epochs.disturbed)
    used = [ns for ns, take in zip(epochs.ns, usable) if take]
    share, fewest = method["state_anchor_share"], int(method["state_anchor_fewest"])
    anchor = anchor_of(used, share, fewest)
    limit = state_limit(used, share, fewest, method["state_margin"])
    # Where every epoch was disturbed, none is counted in the state.
    in_state = bytes(1 if take and ns <= limit and not none_usable else 0 for ns, take in zip(epochs.ns, usable))
    by_block: Dict[int, List[float]] = {}
    for ns, block, inside in zip(epochs.ns, epochs.block, in_state):
        if inside:
            by_block.setdefault(block, []).append(ns)
    fewest = int(method["fewest_state_epochs"])
    figures = [kth_smallest(values, 0.5) for block, values in sorted(by_block.items()) if len(values) >= fewest]
    every = [ns for ns, inside in zip(epochs.ns, in_state) if inside] or [anchor]
    figure = kth_smallest(figures, 0.5) if figures else kth_smallest(every, 0.5)
    return TrialState(anchor, limit, in_state, usable,
                      frozenset(block for block, values in by_block.items() if len(values) >= fewest), figure)
