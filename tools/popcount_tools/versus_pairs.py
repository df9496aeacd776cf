"""What the epochs of a run of popcount_epochs --versus give, made again as
the program makes it (bench/epochs/figures/estimate.cpp, pairs_over_blocks), so
that a file's stated figures are taken only where its own epochs give
them. Per trial: per block, the median of the ratios of B's epoch to A's
over the rounds in which neither was disturbed (a block of fewer than 5
such pairs gives none); B/A, the median over the blocks, with the order
statistics' interval of that median; unsteady where the pairs are too few,
the blocks with a figure too few, the interval too wide, or where B/A
moves with the machine's speed: each block's pairs split by their cost
(A's epoch times B's) into a cheaper and a dearer half, the dearer half's
B/A over the cheaper's, over the blocks, beyond its interval of 1 and
more than 2 % from it.

The file writes each epoch to 6 decimals, so its epochs give each figure
within bounds: it is made from the epochs at both ends of their rounding
(every step takes medians of ratios, which move with them), and a figure
the file states, to 6 decimals too, must lie within. A decision on the
edge of its bounds takes either answer; the halves are not asked where
the rounding leaves the order of a block's pairs by their cost open."""

import itertools
import math
from typing import Callable, Dict, FrozenSet, List, NamedTuple, Optional, Sequence, Tuple

from .quantiles import Quantile, with_interval

# The method's numbers, as popcount_epochs applies them (bench/epochs/
# estimate.h); its file does not state them.
FEWEST_BLOCK_PAIRS = 5
FEWEST_USABLE_PAIRS = 20
FEWEST_BLOCKS = 5
WIDEST_INTERVAL = 0.05  # on either side of the figure
SPEED_MARGIN = 0.02
CONFIDENCE = 0.95
# How far a figure the file writes may lie from what it stands for: half
# its sixth decimal.
ROUNDING = 0.5e-6

# Why a figure is unsteady, in the file's words.
FEW_PAIRS = "too few usable epochs"
FEW_BLOCKS = "too few blocks with a figure"
BLOCKS_DIFFER = "the blocks differ"
RATIO_MOVES = "the ratio moved with the machine's speed"

# A's epoch and B's, each of at least run_files.LEAST_NS, over ROUNDING (as
# versus.read_versus holds them).
Pair = Tuple[float, float]
Ratio = Callable[[float, float], float]  # B/A of a pair, at one end of its rounding or as written
ENDS: Tuple[Ratio, Ratio, Ratio] = (
    lambda a, b: (b - ROUNDING) / (a + ROUNDING),
    lambda a, b: b / a,
    lambda a, b: (b + ROUNDING) / (a - ROUNDING))


def middle(values: Sequence[float]) -> float:
    """The median of ratios, the two middle ones' geometric mean where their
    count is even."""
    ordered = sorted(values)
    n = len(ordered)
    return ordered[n // 2] if n % 2 else math.sqrt(ordered[n // 2 - 1] * ordered[n // 2])


def quantile_of(figures: Sequence[float], q: float) -> Quantile:
    return with_interval(figures, q, CONFIDENCE)


def usable_pairs(entry: dict, block_of: Sequence[int]) -> Dict[int, List[Pair]]:
    """A slot's pairs of which neither epoch was disturbed, per block in the
    order of the blocks, each in the order of its rounds."""
    epochs, disturbed = entry["epochs"], entry["disturbed"]
    found: Dict[int, List[Pair]] = {}
    for round_, block in enumerate(block_of):
        if not (disturbed["a"][round_] or disturbed["b"][round_]):
            found.setdefault(block, []).append((epochs["a"][round_], epochs["b"][round_]))
    return dict(sorted(found.items()))


class Figure(NamedTuple):
    """B/A over the blocks, with the median of the blocks' figures and its
    interval (all 0 where no block has a figure)."""
    ratio: float
    median: Quantile
    blocks: int


def figure(blocks: Dict[int, List[Pair]], every: Sequence[Pair], ratio: Ratio) -> Figure:
    figures = [middle([ratio(a, b) for a, b in pairs]) for pairs in blocks.values()
               if len(pairs) >= FEWEST_BLOCK_PAIRS]
    if figures:
        return Figure(middle(figures), quantile_of(figures, 0.5), len(figures))
    # No block with a figure: B/A of all the usable pairs together, or of
    # every pair where none is usable.
    usable = [pair for pairs in blocks.values() for pair in pairs] or list(every)
    return Figure(middle([ratio(a, b) for a, b in usable]), Quantile(0.0, 0.0, 0.0, 0.0), 0)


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


def dearer_over_cheaper(blocks: Dict[int, List[Pair]]) -> Optional[List[Ends]]:
    """Per block with a figure, the dearer half's B/A over the cheaper
    half's; None where the halves of some block are open."""
    found = []
    for pairs in blocks.values():
        if len(pairs) < FEWEST_BLOCK_PAIRS:
            continue
        split = halves(pairs)
        if split is None:
            return None
        (cheaper_low, dearer_low), (cheaper, dearer), (cheaper_high, dearer_high) = (
            [middle([ratio(a, b) for a, b in side]) for side in split] for ratio in ENDS)
        found.append((dearer_low / cheaper_high, dearer / cheaper, dearer_high / cheaper_low))
    return found


Maybe = FrozenSet[bool]  # the answers a decision may have, within the rounding
YES, NO, OPEN = frozenset({True}), frozenset({False}), frozenset({True, False})


def over(low: float, high: float, limit_low: float, limit_high: float) -> Maybe:
    """Whether a figure between low and high is over a limit between
    limit_low and limit_high."""
    return YES if low > limit_high else NO if high <= limit_low else OPEN


def under(low: float, high: float, limit: float) -> Maybe:
    return YES if high < limit else NO if low >= limit else OPEN


def either(first: Maybe, second: Maybe) -> Maybe:
    return frozenset(x or y for x, y in itertools.product(first, second))


def both(first: Maybe, second: Maybe) -> Maybe:
    return frozenset(x and y for x, y in itertools.product(first, second))


class Given(NamedTuple):
    """What a slot's epochs give: B/A and the median of the blocks' figures
    at their lower bound, as written and at their upper bound; the pairs
    used; every cause of unsteadiness they allow (None: steady); and the
    dearer half's B/A over the cheaper's, None where the halves are open."""
    figures: Tuple[Figure, Figure, Figure]
    usable: int
    unsteady: FrozenSet[Optional[str]]
    dearer_over_cheaper: Optional[Ends]


def moves(per_block: Sequence[Ends]) -> Maybe:
    """Whether B/A moves with the machine's speed: the dearer halves' B/A
    over the cheaper's, over the blocks, beyond its interval of 1 and more
    than SPEED_MARGIN from 1."""
    low, high = (quantile_of([block[k] for block in per_block], 0.5) for k in (0, 2))
    off_one = either(over(low.low, high.low, 1, 1), under(low.high, high.high, 1))
    far = either(over(low.value, high.value, 1 + SPEED_MARGIN, 1 + SPEED_MARGIN),
                 under(low.value, high.value, 1 - SPEED_MARGIN))
    return both(off_one, far)


def given(entry: dict, block_of: Sequence[int]) -> Given:
    blocks = usable_pairs(entry, block_of)
    every = list(zip(entry["epochs"]["a"], entry["epochs"]["b"]))
    low, written, high = (figure(blocks, every, ratio) for ratio in ENDS)
    usable = sum(len(pairs) for pairs in blocks.values())
    per_block = dearer_over_cheaper(blocks)
    dearer: Optional[Ends] = None
    if per_block is not None:
        dearer = (middle([block[0] for block in per_block]), middle([block[1] for block in per_block]),
                  middle([block[2] for block in per_block])) if per_block else (1.0, 1.0, 1.0)
    if usable < FEWEST_USABLE_PAIRS:
        causes: FrozenSet[Optional[str]] = frozenset({FEW_PAIRS})
    elif written.blocks < FEWEST_BLOCKS:
        causes = frozenset({FEW_BLOCKS})
    else:
        # Wider than WIDEST_INTERVAL on either side of the blocks' median.
        differ = over(low.median.high - high.median.low, high.median.high - low.median.low,
                      2 * WIDEST_INTERVAL * low.median.value, 2 * WIDEST_INTERVAL * high.median.value)
        moving = OPEN if per_block is None else moves(per_block)
        causes = frozenset(BLOCKS_DIFFER if d else RATIO_MOVES if m else None
                           for d, m in itertools.product(differ, moving))
    return Given((low, written, high), usable, causes, dearer)


def within(stated: float, low: float, high: float) -> bool:
    """Whether a figure written to 6 decimals can stand for one between low
    and high."""
    slack = ROUNDING * (1 + 1e-9)
    return low - slack <= stated <= high + slack


def shown(value: Optional[str]) -> str:
    return "null" if value is None else repr(value)


def difference(entry: dict, block_of: Sequence[int]) -> Optional[Tuple[str, str]]:
    """The first figure a slot's entry states that its epochs do not give:
    its field, and what the epochs give instead; None where they give them
    all."""
    found = given(entry, block_of)
    low, written, high = found.figures
    counts = [("usable_pairs", found.usable), ("blocks", written.blocks)]
    for field, count in counts:
        if entry[field] != count:
            return field, f"{count}"
    if not within(entry["ratio"], low.ratio, high.ratio):
        return "ratio", f"{written.ratio:.6f}"
    if entry["unsteady"] not in found.unsteady:
        return "unsteady", " or ".join(sorted(map(shown, found.unsteady)))
    interval = entry["ratio_interval"]
    if interval is not None:
        for end in ("low", "high"):
            if not within(interval[end], getattr(low.median, end), getattr(high.median, end)):
                return f"ratio_interval.{end}", f"{getattr(written.median, end):.6f}"
        if abs(interval["coverage_pct"] - round(written.median.coverage * 100, 2)) > 1e-9:
            return "ratio_interval.coverage_pct", f"{written.median.coverage * 100:.2f}"
    dearer = found.dearer_over_cheaper
    if dearer is not None and not within(entry["dearer_over_cheaper"], dearer[0], dearer[2]):
        return "dearer_over_cheaper", f"{dearer[1]:.6f}"
    return None
