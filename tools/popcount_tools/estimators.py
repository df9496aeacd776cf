"""What run-spread takes from runs: per trial and per value's b/a each
run's figure, by the estimators it weighs (popcount_epochs' own among
them), with the spread of those figures across the runs, and per width
each run's crossover."""

import math
from typing import Callable, Dict, List, NamedTuple, Optional, Sequence, Tuple

from .crossover import crossover_of_ratios
from .quantiles import kth_smallest
from .run_files import Run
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


Estimator = Callable[[Run, str], Optional[float]]
TRIAL_ESTIMATORS: Dict[str, Estimator] = {
    "stated": lambda run, trial: run.estimates.get(trial),
    "min": lambda run, trial: min(run.epochs[trial]),
    "clean median 5 %": lambda run, trial: clean_median(run.epochs[trial], 0.05),
    "clean median 10 %": lambda run, trial: clean_median(run.epochs[trial], 0.10),
    "p5": lambda run, trial: kth_smallest(run.epochs[trial], 0.05),
    "p10": lambda run, trial: kth_smallest(run.epochs[trial], 0.10),
    "median": lambda run, trial: kth_smallest(run.epochs[trial], 0.5),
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


def spread_pct(values: Sequence[float]) -> float:
    """(max - min) / (max + min): every value lies within +- this of the
    middle of their range."""
    return (max(values) - min(values)) / (max(values) + min(values)) * 100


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
