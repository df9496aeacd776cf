"""What a set of reports says: each trial's median with its interval and
spread, how many runs a median within +-1 % would take, each routine's cost
model, and the crossover, for the medians and for each run."""

import functools
import math
import statistics
from typing import Dict, Iterable, List, NamedTuple, Optional, Sequence, Tuple

from . import quantiles
from .crossover import crossover_of
from .report import CALLS, Report
from .trials import BY_NAME, PAIRS, ROUTINES, TRIALS, WIDTHS

# A spread above this marks a trial unsteady: its runs' range over 5 % of
# the range's middle.
UNSTEADY_SPREAD_PCT = 2.5
CONFIDENCE = 0.95  # the median's interval covers at least this, where it can
TARGET = 0.01  # the +-1 % a median's interval should fall within
FIT_R2 = 0.99  # below this one line does not fit a routine's cost
MOST_RUNS = 100_000  # beyond this no number of runs will do


def ns_per_call(seconds: float) -> float:
    return seconds * 1e9 / CALLS


def spread_pct(figures: Sequence[float]) -> float:
    """The spread of figures of one thing, the one meaning every tool gives
    it: (max - min) / (max + min), in %, so that every figure lies within
    +- this of the middle of their range."""
    highest, lowest = max(figures), min(figures)
    return (highest - lowest) / (highest + lowest) * 100 if highest + lowest > 0 else 0.0


def binomial_terms(n: int):
    """P(B = 0), P(B = 1), ... for B the number of heads in n fair tosses."""
    log_term = -n * math.log(2)
    for k in range(n + 1):
        yield math.exp(log_term)
        if k < n:
            log_term += math.log(n - k) - math.log(k + 1)


EXACT_RUNS = 5000  # beyond, the binomial's normal approximation


@functools.lru_cache(maxsize=None)
def coverage(n: int, rank: int) -> float:
    """How often the true median lies between the rank-th smallest and the
    rank-th largest of n runs, whatever their distribution: 1 - 2 P(B < rank)."""
    if n > EXACT_RUNS:
        below = statistics.NormalDist(n / 2, math.sqrt(n) / 2).cdf(rank - 0.5)
    else:
        below = sum(term for _, term in zip(range(rank), binomial_terms(n)))
    return max(0.0, 1 - 2 * below)


def rank_from_distribution(terms: Iterable[float], total: float = 1.0) -> Tuple[int, float]:
    """From a statistic's distribution, P(S = 0), P(S = 1), ... times total:
    the rank k of the narrowest interval [k-th smallest, k-th largest] that
    covers with CONFIDENCE (1, where even that covers less), and its
    coverage, 1 - 2 P(S <= k - 1)."""
    terms = iter(terms)
    below = next(terms)  # P(S <= 0) x total
    rank, below_rank = 1, below
    for k, term in enumerate(terms, start=1):
        below += term  # P(S <= k) x total
        if 1 - 2 * below / total < CONFIDENCE - 1e-12:
            break
        rank, below_rank = k + 1, below
    return rank, max(0.0, 1 - 2 * below_rank / total)


@functools.lru_cache(maxsize=None)
def median_interval_rank(n: int) -> int:
    """The rank k of the narrowest interval [k-th smallest, k-th largest] of n
    runs that covers the median with CONFIDENCE: 1, [min, max], when even that
    covers less, as it does for fewer than 6 runs."""
    if n > EXACT_RUNS:
        z = statistics.NormalDist().inv_cdf(1 - (1 - CONFIDENCE) / 2)
        rank = max(1, math.floor(n / 2 + 0.5 - z * math.sqrt(n) / 2))
        while coverage(n, rank + 1) >= CONFIDENCE - 1e-12:
            rank += 1
        while rank > 1 and coverage(n, rank) < CONFIDENCE - 1e-12:
            rank -= 1
        return rank
    return rank_from_distribution(binomial_terms(n))[0]


def within_target(ordered: Sequence[float], n: int) -> bool:
    """Whether n runs spread as these would give the median an interval within
    +-TARGET of it: where the interval's ends would stand, read off the runs'
    own quantiles (a plug-in estimate, as from resampling them)."""
    rank = median_interval_rank(n)
    middle = quantiles.interpolated(ordered, 0.5)
    low = quantiles.interpolated(ordered, rank / (n + 1))
    high = quantiles.interpolated(ordered, (n + 1 - rank) / (n + 1))
    return coverage(n, rank) >= CONFIDENCE and middle * (1 - TARGET) <= low and high <= middle * (1 + TARGET)


def runs_needed(seconds: Sequence[float]) -> Optional[int]:
    """About how many runs the observed spread would need for the median's
    interval to fall within +-TARGET; None with fewer than 3 runs to tell, and
    MOST_RUNS + 1 where no practical number of runs will do."""
    if len(seconds) < 3:
        return None
    ordered = sorted(seconds)
    if within_target(ordered, 6):
        return 6
    if not within_target(ordered, MOST_RUNS):
        return MOST_RUNS + 1
    fails, holds = 6, MOST_RUNS
    while holds - fails > 1:
        middle = (fails + holds) // 2
        if within_target(ordered, middle):
            holds = middle
        else:
            fails = middle
    return holds


class TrialFigures(NamedTuple):
    routine: str
    width: int
    hex: str
    set_bits: int
    seconds: Tuple[float, ...]  # run by run
    median: float  # for an even number of runs the lower middle: a measured figure
    median_run: int  # the run that measured it, from 0
    fastest: float  # the cheapest run's seconds
    slowest: float  # the dearest run's
    median_interval: Tuple[float, float]  # [rank-th fastest, rank-th slowest]
    spread_pct: float
    unsteady: bool
    runs_needed: Optional[int]

    @property
    def ns(self) -> float:
        return ns_per_call(self.median)


class Model(NamedTuple):
    routine: str
    clearing: bool
    fixed: float  # bit clearing: the least-squares line of ns per call on set bits
    per_bit: float
    r2: float
    steps: Tuple[Tuple[int, int, float], ...]  # (from bits, to bits, ns per added bit)
    mean: float  # the tree: how flat it is
    flatness: float

    @property
    def fits(self) -> bool:
        return self.r2 >= FIT_R2

    def jump(self) -> Optional[Tuple[Tuple[int, int, float], Tuple[int, int, float]]]:
        """The two neighbouring steps whose cost per bit differs the most."""
        pairs = list(zip(self.steps, self.steps[1:]))
        return max(pairs, key=lambda pair: abs(pair[1][2] - pair[0][2])) if pairs else None


class Crossover(NamedTuple):
    set_bits: Optional[int]  # None: the tree is not cheaper on the most set bits
    per_run: Tuple[Optional[int], ...]

    @property
    def agreeing(self) -> int:
        return sum(1 for bits in self.per_run if bits == self.set_bits)

    def others(self) -> List[Tuple[Optional[int], int]]:
        """The other answers the runs give, with how many give each, most first."""
        counts: Dict[Optional[int], int] = {}
        for bits in self.per_run:
            if bits != self.set_bits:
                counts[bits] = counts.get(bits, 0) + 1
        return sorted(counts.items(), key=lambda item: (-item[1], -1 if item[0] is None else item[0]))


class Summary(NamedTuple):
    runs: int
    rank: int  # the median's interval runs from the rank-th smallest to the rank-th largest
    coverage: float
    trials: Tuple[TrialFigures, ...]
    models: Tuple[Model, ...]
    crossovers: Dict[int, Crossover]

    @property
    def unsteady(self) -> int:
        return sum(1 for trial in self.trials if trial.unsteady)


def ten_thousandths(seconds: float) -> int:
    """A report's seconds, written to 4 places, as the integer they were."""
    return round(seconds * 10_000)


def trial_figures(reports: Sequence[Report], index: int, rank: int) -> TrialFigures:
    first = reports[0].trials[index]
    seconds = tuple(report.trials[index].seconds for report in reports)
    ordered = sorted(seconds)
    median = statistics.median_low(seconds)
    # Whether the spread is over the mark is decided on the figures as
    # written, so that one of exactly the mark is never marked.
    low, high = ten_thousandths(ordered[0]), ten_thousandths(ordered[-1])
    unsteady = (high - low) * 100 > UNSTEADY_SPREAD_PCT * (high + low)
    return TrialFigures(first.routine, first.width, first.hex, first.set_bits, seconds, median,
                        max(run for run, s in enumerate(seconds) if s == median), ordered[0], ordered[-1],
                        (ordered[rank - 1], ordered[-rank]), spread_pct(seconds), unsteady, runs_needed(seconds))


def model(routine: str, trials: Sequence[TrialFigures]) -> Model:
    """The cost of one routine from its trials' medians, in the table's order."""
    xs = [trial.set_bits for trial in trials]
    ys = [trial.ns for trial in trials]
    n = len(xs)
    mean_x, mean = sum(xs) / n, sum(ys) / n
    sxx = sum((x - mean_x)**2 for x in xs)
    per_bit = sum((x - mean_x) * (y - mean) for x, y in zip(xs, ys)) / sxx if sxx else 0.0
    fixed = mean - per_bit * mean_x
    ss_total = sum((y - mean)**2 for y in ys)
    ss_residual = sum((y - fixed - per_bit * x)**2 for x, y in zip(xs, ys))
    r2 = 1 - ss_residual / ss_total if ss_total > 0 else 1.0
    steps = tuple((x0, x1, (y1 - y0) / (x1 - x0))
                  for (x0, y0), (x1, y1) in zip(zip(xs, ys), zip(xs[1:], ys[1:])) if x1 > x0)
    flatness = max(ys) / min(ys) if min(ys) > 0 else 1.0
    return Model(routine, BY_NAME[routine].clearing, fixed, per_bit, r2, steps, mean, flatness)


def summarise(reports: Sequence[Report]) -> Summary:
    runs = len(reports)
    rank = median_interval_rank(runs)
    trials = tuple(trial_figures(reports, index, rank) for index in range(len(reports[0].trials)))
    models = tuple(model(name, [t for t in trials if t.routine == name]) for name, _, _ in ROUTINES)
    of_trial = dict(zip(TRIALS, trials))
    crossovers = {}
    for width in WIDTHS:
        pairs = [(of_trial[pair.clearing], of_trial[pair.tree]) for pair in PAIRS if pair.width == width]
        per_run = tuple(crossover_of([(c.set_bits, t.seconds[run] < c.seconds[run]) for c, t in pairs])
                        for run in range(runs))
        crossovers[width] = Crossover(crossover_of([(c.set_bits, t.median < c.median) for c, t in pairs]), per_run)
    return Summary(runs, rank, coverage(runs, rank), trials, models, crossovers)
