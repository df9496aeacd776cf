"""Where the tools read: standard input for "-", and files, each refused
with the reason it cannot be read.

Every input is read with a limit that its first bytes decide (a report is a
few kilobytes, a JSON file of runs may be many megabytes): a device that
never ends, or a file of another kind, is refused once past it, never read
whole. A file is known by what it is (its device and inode), not by how it
is named, so that a hard link or /dev/stdin beside - is the same file, and
an output that is one of the inputs is refused before it replaces it."""

import contextlib
import errno
import os
import stat
import sys
from typing import Callable, Dict, Iterator, Optional, Sequence, Tuple

from .errors import ToolError
from .launch import UNUSABLE
from .outputs import STDIO, reason

# The most bytes an input may have, and what it is, from its first bytes
# (or Misplaced, where those say it is another kind of file).
Bound = Callable[[bytes], Tuple[int, str]]
# The files read so far, by their identity: the name each was read by.
Seen = Dict[Tuple[int, int], str]

HEAD = 4096  # the first bytes, which say what a file is


def identity(status: os.stat_result) -> Tuple[int, int]:
    return status.st_dev, status.st_ino


def missing(path: str, what: str = "file") -> Optional[str]:
    """Why a path leads to no file (None where it leads to one): not there,
    a link to nothing, or a loop of links."""
    try:
        os.stat(path)
        return None
    except OSError as error:
        if error.errno == errno.ELOOP:
            return f"{path}: a loop of links, which never reaches a file"
        if os.path.islink(path):
            return f"{path}: a link to {os.readlink(path)}, which is not there"
        if isinstance(error, FileNotFoundError):
            return f"{path}: no such {what}"
        return f"{path}: cannot read: {reason(error)}"


def unreadable(path: str, error: OSError, what: str) -> ToolError:
    """The reason a path could not be opened for reading, in a user's words."""
    if os.path.isdir(path):
        return ToolError(f"{path}: is a folder, not a {what}")
    if isinstance(error, PermissionError):
        return ToolError(f"{path}: cannot read: permission denied")
    return ToolError(missing(path) or f"{path}: cannot read: {reason(error)}")


class Misplaced(Exception):
    """A bound's refusal of an input by its first bytes: what it is instead,
    in words that follow its name."""


def read_bounded(read: Callable[[int], bytes], name: str, bound: Bound) -> bytes:
    head = read(HEAD)
    try:
        most, what = bound(head)
    except Misplaced as error:
        raise ToolError(f"{name}: {error}")
    data = head + (read(most + 1 - len(head)) if len(head) == HEAD else b"")
    if len(data) > most:
        raise ToolError(f"{name}: larger than any {what} ({most:,} bytes at most): not a {what}")
    return data


def stdin_file() -> int:
    """Standard input's descriptor, refused where there is nothing to read."""
    if sys.stdin is None:
        state = UNUSABLE.get(0, "closed")
        raise ToolError(f"standard input is {state}: name the reports, or pipe one in")
    if sys.stdin.isatty():
        raise ToolError("no report given, and standard input is a terminal: name the reports, or pipe one in")
    return sys.stdin.fileno()


def read_inputs(paths: Sequence[str], bound: Bound, stdin_name: str = "standard input", what: str = "report",
                seen: Optional[Seen] = None) -> Iterator[Tuple[bytes, str]]:
    """The bytes and the name of each file as it is read, "-" being standard
    input; the same file named twice (here, or in seen, which this fills)
    is refused, for it would count twice."""
    seen = {} if seen is None else seen
    for path in paths:
        with open_input(path, what, seen, stdin_name) as (read, name):
            data = read_bounded(read, name, bound)
        yield data, name


@contextlib.contextmanager
def open_input(path: str, what: str, seen: Seen,
               stdin_name: str = "standard input") -> Iterator[Tuple[Callable[[int], bytes], str]]:
    """A file opened to be read piece by piece, as read_inputs reads it
    whole: its read(n) and its name, the same file named twice refused; a
    failure to read said with the file's name."""
    if path == STDIO:
        name = stdin_name
        opened = os.fdopen(os.dup(stdin_file()), "rb")
    else:
        name = path
        try:
            opened = open(path, "rb")
        except OSError as error:
            raise unreadable(path, error, what)
    with opened:
        key = identity(os.fstat(opened.fileno()))
        if key in seen:
            also = "" if seen[key] == name else f" (as {seen[key]} too)"
            raise ToolError(f"{name}: named twice{also}: each {what} counts once")
        seen[key] = name

        def read(size: int) -> bytes:
            try:
                return opened.read(size)
            except IsADirectoryError:
                raise ToolError(f"{name}: is a folder, not a {what}")
            except OSError as error:
                raise ToolError(f"{name}: cannot read: {reason(error)}")
        yield read, name


def refuse_overwrite(output: str, seen: Seen) -> None:
    """Refuses an output that is one of the files read, "-" (standard
    output) too where it is one (>> run-1.txt)."""
    try:
        status = os.fstat(1) if output == STDIO else os.stat(output)
    except OSError:
        return  # not there yet, or no standard output at all
    key = identity(status)
    # A device or a FIFO is written through, not replaced.
    if key in seen and stat.S_ISREG(status.st_mode):
        raise ToolError(f"{'standard output' if output == STDIO else output}: is {seen[key]}, which was read: it "
                        "would be replaced")
