"""How a tool starts, from its script in tools/ (after launch.sh, where
the script is started as a shell script): its standard streams made safe
to use before anything else runs, and a Ctrl-C while it imports answered
as one during its work.

A standard stream that is closed (>&-), or a folder (< /, which the
script's shell part replaces with the null device before Python starts,
as Python cannot start on it), is opened on the null device, so that no
file the tool opens later takes its number and is written by what writes
there (a run's stderr). Standard input is then no input, standard output
refuses every write with its reason, and standard error takes the messages
nowhere: there is no place left to say them."""

import importlib
import os
import signal
import sys
from typing import Dict

from .errors import Stopped

# The streams (0, 1, 2) launch.sh found to be folders.
FOLDERS = "POPCOUNT_TOOLS_FOLDERS"
# Set where launch.sh held Ctrl-C (ignored it) for the tool to take.
TAKE_INT = "POPCOUNT_TOOLS_TAKE_INT"

# The standard streams that cannot be used, by number: why ("closed", "a
# folder").
UNUSABLE: Dict[int, str] = {}


def is_open(fd: int) -> bool:
    try:
        os.fstat(fd)
    except OSError:
        return False
    return True


def guard_streams() -> None:
    folders = os.environ.pop(FOLDERS, "")
    for fd in (0, 1, 2):
        folder = str(fd) in folders
        if not folder and is_open(fd):
            continue
        UNUSABLE[fd] = "a folder" if folder else "closed"
        # Standard output read-only: every write fails, and says so.
        null = os.open(os.devnull, os.O_WRONLY if fd == 2 else os.O_RDONLY)
        if null != fd:
            os.dup2(null, fd)
            os.close(null)
    if 0 in UNUSABLE:
        sys.stdin = None  # type: ignore[assignment]
    if 1 in UNUSABLE:
        sys.stdout = open(1, "w", encoding="utf-8", closefd=False)
    if 2 in UNUSABLE:
        sys.stderr = open(2, "w", encoding="utf-8", closefd=False)


def start(tool: str) -> None:
    """Runs tools/TOOL, whose command line is the module named after it
    (run-spread's popcount_tools.run_spread)."""
    guard_streams()
    try:
        held = []
        if os.environ.pop(TAKE_INT, None):
            # Kept, not raised, while the tool's modules import: raised in
            # the import machinery's own callbacks, it would be "Exception
            # ignored" on standard error, and the tool would run on.
            signal.signal(signal.SIGINT, lambda number, frame: held.append(number))
        module = importlib.import_module(f"popcount_tools.{tool.replace('-', '_')}")
        if signal.getsignal(signal.SIGINT) is not signal.SIG_IGN:
            signal.signal(signal.SIGINT, signal.default_int_handler)
        if held:
            raise KeyboardInterrupt
        module.main()
    except (KeyboardInterrupt, Stopped):
        # A signal before the tool's own handling is in place (while it
        # imports, on the way into it): said as that handling would say it.
        raise SystemExit(f"{tool}: stopped")
