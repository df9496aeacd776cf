"""Where the tools write: standard output for "-", and files as users of a
command line expect them to be treated, as docs/outputs.md says for the
tools and popcount_epochs alike.

"-", and any path that is one of the tool's own descriptors open for
writing (by device and inode, however it is spelled), is written through
that descriptor. A folder is refused. Anything else that exists and is not
a regular file (a device, a FIFO) is written straight through, as a shell's
> would. A regular file, or a name not yet taken, is written whole or not at
all: into a new file beside it, made exclusively under a name of its own,
which takes the name once whole, with the replaced file's permission bits
(and owner, where the system allows); a link stays a link and the file it
leads to is written so. A failed write leaves no partial file and says
which path and why."""

import contextlib
import errno
import os
import stat
import sys
import tempfile
from typing import BinaryIO, Optional

from .errors import ToolError

STDIO = "-"
MOST_LINKS = 40  # as many as Linux follows before ELOOP
NAME_KEPT = 64  # of the target's name in the new file's, leaving room for the rest


def reason(error: OSError) -> str:
    return error.strerror or str(error)


def failure(name: str, error: OSError) -> ToolError:
    """What went wrong writing name, as the user reads it."""
    if error.errno == errno.EISDIR:
        return ToolError(f"{name}: is a folder, not a file")
    return ToolError(f"{name}: cannot write: {reason(error)}")


def write_output(path: str, data: bytes) -> None:
    if path == STDIO:
        write_stream(sys.stdout.buffer, data)
        return
    try:
        status: Optional[os.stat_result] = os.stat(path)
    except FileNotFoundError:
        status = None
    except OSError as error:
        raise failure(path, error)
    descriptor = None if status is None else own_descriptor(status)
    if descriptor == 1:
        # Standard output under another name: written as "-" is, a closed
        # pipe ending the tool as quietly.
        sys.stdout.flush()
        write_stream(sys.stdout.buffer, data)
        return
    if status is not None and stat.S_ISDIR(status.st_mode):
        raise ToolError(f"{path}: is a folder, not a file")
    try:
        if descriptor is not None:
            with os.fdopen(os.dup(descriptor), "wb") as own:
                own.write(data)
            return
        if status is not None and not stat.S_ISREG(status.st_mode):
            with os.fdopen(os.open(path, os.O_WRONLY | getattr(os, "O_NOCTTY", 0)), "wb") as straight:
                straight.write(data)
            return
        target = link_target(path)
    except OSError as error:
        raise failure(path, error)
    write_whole(target, data, path)


def own_descriptor(file: os.stat_result) -> Optional[int]:
    """The lowest of this process's descriptors open for writing on file,
    else None. One open for reading only (a report being read) is none to
    write through: that file is replaced as any other."""
    if os.name != "posix":
        return None
    import fcntl
    try:
        descriptors = sorted(int(name) for name in os.listdir("/dev/fd") if name.isascii() and name.isdigit())
    except OSError:
        descriptors = [0, 1, 2]
    for descriptor in descriptors:
        try:
            opened = os.fstat(descriptor)
            flags = fcntl.fcntl(descriptor, fcntl.F_GETFL)
        except OSError:
            continue
        if (opened.st_dev, opened.st_ino) == (file.st_dev, file.st_ino) and flags & os.O_ACCMODE != os.O_RDONLY:
            return descriptor
    return None


def link_target(path: str) -> str:
    """The file a chain of links leads to, path itself where it is no link;
    each link's target read, as the kernel reads it, from the link's own
    folder."""
    for _ in range(MOST_LINKS):
        if not os.path.islink(path):
            return path
        path = os.path.join(os.path.dirname(path), os.readlink(path))
    raise OSError(errno.ELOOP, os.strerror(errno.ELOOP))


def write_whole(target: str, data: bytes, name: str = "") -> None:
    """Writes data to target through a new file beside it, made exclusively
    and renamed to target once whole; name is the path as the user gave it,
    for messages. The folder is the one the kernel finds (sd/.. is the
    parent of where the link sd leads), never one worked out from the
    text."""
    name = name or target
    folder = os.path.realpath(os.path.dirname(target) or ".")
    final = os.path.join(folder, os.path.basename(target))
    try:
        handle, partial = tempfile.mkstemp(dir=folder, prefix=f".{os.path.basename(target)[:NAME_KEPT]}.")
    except OSError as error:
        raise failure(name, error)
    try:
        with os.fdopen(handle, "wb") as file:
            take_mode(file.fileno(), final)
            file.write(data)
            file.flush()
            os.fsync(file.fileno())
        os.replace(partial, final)
    except OSError as error:
        discard(partial)
        raise failure(name, error)
    except BaseException:
        discard(partial)
        raise


def take_mode(descriptor: int, target: str) -> None:
    """The new file takes the replaced one's permission bits and, where the
    system allows, its owner and group; replacing none, a new file's mode
    (mkstemp makes it private)."""
    if os.name != "posix":
        return
    try:
        old = os.stat(target)
    except FileNotFoundError:
        umask = os.umask(0)
        os.umask(umask)
        os.fchmod(descriptor, 0o666 & ~umask)
        return
    for owner, group in ((old.st_uid, old.st_gid), (-1, old.st_gid)):
        try:
            os.fchown(descriptor, owner, group)
            break
        except PermissionError:
            continue  # only root may give a file away: another's becomes the runner's
    os.fchmod(descriptor, stat.S_IMODE(old.st_mode) & 0o777)


def discard(partial: str) -> None:
    with contextlib.suppress(OSError):
        os.unlink(partial)


def write_stream(stream: BinaryIO, data: bytes) -> None:
    """Writes to standard output; its faults reach the command line's one
    handler of them (a closed pipe ends the tool quietly, as cat ends)."""
    stream.write(data)
    stream.flush()
