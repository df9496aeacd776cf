"""How every printer of the tools words and lays out alike, kept apart from
any one printer so that each can use it without importing another: a count
with its noun, and the columns the trial table's names and values take."""

from .trials import ROUTINES, TRIALS


def plural(count: int, one: str, many: str) -> str:
    """A count with its noun: 1 run, 2 runs."""
    return f"{count} {one if count == 1 else many}"


# Columns as wide as their heading or the table's longest entry; a column
# of names has a space to spare.
ROUTINE_COLUMN = max(len("routine"), *(len(routine.name) for routine in ROUTINES)) + 1
VALUE_COLUMN = max(len("value"), *(len(trial.hex) for trial in TRIALS))
TRIAL_COLUMN = max(len("trial"), *(len(trial.name) for trial in TRIALS)) + 1


def routine_and_value(routine: str, value: str) -> str:
    """A trial's first two columns, or their headings."""
    return f"{routine:<{ROUTINE_COLUMN}} {value:<{VALUE_COLUMN}}"
