"""popcount_bench's routines, for every module that needs to know a
routine's width or algorithm: the counting routines of the trial table
(trials), in the report's order, on each value the bit-clearing routine
first, then the tree."""

from typing import Dict, Tuple

from .trials import CLEARING, TABLE, TREE, Routine

__all__ = ["CLEARING", "TREE", "Routine", "ROUTINES", "BY_NAME", "WIDTHS", "of_width"]

ROUTINES: Tuple[Routine, ...] = tuple(routine for width in TABLE for routine in width.counting)
BY_NAME: Dict[str, Routine] = {routine.name: routine for routine in ROUTINES}
WIDTHS = tuple(width.width for width in TABLE)


def of_width(width: int) -> Tuple[Routine, Routine]:
    """A width's bit-clearing routine and its tree."""
    clearing, tree = (r for r in ROUTINES if r.width == width)
    return clearing, tree
