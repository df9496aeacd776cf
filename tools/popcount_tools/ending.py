"""How a run of popcount_epochs ended, as both its files state it: the
precision asked, the budget and why it stopped, the three checked against
each other and said in words for a page or a summary."""

from typing import Optional

from .schema import Problem, at, shown

FIELDS = ("precision_pct", "max_seconds", "ended_by")
# Why a run stops: every figure's interval within the precision asked, the
# budget spent first, or a fixed length (--time, --rounds) run to its end.
ANSWERED, BUDGET, LENGTH = "answered", "budget", "length"
# What a run of fixed length asks none of, by its field.
ASKED = {"precision_pct": "precision", "max_seconds": "budget"}


def problem(stated: dict, where: str) -> Optional[Problem]:
    """The field of the three that the others contradict, and how, the
    three being in the object at where in the file: they come together,
    and a run of fixed length has neither a precision nor a budget, any
    other both. None where they agree, or where the file has none of them."""
    given = [field for field in FIELDS if field in stated]
    if not given:
        return None
    if len(given) < len(FIELDS):
        return where, f"has {given[0]} but no {next(field for field in FIELDS if field not in stated)}"
    ended = stated["ended_by"]
    for field, what in ASKED.items():
        value = stated[field]
        if ended == LENGTH and value is not None:
            return at(where, field), (f'{shown(value)}, where a run of fixed length (ended_by "length") has no '
                                      f"{what}: null expected")
        if ended != LENGTH and value is None:
            return at(where, field), f"null, where a run that ended_by {shown(ended)} has its {what}: a number " \
                                     "expected"
    return None


def words(ended_by: Optional[str], precision_pct: Optional[float], max_seconds: Optional[float]) -> Optional[str]:
    """How the run ended, in a phrase; None where its file does not say."""
    if ended_by == ANSWERED:
        return f"every figure answered within +-{precision_pct:g} %, inside the budget of {max_seconds:g} s"
    if ended_by == BUDGET:
        return f"the budget of {max_seconds:g} s spent before every figure was within +-{precision_pct:g} %"
    if ended_by == LENGTH:
        return "a fixed length (--time or --rounds)"
    return None
