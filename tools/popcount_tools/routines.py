"""The one table of popcount_bench's routines, for every module that needs
to know a routine's width or algorithm: in the report's order, on each value
the bit-clearing routine first, then the tree."""

from typing import Dict, NamedTuple, Tuple

CLEARING = "clearing lowest bit"
TREE = "pairwise-sum tree"


class Routine(NamedTuple):
    name: str  # as the report labels it
    width: int
    algorithm: str  # CLEARING or TREE

    @property
    def clearing(self) -> bool:
        return self.algorithm == CLEARING


ROUTINES: Tuple[Routine, ...] = (
    Routine("popcnt_a", 32, CLEARING), Routine("popcnt_b", 32, TREE),
    Routine("popcnt64_a", 64, CLEARING), Routine("popcnt64_b", 64, TREE),
)
BY_NAME: Dict[str, Routine] = {routine.name: routine for routine in ROUTINES}
WIDTHS = (32, 64)


def of_width(width: int) -> Tuple[Routine, Routine]:
    """A width's bit-clearing routine and its tree."""
    clearing, tree = (r for r in ROUTINES if r.width == width)
    return clearing, tree
