"""What run-spread takes from runs: per trial and per value's b/a each
run's figure, by the estimators it weighs (popcount_epochs' own among
them), with the spread of those figures across the runs, and per width
each run's crossover."""

import itertools
import math
from typing import Callable, Dict, List, NamedTuple, Optional, Sequence, Tuple

from .crossover import crossover_of_ratios
from .quantiles import kth_smallest
from .run_files import Run
from .stats import binomial_terms, spread_pct
from .trials import PAIRS, TRIALS, WIDTHS


def clean_pairs_ratio(clearing: Sequence[float], tree: Sequence[float], share: float, fewest: int = 9) -> float:
    """popcount_epochs' b/a: the median ratio of the pairs of the cleanest
    share of the rounds, whose two epochs, each over its trial's cheapest,
    add up to the least."""
    cheapest_a, cheapest_b = min(clearing), min(tree)
    load = sorted(range(len(clearing)), key=lambda k: clearing[k] / cheapest_a + tree[k] / cheapest_b)
    used = load[:min(len(load), max(fewest, math.ceil(share * len(load))))]
    return kth_smallest([tree[k] / clearing[k] for k in used], 0.5)


def clean_median(epochs: Sequence[float], margin: float) -> float:
    """popcount_epochs' estimate: the median of the epochs within margin of
    the cheapest."""
    cheapest = min(epochs)
    return kth_smallest([epoch for epoch in epochs if epoch <= cheapest * (1 + margin)], 0.5)


def usable_by_block(run: Run, trial: str, other: Optional[str] = None) -> Dict[int, List[float]]:
    """A trial's epochs per block, those the run found disturbed left out
    (and, with other, those of the rounds in which other's was)."""
    found: Dict[int, List[float]] = {}
    disturbed = run.disturbed.get(trial, ())
    blocks = run.blocks.get(trial, ())
    for k, ns in enumerate(run.epochs[trial]):
        if disturbed[k] or (other is not None and run.disturbed[other][k]):
            continue
        found.setdefault(blocks[k], []).append(ns)
    return found


def cheap_typical(epochs: Sequence[float], share: float = 0.10, margin: float = 0.05) -> float:
    """popcount_epochs' figure of a block: the median of the epochs within
    margin of their share quantile."""
    anchor = kth_smallest(epochs, share)
    return kth_smallest([epoch for epoch in epochs if epoch <= anchor * (1 + margin)], 0.5)


def lowest_share(epochs: Sequence[float], share: float) -> float:
    """The median of the cheapest share of the epochs."""
    ordered = sorted(epochs)
    return kth_smallest(ordered[:max(1, math.ceil(share * len(ordered)))], 0.5)


def densest(epochs: Sequence[float], share: float) -> float:
    """The median of the narrowest window, relative to its start, that holds
    share of the epochs."""
    ordered = sorted(epochs)
    size = max(2, math.ceil(share * len(ordered)))
    if size >= len(ordered):
        return kth_smallest(ordered, 0.5)
    start = min(range(len(ordered) - size + 1), key=lambda k: ordered[k + size - 1] / ordered[k])
    return kth_smallest(ordered[start:start + size], 0.5)


BlockFigure = Callable[[Sequence[float]], float]


def over_blocks(figure: BlockFigure) -> "Estimator":
    """An estimator of a run of blocks: figure on each block's usable
    epochs (5 or more), the median over the blocks."""
    def estimate(run: Run, trial: str) -> Optional[float]:
        if not run.blocks:
            return None
        figures = [figure(ns) for ns in usable_by_block(run, trial).values() if len(ns) >= 5]
        return kth_smallest(figures, 0.5) if figures else None
    return estimate


def ratio_over_blocks(figure: BlockFigure) -> "PairEstimator":
    def estimate(run: Run, clearing: str, tree: str) -> Optional[float]:
        if not run.blocks:
            return None
        trees = usable_by_block(run, tree, clearing)
        clearings = usable_by_block(run, clearing, tree)
        figures = [figure(trees[block]) / figure(clearings[block]) for block in trees if len(trees[block]) >= 5]
        return kth_smallest(figures, 0.5) if figures else None
    return estimate


def median_pair_over_blocks(run: Run, clearing: str, tree: str) -> Optional[float]:
    if not run.blocks:
        return None
    trees = usable_by_block(run, tree, clearing)
    clearings = usable_by_block(run, clearing, tree)
    figures = [kth_smallest([b / a for a, b in zip(clearings[block], trees[block])], 0.5)
               for block in trees if len(trees[block]) >= 5]
    return kth_smallest(figures, 0.5) if figures else None


Estimator = Callable[[Run, str], Optional[float]]
TRIAL_ESTIMATORS: Dict[str, Estimator] = {
    "stated": lambda run, trial: run.estimates.get(trial),
    "min": lambda run, trial: min(run.epochs[trial]),
    "clean median 5 %": lambda run, trial: clean_median(run.epochs[trial], 0.05),
    "clean median 10 %": lambda run, trial: clean_median(run.epochs[trial], 0.10),
    "p5": lambda run, trial: kth_smallest(run.epochs[trial], 0.05),
    "p10": lambda run, trial: kth_smallest(run.epochs[trial], 0.10),
    "median": lambda run, trial: kth_smallest(run.epochs[trial], 0.5),
    "blocks: within 5 % of p10": over_blocks(cheap_typical),
    "blocks: lowest 20 %": over_blocks(lambda ns: lowest_share(ns, 0.20)),
    "blocks: densest third": over_blocks(lambda ns: densest(ns, 1 / 3)),
}
PairEstimator = Callable[[Run, str, str], Optional[float]]
RATIO_ESTIMATORS: Dict[str, PairEstimator] = {
    "stated": lambda run, a, b: run.ratios.get(a),
    "ratio of min": lambda run, a, b: min(run.epochs[b]) / min(run.epochs[a]),
    "ratio of medians": lambda run, a, b: kth_smallest(run.epochs[b], 0.5) / kth_smallest(run.epochs[a], 0.5),
    "median pair": lambda run, a, b: kth_smallest([y / x for x, y in zip(run.epochs[a], run.epochs[b])], 0.5)
    if run.paired else None,
}


def clean_pairs(share: float) -> PairEstimator:
    def estimate(run: Run, clearing: str, tree: str) -> Optional[float]:
        return clean_pairs_ratio(run.epochs[clearing], run.epochs[tree], share) if run.paired else None
    return estimate


for _share in (0.03, 0.05, 0.10, 0.25):
    RATIO_ESTIMATORS[f"clean pairs {_share * 100:g} %"] = clean_pairs(_share)
RATIO_ESTIMATORS["blocks: within 5 % of p10"] = ratio_over_blocks(cheap_typical)
RATIO_ESTIMATORS["blocks: lowest 20 %"] = ratio_over_blocks(lambda ns: lowest_share(ns, 0.20))
RATIO_ESTIMATORS["blocks: densest third"] = ratio_over_blocks(lambda ns: densest(ns, 1 / 3))
RATIO_ESTIMATORS["blocks: median pair"] = median_pair_over_blocks


class Figure(NamedTuple):
    label: str  # the trial's name, or the value's
    width: int
    set_bits: int
    per_run: Tuple[float, ...]

    @property
    def spread(self) -> float:
        return spread_pct(self.per_run)


def trial_figures(runs: Sequence[Run], estimator: Estimator) -> Optional[List[Figure]]:
    """Per trial, every run's figure; None where some run cannot give it."""
    figures = []
    for trial in TRIALS:
        values = [estimator(run, trial.name) for run in runs]
        if any(value is None for value in values):
            return None
        figures.append(Figure(trial.name, trial.width, trial.set_bits, tuple(values)))  # type: ignore[arg-type]
    return figures


def ratio_figures(runs: Sequence[Run], estimator: PairEstimator) -> Optional[List[Figure]]:
    """Per value, every run's b/a; None where some run cannot give it."""
    figures = []
    for pair in PAIRS:
        values = [estimator(run, pair.clearing.name, pair.tree.name) for run in runs]
        if any(value is None for value in values):
            return None
        figures.append(Figure(pair.hex, pair.width, pair.set_bits, tuple(values)))  # type: ignore[arg-type]
    return figures


def crossovers(ratios: Sequence[Figure], run_count: int) -> Dict[int, List[Optional[int]]]:
    """Per width, each run's crossover."""
    return {width: [crossover_of_ratios((f.set_bits, f.per_run[run]) for f in ratios if f.width == width)
                    for run in range(run_count)] for width in WIDTHS}


class StateMethod(NamedTuple):
    """popcount_epochs' estimator of the fastest state, by its constants: a
    trial's usable epochs within margin of its anchor (the anchor_share
    quantile of all of them, never below the anchor_fewest-th cheapest) are
    in the state; a block with fewest_epochs of them saw it; fewest_blocks
    such blocks give an interval that holds the state's figure at least
    confidence of the time."""
    anchor_share: float
    anchor_fewest: int
    margin: float
    fewest_epochs: int
    fewest_blocks: int
    confidence: float

    @classmethod
    def stated(cls, method: dict) -> "StateMethod":
        """As a run's JSON states it (context.popcount_epochs.method)."""
        return cls(method["state_anchor_share"], method["state_anchor_fewest"], method["state_margin"],
                   method["fewest_state_epochs"], method["fewest_state_blocks"], method["confidence"])


def state_block_figures(run: Run, trial: str, method: StateMethod) -> Dict[int, float]:
    """Per block that saw the fastest state, the median of its epochs in it."""
    usable = usable_by_block(run, trial)
    every = [ns for epochs in usable.values() for ns in epochs]
    if not every:
        return {}
    rank = max(method.anchor_fewest, math.ceil(method.anchor_share * len(every)))
    limit = sorted(every)[min(rank, len(every)) - 1] * (1 + method.margin)
    found = {}
    for block, epochs in usable.items():
        in_state = [ns for ns in epochs if ns <= limit]
        if len(in_state) >= method.fewest_epochs:
            found[block] = kth_smallest(in_state, 0.5)
    return found


def median_with_interval(figures: Sequence[float], method: StateMethod) -> Tuple[float, Optional[Tuple[float, float]]]:
    """The median of figures as popcount_epochs takes it (the lower middle)
    with its distribution-free interval, none with fewer than the method's
    fewest blocks."""
    ordered = sorted(figures)
    n = len(ordered)
    value = kth_smallest(ordered, 0.5)
    if n < method.fewest_blocks:
        return value, None
    rank = max(1, math.ceil(n / 2))
    cdf = list(itertools.accumulate(binomial_terms(n)))
    tail = (1 - method.confidence) / 2
    low = 1
    while low < rank and cdf[low] <= tail:
        low += 1
    high = rank
    while high < n and cdf[high - 1] < 1 - tail:
        high += 1
    return value, (ordered[low - 1], ordered[high - 1])


def state_estimate(run: Run, trial: str, method: StateMethod) -> Tuple[float, Optional[Tuple[float, float]]]:
    figures = state_block_figures(run, trial, method)
    if not figures:
        return float("nan"), None
    return median_with_interval(list(figures.values()), method)


def state_ratio(run: Run, clearing: str, tree: str,
                method: StateMethod) -> Tuple[float, Optional[Tuple[float, float]]]:
    """b/a: per block that saw both trials in the state, the ratio of their
    figures there."""
    a = state_block_figures(run, clearing, method)
    b = state_block_figures(run, tree, method)
    ratios = [b[block] / a[block] for block in b if block in a]
    if not ratios:
        return float("nan"), None
    return median_with_interval(ratios, method)
