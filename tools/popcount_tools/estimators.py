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
    # The block estimator of popcount_epochs' format 2.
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
    confidence of the time, where the run has fewest_usable usable epochs."""
    anchor_share: float
    anchor_fewest: int
    margin: float
    fewest_epochs: int
    fewest_blocks: int
    confidence: float
    fewest_usable: int

    @classmethod
    def stated(cls, method: dict) -> "StateMethod":
        """As a run's JSON states it (context.popcount_epochs.method)."""
        return cls(method["state_anchor_share"], method["state_anchor_fewest"], method["state_margin"],
                   method["fewest_state_epochs"], method["fewest_state_blocks"], method["confidence"],
                   method["fewest_usable_epochs"])


def used_by_block(run: Run, trial: str) -> Dict[int, List[float]]:
    """Per block, a trial's usable epochs, every epoch where none is usable."""
    usable = usable_by_block(run, trial)
    if usable:
        return usable
    every: Dict[int, List[float]] = {}
    for ns, block in zip(run.epochs[trial], run.blocks[trial]):
        every.setdefault(block, []).append(ns)
    return every


def state_limit(used: Dict[int, List[float]], method: StateMethod) -> float:
    """The dearest of a trial's epochs (used_by_block) in its fastest state."""
    every = sorted(ns for epochs in used.values() for ns in epochs)
    rank = max(method.anchor_fewest, math.ceil(method.anchor_share * len(every)))
    return every[min(rank, len(every)) - 1] * (1 + method.margin)


Limit = Optional[float]  # a trial's state limit, where not its own (state_limit)


def in_state_by_block(run: Run, trial: str, method: StateMethod, limit: Limit = None) -> Dict[int, List[float]]:
    """Per block, its usable epochs in the fastest state (every epoch where
    none is usable); those up to limit where given."""
    used = used_by_block(run, trial)
    if not any(used.values()):
        return {}
    limit = state_limit(used, method) if limit is None else limit
    return {block: [ns for ns in epochs if ns <= limit] for block, epochs in used.items()}


def state_block_figures(run: Run, trial: str, method: StateMethod, limit: Limit = None) -> Dict[int, float]:
    """Per block that saw the fastest state, the median of its epochs in it."""
    return {block: kth_smallest(epochs, 0.5) for block, epochs in in_state_by_block(run, trial, method, limit).items()
            if len(epochs) >= method.fewest_epochs}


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


def usable_count(run: Run, trial: str) -> int:
    return sum(len(epochs) for epochs in usable_by_block(run, trial).values())


def state_estimate(run: Run, trial: str, method: StateMethod,
                   limit: Limit = None) -> Tuple[float, Optional[Tuple[float, float]]]:
    """A trial's figure, as popcount_epochs takes it: the median over the
    blocks that saw the state, with its interval; where none did, the
    median of all its epochs in the state, with none."""
    figures = state_block_figures(run, trial, method, limit)
    if not figures:
        every = [ns for epochs in in_state_by_block(run, trial, method, limit).values() for ns in epochs]
        return (kth_smallest(every, 0.5) if every else float("nan")), None
    value, interval = median_with_interval(list(figures.values()), method)
    return value, interval if usable_count(run, trial) >= method.fewest_usable else None


def state_ratio(run: Run, clearing: str, tree: str, method: StateMethod,
                limits: Tuple[Limit, Limit] = (None, None)) -> Tuple[float, Optional[Tuple[float, float]]]:
    """b/a: per block that saw both trials in the state, the ratio of their
    figures there; where none did, the ratio of the two trials' figures.
    Unsteady, as each trial, where either has too few usable epochs."""
    a = state_block_figures(run, clearing, method, limits[0])
    b = state_block_figures(run, tree, method, limits[1])
    ratios = [b[block] / a[block] for block in b if block in a]
    if not ratios:
        return (state_estimate(run, tree, method, limits[1])[0] /
                state_estimate(run, clearing, method, limits[0])[0]), None
    value, interval = median_with_interval(ratios, method)
    usable = min(usable_count(run, clearing), usable_count(run, tree))
    return value, interval if usable >= method.fewest_usable else None


def the_programs_figure(run: Run, trial: str) -> Optional[float]:
    """popcount_epochs' own figure, by the constants the run states."""
    if run.method is None or not run.blocks:
        return None
    value, _ = state_estimate(run, trial, StateMethod.stated(run.method))
    return None if math.isnan(value) else value


def the_programs_ratio(run: Run, clearing: str, tree: str) -> Optional[float]:
    if run.method is None or not run.blocks:
        return None
    value, _ = state_ratio(run, clearing, tree, StateMethod.stated(run.method))
    return None if math.isnan(value) else value


TRIAL_ESTIMATORS["fastest state, by the run's own constants"] = the_programs_figure
RATIO_ESTIMATORS["fastest state, by the run's own constants"] = the_programs_ratio
