"""Which of a trial's epochs were in the run's fastest state, found from
its epochs as popcount_epochs finds it (bench/epochs/figures/estimate.cpp,
estimate_trial) with the method the file states: the anchor, the
state_anchor_share quantile of its usable epochs (every epoch where none
is usable), never below the state_anchor_fewest-th cheapest; in the state,
a usable epoch within state_margin of it; a block saw the state with
fewest_state_epochs such epochs; the figure, the median over those blocks
of each one's median (of every epoch in the state where no block saw it).

The file writes each epoch to 6 decimals: an epoch within that of the
limit may fall either side of it here."""

import math
from typing import Dict, FrozenSet, List, NamedTuple

from .epochs_run import Epochs
from .quantiles import kth_smallest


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
    used = sorted(ns for ns, take in zip(epochs.ns, usable) if take)
    rank = max(int(method["state_anchor_fewest"]), math.ceil(method["state_anchor_share"] * len(used)))
    anchor = used[min(rank, len(used)) - 1]
    limit = anchor * (1 + method["state_margin"])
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
