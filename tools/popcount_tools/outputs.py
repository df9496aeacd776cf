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
leads to is written so. But a link in a sticky folder (/tmp) that neither
the runner nor the folder's owner owns is refused, never followed, as the
kernel's protected_symlinks rule has it; and the name the links lead to is
itself opened or replaced without following a link. A failed write leaves
no partial file and says which path and why."""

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
PLANTED = "a link another user made in a sticky folder is not followed"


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
        target = link_target(path)
    except OSError as error:
        raise failure(path, error)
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
            write_straight_through(target, status, data)
            return
    except OSError as error:
        raise failure(path, error)
    write_whole(target, data, path)


def write_straight_through(target: str, found: os.stat_result, data: bytes) -> None:
    """Into the device or FIFO found at target, the name the links lead to,
    itself never followed: a link put there since fails, and anything but
    what was found there is refused."""
    flags = os.O_WRONLY | getattr(os, "O_NOCTTY", 0) | getattr(os, "O_NOFOLLOW", 0)
    with os.fdopen(os.open(target, flags), "wb") as straight:
        opened = os.fstat(straight.fileno())
        if (opened.st_dev, opened.st_ino) != (found.st_dev, found.st_ino):
            raise OSError(errno.EAGAIN, os.strerror(errno.EAGAIN))
        straight.write(data)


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
    folder; one another user planted is not followed."""
    for _ in range(MOST_LINKS):
        if not os.path.islink(path):
            return path
        if planted(path):
            raise OSError(errno.EACCES, PLANTED)
        path = os.path.join(os.path.dirname(path), os.readlink(path))
    raise OSError(errno.ELOOP, os.strerror(errno.ELOOP))


def planted(link: str) -> bool:
    """Whether a link is in a sticky folder, and neither the runner's nor the
    folder's owner's: another user's, made where anyone may make one, which
    the kernel's protected_symlinks rule says is not to be followed."""
    if os.name != "posix":
        return False
    try:
        own = os.lstat(link)
        folder = os.stat(os.path.dirname(link) or ".")
    except OSError:
        return False  # gone meanwhile: what is done next finds out
    return bool(folder.st_mode & stat.S_ISVTX) and own.st_uid not in (os.geteuid(), folder.st_uid)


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
    (mkstemp makes it private). What is at target is looked at, not where
    a link put there since leads."""
    if os.name != "posix":
        return
    try:
        old: Optional[os.stat_result] = os.lstat(target)
    except FileNotFoundError:
        old = None
    if old is None or not stat.S_ISREG(old.st_mode):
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
