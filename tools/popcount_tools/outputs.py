"""Where the tools write: standard output for "-", and files as users of a
command line expect them to be treated.

A new or regular file is written whole or not at all, through a file of its
own beside it that takes the name only once it is whole; a symbolic link
has its target written so, and stays a link; anything else that exists (a
device, a FIFO, /dev/stdout) is written straight through, as a shell's >
would. A failed write leaves no partial file and says which path and why."""

import os
import re
import stat
import sys
import tempfile
from typing import BinaryIO, Optional, Tuple

from .errors import ToolError

STDIO = "-"


def reason(error: OSError) -> str:
    return error.strerror or str(error)


def write_output(path: str, data: bytes) -> None:
    if path == STDIO:
        write_stream(sys.stdout.buffer, data)
        return
    try:
        mode = os.stat(path).st_mode
    except FileNotFoundError:
        mode = None
    except OSError as error:
        raise ToolError(f"{path}: cannot write: {reason(error)}")
    if mode is not None and stat.S_ISDIR(mode):
        raise ToolError(f"{path}: is a folder, not a file")
    target, descriptor = link_target(path)
    try:
        if descriptor is not None:
            # The tool's own descriptor (/dev/stdout): written at its place,
            # before what the tool writes there next.
            with os.fdopen(os.dup(descriptor), "wb") as own:
                own.write(data)
            return
        if mode is not None and not stat.S_ISREG(mode):
            with open(path, "wb") as straight:
                straight.write(data)
            return
    except OSError as error:
        raise ToolError(f"{path}: cannot write: {reason(error)}")
    write_whole(target, data, path)


OWN_DESCRIPTOR = re.compile(r"^/(?:proc/self|proc/\d+|dev)/fd/(\d+)$")


def link_target(path: str) -> Tuple[str, Optional[int]]:
    """The file a path names once its links are followed (the path itself if
    it is none), and, where a link leads to one of this process's own file
    descriptors (/dev/stdout, /proc/self/fd/1), that descriptor."""
    for _ in range(40):
        own = OWN_DESCRIPTOR.match(path)
        if own and (path.startswith(("/dev/", "/proc/self/")) or path.split("/")[2] == str(os.getpid())):
            return path, int(own.group(1))
        if not os.path.islink(path):
            return path, None
        path = os.path.join(os.path.dirname(path), os.readlink(path))
    raise ToolError(f"{path}: too many links")


def write_whole(target: str, data: bytes, name: str = "") -> None:
    """Writes data to target through a file of its own beside it, renamed to
    target once whole, with the mode a new file gets; name is the path as the
    user gave it, for messages."""
    name = name or target
    folder = os.path.dirname(os.path.abspath(target))
    try:
        handle, partial = tempfile.mkstemp(dir=folder, prefix=f".{os.path.basename(target)}.", suffix=".partial")
    except OSError as error:
        raise ToolError(f"{name}: cannot write: {reason(error)}")
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(data)
        # mkstemp makes a private file; the result gets the usual mode.
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(partial, 0o666 & ~umask)
        os.replace(partial, target)
    except OSError as error:
        os.unlink(partial)
        raise ToolError(f"{name}: cannot write: {reason(error)}")
    except BaseException:
        os.unlink(partial)
        raise


def write_stream(stream: BinaryIO, data: bytes) -> None:
    """Writes to standard output; its faults reach the command line's one
    handler of them (a closed pipe ends the tool quietly, as cat ends)."""
    stream.write(data)
    stream.flush()
