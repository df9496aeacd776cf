"""What the epochs of a run of popcount_epochs --versus give, made again as
the program makes it (bench/epochs/figures/estimate.cpp, pairs_over_blocks)
from the method the file states, so that a file's stated figures are taken
only where its own epochs give them. Per trial: each side's fastest state
(fastest_state); the pairs in which neither epoch was disturbed and whose
two epochs over their sides' limits multiply to 1 at most (the pair's
cost, never its ratio, decides); per block the geometric mean of the
median ratio of the pairs B began and of those A began (the epoch that
goes second pays for the hand-over before it, and so on one side in each
order), or a block's pairs' median where they are of one order; B/A the
median over the blocks with its order-statistics interval; unsteady with
too few such pairs or blocks, or an interval wider than widest_interval on
either side. Beside it, per block of 5 usable pairs or more, the dearer
half's B/A over the cheaper half's (the pairs by their cost, A's epoch
times B's).

The file writes each epoch to 6 decimals, so its epochs give each figure
within bounds: a figure the file states, to 6 decimals too, must lie
within them. An epoch within the rounding of its side's limit may be in
the state or not: each choice is tried, and where more than a few are open
the figures are not asked."""

import itertools
import math
from typing import Dict, FrozenSet, List, NamedTuple, Optional, Sequence, Tuple

from . import fastest_state
from .quantiles import with_interval

# How far a figure the file writes may lie from what it stands for: half
# its sixth decimal.
ROUNDING = 0.5e-6
MOST_OPEN = 4  # epochs on the edge of a state, past which the figures are not asked

# Why a figure is unsteady, in the file's words.
FEW_PAIRS = "too few usable epochs"
FEW_BLOCKS = "too few blocks with a figure"
BLOCKS_DIFFER = "the blocks differ"


class Method(NamedTuple):
    """The method's numbers, by the names the file gives them (its
    "method")."""
    state_anchor_share: float
    state_anchor_fewest: int
    state_margin: float
    fewest_pairs: int
    fewest_blocks: int
    fewest_block_pairs: int
    pairs_confidence: float
    widest_interval: float

    @classmethod
    def stated(cls, method: dict) -> "Method":
        return cls(*(method[name] for name in cls._fields))


def middle(values: Sequence[float]) -> float:
    """The median of ratios, the two middle ones' geometric mean where their
    count is even."""
    ordered = sorted(values)
    n = len(ordered)
    return ordered[n // 2] if n % 2 else math.sqrt(ordered[n // 2 - 1] * ordered[n // 2])


Pair = Tuple[float, float]  # A's epoch and B's


def usable_rounds(entry: dict) -> List[int]:
    disturbed = entry["disturbed"]
    return [r for r in range(len(disturbed["a"])) if not (disturbed["a"][r] or disturbed["b"][r])]


def limit_of(epochs: Sequence[float], disturbed: Sequence[bool], method: Method) -> float:
    """The dearest epoch of a side in its fastest state."""
    used = [ns for ns, off in zip(epochs, disturbed) if not off] or epochs
    return fastest_state.state_limit(used, method.state_anchor_share, method.state_anchor_fewest,
                                     method.state_margin)


class Figure(NamedTuple):
    """B/A over the blocks: the median of the blocks' figures with its
    interval (low, high) and how often it holds; the pairs in the state
    and the blocks behind it."""
    ratio: float
    low: float
    high: float
    coverage: float
    pairs: int
    blocks: int


Orders = Tuple[Sequence[float], Sequence[float]]  # a block's ratios of the pairs A began, and of those B began


def of_block(a_first: Sequence[float], b_first: Sequence[float]) -> float:
    """A block's B/A: the geometric mean of each order's median ratio, or
    where it has pairs of one order only, their median."""
    if a_first and b_first:
        return math.sqrt(middle(a_first) * middle(b_first))
    return middle(a_first or b_first)


def over_blocks(ratios_by_block: Sequence[Orders], confidence: float) -> Figure:
    """Per block with pairs its B/A; their median, the two middle ones'
    geometric mean where their count is even, with the order-statistics
    interval of the median."""
    figures = [of_block(a_first, b_first) for a_first, b_first in ratios_by_block if a_first or b_first]
    pairs = sum(len(a_first) + len(b_first) for a_first, b_first in ratios_by_block)
    if not figures:
        return Figure(0.0, 0.0, 0.0, 0.0, pairs, 0)
    median = with_interval(figures, 0.5, confidence)
    return Figure(middle(figures), median.low, median.high, median.coverage, pairs, len(figures))


def halves(pairs: Sequence[Pair]) -> Optional[Tuple[List[Pair], List[Pair]]]:
    """A block's cheaper and dearer halves of its pairs by their cost (the
    middle pair of an odd count in neither); None where the rounding of
    the epochs leaves open which pairs are which."""
    ordered = sorted(pairs, key=lambda pair: (pair[0] * pair[1], pair[1] / pair[0]))
    half = len(ordered) // 2
    groups = [group for group in (ordered[:half], ordered[half:len(ordered) - half], ordered[len(ordered) - half:])
              if group]
    for below, above in zip(groups, groups[1:]):
        if max((a + ROUNDING) * (b + ROUNDING) for a, b in below) >= min((a - ROUNDING) * (b - ROUNDING)
                                                                         for a, b in above):
            return None
    return ordered[:half], ordered[len(ordered) - half:]


Ends = Tuple[float, float, float]  # a figure at its lower bound, as written and at its upper bound
ENDS = (lambda a, b: (b - ROUNDING) / (a + ROUNDING), lambda a, b: b / a,
        lambda a, b: (b + ROUNDING) / (a - ROUNDING))


def dearer_over_cheaper(blocks: Dict[int, List[Pair]], fewest: int) -> Optional[Ends]:
    """The median over the blocks of the dearer half's B/A over the cheaper
    half's (1 where no block has enough pairs); None where the halves of
    some block are open."""
    found = []
    for pairs in blocks.values():
        if len(pairs) < fewest:
            continue
        split = halves(pairs)
        if split is None:
            return None
        (cheaper_low, dearer_low), (cheaper, dearer), (cheaper_high, dearer_high) = (
            [middle([ratio(a, b) for a, b in side]) for side in split] for ratio in ENDS)
        found.append((dearer_low / cheaper_high, dearer / cheaper, dearer_high / cheaper_low))
    if not found:
        return 1.0, 1.0, 1.0
    low, written, high = (middle([block[k] for block in found]) for k in range(3))
    return low, written, high


class Given(NamedTuple):
    """What a slot's epochs give, for each way the state's edge allows
    (none where too many are open): B/A with its interval and the cause of
    unsteadiness; the usable pairs; the slack the epochs' rounding leaves a
    figure, as a share of it; the dearer half's B/A over the cheaper's."""
    choices: Optional[Tuple[Tuple[Figure, Optional[str]], ...]]
    usable: int
    slack: float
    dearer_over_cheaper: Optional[Ends]


def cause_of(found: Figure, method: Method, slack: float) -> FrozenSet[Optional[str]]:
    if found.pairs < method.fewest_pairs:
        return frozenset({FEW_PAIRS})
    if found.blocks < method.fewest_blocks:
        return frozenset({FEW_BLOCKS})
    widest = 1 + method.widest_interval
    wide = max(found.high / found.ratio, found.ratio / found.low)
    if abs(wide - widest) <= 2 * slack * widest:
        return frozenset({BLOCKS_DIFFER, None})
    return frozenset({BLOCKS_DIFFER if wide > widest else None})


def given(entry: dict, block_of: Sequence[int], method: Method) -> Given:
    epochs, disturbed, b_first = entry["epochs"], entry["disturbed"], entry["b_first"]
    rounds = usable_rounds(entry)
    blocks: Dict[int, List[Pair]] = {}
    for r in rounds:
        blocks.setdefault(block_of[r], []).append((epochs["a"][r], epochs["b"][r]))
    blocks = dict(sorted(blocks.items()))
    least = min([ns for side in "ab" for ns in epochs[side]] or [1.0])
    slack = 4 * ROUNDING / max(least - ROUNDING, ROUNDING)
    # Per round, whether the pair is in the state, by its two epochs' cost
    # against both sides' limits: True, False or open.
    limits = [limit_of(epochs[side], disturbed[side], method) for side in "ab"]
    bound = limits[0] * limits[1]

    def in_state(a: float, b: float) -> Optional[bool]:
        edge = ROUNDING * (a + b + (1 + method.state_margin) * (limits[0] + limits[1])) * (1 + 1e-6)
        return None if abs(a * b - bound) <= edge else a * b < bound
    states = [in_state(a, b) for a, b in zip(epochs["a"], epochs["b"])]
    sure = [r for r in rounds if states[r]]
    open_rounds = [r for r in rounds if states[r] is None]
    choices: Optional[List[Tuple[Figure, Optional[str]]]] = None
    if len(open_rounds) <= MOST_OPEN:
        choices = []
        for taken in itertools.product((False, True), repeat=len(open_rounds)):
            chosen = sorted(sure + [r for r, take in zip(open_rounds, taken) if take])
            ratios: Dict[int, Tuple[List[float], List[float]]] = {}
            for r in chosen:
                ratios.setdefault(block_of[r], ([], []))[1 if b_first[r] else 0].append(epochs["b"][r] / epochs["a"][r])
            found = over_blocks(list(ratios.values()), method.pairs_confidence)
            if found.pairs == 0:
                every = [b / a for a, b in zip(epochs["a"], epochs["b"])]
                found = found._replace(ratio=middle(every) if every else 0.0)
            choices += [(found, cause) for cause in cause_of(found, method, slack)]
    return Given(None if choices is None else tuple(choices), len(rounds), slack,
                 dearer_over_cheaper(blocks, method.fewest_block_pairs))


def near(stated: float, figure: float, slack: float) -> bool:
    """Whether a figure written to 6 decimals can stand for figure, whose
    epochs' rounding leaves it slack (a share of it)."""
    return abs(stated - figure) <= figure * slack + ROUNDING * (1 + 1e-9)


def shown(value: Optional[str]) -> str:
    return "null" if value is None else repr(value)


def difference(entry: dict, block_of: Sequence[int], method: Method) -> Optional[Tuple[str, str]]:
    """The first figure a slot's entry states that its epochs do not give:
    its field, and what the epochs give instead; None where they give them
    all."""
    found = given(entry, block_of, method)
    if entry["usable_pairs"] != found.usable:
        return "usable_pairs", f"{found.usable}"
    dearer = found.dearer_over_cheaper
    if dearer is not None and not dearer[0] - ROUNDING * 1.000001 <= entry["dearer_over_cheaper"] <= dearer[2] + \
            ROUNDING * 1.000001:
        return "dearer_over_cheaper", f"{dearer[1]:.6f}"
    if found.choices is None:
        return None
    interval = entry["ratio_interval"]
    checks = [("pairs_in_state", lambda f, c: entry["pairs_in_state"] == f.pairs, lambda f, c: f"{f.pairs}"),
              ("blocks", lambda f, c: entry["blocks"] == f.blocks, lambda f, c: f"{f.blocks}"),
              ("ratio", lambda f, c: near(entry["ratio"], f.ratio, found.slack), lambda f, c: f"{f.ratio:.6f}"),
              ("unsteady", lambda f, c: entry["unsteady"] == c, lambda f, c: shown(c))]
    if interval is not None:
        checks += [("ratio_interval.low", lambda f, c: near(interval["low"], f.low, found.slack),
                    lambda f, c: f"{f.low:.6f}"),
                   ("ratio_interval.high", lambda f, c: near(interval["high"], f.high, found.slack),
                    lambda f, c: f"{f.high:.6f}"),
                   ("ratio_interval.coverage_pct",
                    lambda f, c: abs(interval["coverage_pct"] - round(f.coverage * 100, 2)) <= 1e-9,
                    lambda f, c: f"{f.coverage * 100:.2f}")]
    candidates = list(found.choices)
    for field, holds, instead in checks:
        kept = [(f, c) for f, c in candidates if holds(f, c)]
        if not kept:
            return field, " or ".join(sorted({instead(f, c) for f, c in candidates}))
        candidates = kept
    return None
