"""Where the tools read: standard input for "-", and files, each refused
with the reason it cannot be read."""

import os
import sys
from typing import Dict, List, Sequence, Tuple

from .errors import ToolError
from .outputs import STDIO, reason


def check_readable(path: str) -> None:
    """Refuses a path that cannot be read as a file, saying why."""
    if not os.path.lexists(path):
        raise ToolError(f"{path}: no such file")
    if os.path.isdir(path):
        raise ToolError(f"{path}: is a folder, not a report")
    if not os.access(path, os.R_OK):
        raise ToolError(f"{path}: cannot read: permission denied")


def read_inputs(paths: Sequence[str], stdin_name: str = "standard input") -> List[Tuple[bytes, str]]:
    """The bytes and the name of each file, "-" being standard input; the
    same file named twice is refused, for it would count twice."""
    seen: Dict[str, str] = {}
    read = []
    for path in paths:
        if path == STDIO:
            key = STDIO
        else:
            check_readable(path)
            key = os.path.realpath(path)
        if key in seen:
            raise ToolError(f"{path}: named twice (as {seen[key]} too): each report counts once")
        seen[key] = path
        if path == STDIO:
            if sys.stdin is None or sys.stdin.isatty():
                raise ToolError("no report given, and standard input is a terminal: name the reports, or pipe "
                                "one in")
            read.append((sys.stdin.buffer.read(), stdin_name))
            continue
        try:
            with open(path, "rb") as file:
                read.append((file.read(), path))
        except OSError as error:
            raise ToolError(f"{path}: cannot read: {reason(error)}")
    return read
