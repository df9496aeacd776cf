"""A report as the benchmark writes it, watched while it grows: its trials
counted for the progress shown, and a benchmark that writes more than any
report has stopped before it fills the disk."""

import os
import time
from typing import IO, Callable

from . import report
from .trials import ROUTINES

TRIALS = len(report.TRIAL_AT)  # a whole report's
POLL_SECONDS = 0.2
# A trial line, as far as the progress needs to know it.
TRIAL_STARTS = tuple(f"{routine.name}:".encode() for routine in ROUTINES)

Show = Callable[[int], None]  # the trials done so far of the run under way


def trial_words(done: int) -> str:
    """The trial under way, as the progress line names it."""
    return f"trial {min(done + 1, TRIALS)} of {TRIALS}"


def too_long(out: IO[bytes]) -> bool:
    return os.fstat(out.fileno()).st_size > report.MOST_BYTES


def trials_done(path: str) -> int:
    with open(path, "rb") as growing:
        return sum(1 for line in growing if line.startswith(TRIAL_STARTS))


def watch(ended: Callable[[], bool], out: IO[bytes], show: Show) -> bool:
    """Waits for the benchmark to end (ended() true), show(trials done)
    called as its report grows in out; False as soon as the report is
    larger than any (the benchmark left running, for the caller to stop),
    else True once it has ended."""
    while not ended():
        if too_long(out):
            return False
        show(trials_done(out.name))
        time.sleep(POLL_SECONDS)
    return not too_long(out)
