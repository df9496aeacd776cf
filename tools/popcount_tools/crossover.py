"""The crossover, one rule for every tool: from how many set bits on the
tree is cheaper than the bit-clearing routine, on every value with as many
set bits or more. popcount_epochs states its crossover by the same rule
(bench/epochs/figures/estimate.cpp), and a test holds the two to the same answers
(tests/check_crossover.py)."""

from typing import Iterable, Optional, Sequence, Tuple


def crossover_of(cheaper: Sequence[Tuple[int, bool]]) -> Optional[int]:
    """From (set bits, whether the tree is cheaper) per value of a width, in
    the table's order: the fewest set bits from which the tree is cheaper on
    every value with as many or more; None where it is not cheaper even on
    the values with the most."""
    for bits, _ in cheaper:
        if all(tree_cheaper for other, tree_cheaper in cheaper if other >= bits):
            return bits
    return None


def crossover_of_ratios(ratios: Iterable[Tuple[int, float]]) -> Optional[int]:
    """The same from (set bits, b/a) per value: the tree is cheaper where b/a,
    its cost over the bit-clearing routine's, is under 1."""
    return crossover_of([(bits, ratio < 1) for bits, ratio in ratios])
