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
leads to is written so. The path is walked here name by name, each folder
held open as it is reached, so that what is written lands in the folder
that was looked at: a link in a sticky folder (/tmp) that neither the
runner nor the folder's owner owns is refused wherever it stands in the
path, never followed, as the kernel's protected_symlinks rule has it; and
the name the links lead to is itself opened or replaced without following
a link. A failed write leaves no partial file and says which path and
why."""

import contextlib
import errno
import os
import secrets
import stat
import sys
from typing import BinaryIO, List, NamedTuple, Optional, Tuple

from .errors import ToolError

STDIO = "-"
MOST_LINKS = 40  # as many as Linux follows before ELOOP
NAME_KEPT = 64  # of the target's name in the new file's, leaving room for the rest
NEW_NAMES = 100  # tries at a new file's name, as mkstemp makes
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
    place = found_place(path, follow_last=True)
    try:
        write_at(place, path, data)
    finally:
        close(place)


def write_at(place: "Place", path: str, data: bytes) -> None:
    """Writes data where path leads, place the name its links lead to."""
    try:
        # As the kernel finds it, for what it is: one of the tool's own
        # descriptors (/dev/stdout) is known by that alone.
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
            write_straight_through(place, status, data)
            return
    except OSError as error:
        raise failure(path, error)
    replace_whole(place, data, path)


def write_straight_through(place: "Place", found: os.stat_result, data: bytes) -> None:
    """Into the device or FIFO found at place, the name the links lead to,
    itself never followed: a link put there since fails, and anything but
    what was found there is refused."""
    flags = os.O_WRONLY | getattr(os, "O_NOCTTY", 0) | getattr(os, "O_NOFOLLOW", 0)
    with os.fdopen(os.open(place.name, flags, dir_fd=place.folder), "wb") as straight:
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


class Place(NamedTuple):
    """Where a path leads: the folder it ends in, held open (None where the
    system opens nothing by a folder's descriptor: name is then a path),
    and the name in it, "." where the path ends in a folder."""
    folder: Optional[int]
    name: str


# Every system function a folder's descriptor must serve.
BY_FOLDER = all(call in os.supports_dir_fd for call in (os.open, os.stat, os.readlink, os.mkdir, os.unlink))
# A folder held open to look names up in: with O_PATH (Linux) one that is
# searchable only, elsewhere one that is readable too.
FOLDER_FLAGS = (os.O_RDONLY | getattr(os, "O_DIRECTORY", 0) | getattr(os, "O_PATH", 0) | getattr(os, "O_CLOEXEC", 0)
                | getattr(os, "O_NOFOLLOW", 0))


def found_place(path: str, follow_last: bool, make: bool = False) -> Place:
    """place_of(path), its failure said as the tools say one."""
    try:
        return place_of(path, follow_last, make)
    except OSError as error:
        raise failure(path, error)


def place_of(path: str, follow_last: bool, make: bool = False) -> Place:
    """Where path leads, each of its names looked up in the folder the one
    before led to, as the kernel walks a path: a link's text taken up in
    its place (from the root where it starts with /), ".." the folder
    above the one reached. A link another user planted in a sticky folder
    is refused wherever it stands, and so is the 41st link. The path's
    last name is followed where it is a link only with follow_last; with
    make, every folder of the path is made where it is missing, and the
    path ends in a folder."""
    if not path:
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT))  # as the kernel has it
    if not BY_FOLDER:
        if make:
            os.makedirs(path, exist_ok=True)
        return Place(None, os.path.realpath(path) if follow_last else path)
    names = names_of(path) + (["."] if make else [])
    folder = os.open("/" if path.startswith("/") else ".", FOLDER_FLAGS)
    links = 0
    try:
        while names:
            name = names.pop(0)
            if name in (".", ".."):
                folder = moved(folder, name)
                continue
            try:
                found = os.stat(name, dir_fd=folder, follow_symlinks=False)
            except FileNotFoundError:
                if not names:
                    return Place(folder, name)
                if not make:
                    raise
                with contextlib.suppress(FileExistsError):  # made meanwhile: looked at as it is
                    os.mkdir(name, dir_fd=folder)
                found = os.stat(name, dir_fd=folder, follow_symlinks=False)
            if stat.S_ISLNK(found.st_mode) and (names or follow_last):
                if planted(found, os.fstat(folder)):
                    raise OSError(errno.EACCES, PLANTED)
                links += 1
                if links > MOST_LINKS:
                    raise OSError(errno.ELOOP, os.strerror(errno.ELOOP))
                text = os.readlink(name, dir_fd=folder)
                if text.startswith("/"):
                    folder = moved(folder, "/")
                names = names_of(text) + names
                continue
            if not names:
                return Place(folder, name)
            folder = moved(folder, name)
        return Place(folder, ".")
    except BaseException:
        os.close(folder)
        raise


def names_of(path: str) -> List[str]:
    """A path's names in their order, "." last where it ends in a slash (it
    names a folder)."""
    names = [name for name in path.split("/") if name]
    return names + ["."] if path.endswith("/") and names else names


def moved(folder: int, name: str) -> int:
    """The folder name leads to from folder (which is closed), never by a
    link: a link there now fails, as not a folder."""
    try:
        return os.open(name, FOLDER_FLAGS, dir_fd=None if name == "/" else folder)
    finally:
        os.close(folder)


def close(place: Place) -> None:
    if place.folder is not None:
        os.close(place.folder)


def planted(link: os.stat_result, folder: os.stat_result) -> bool:
    """Whether a link is in a sticky folder, and neither the runner's nor the
    folder's owner's: another user's, made where anyone may make one, which
    the kernel's protected_symlinks rule says is not to be followed."""
    if os.name != "posix":
        return False
    return bool(folder.st_mode & stat.S_ISVTX) and link.st_uid not in (os.geteuid(), folder.st_uid)


def make_folder(path: str) -> None:
    """Makes the folder path and every one above it that is missing, no link
    another user planted followed on the way."""
    close(place_of(path, follow_last=True, make=True))


def write_whole(path: str, data: bytes) -> None:
    """Writes data to path, a file of a folder the tool fills, through a new
    file beside it renamed to it once whole: the name itself is replaced,
    whatever it was; the folders on the way are found as for any output."""
    place = found_place(path, follow_last=False)
    try:
        replace_whole(place, data, path)
    finally:
        close(place)


def replace_whole(place: Place, data: bytes, name: str) -> None:
    """Writes data to place through a new file in its folder, made
    exclusively under a name of its own and renamed to place once whole;
    name is the path as the user gave it, for messages."""
    try:
        handle, partial = new_file(place)
    except OSError as error:
        raise failure(name, error)
    try:
        with os.fdopen(handle, "wb") as file:
            take_mode(file.fileno(), place)
            file.write(data)
            file.flush()
            os.fsync(file.fileno())
        os.replace(partial, place.name, src_dir_fd=place.folder, dst_dir_fd=place.folder)
    except OSError as error:
        discard(place, partial)
        raise failure(name, error)
    except BaseException:
        discard(place, partial)
        raise


def new_file(place: Place) -> Tuple[int, str]:
    """A new file beside place, made exclusively (as mkstemp makes one, 0600,
    never through a link): its descriptor and its name."""
    folder, entry = os.path.split(place.name) if place.folder is None else ("", place.name)
    flags = os.O_RDWR | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_CLOEXEC", 0) | \
        getattr(os, "O_BINARY", 0)
    for _ in range(NEW_NAMES):
        partial = os.path.join(folder, f".{entry[:NAME_KEPT]}.{secrets.token_hex(4)}")
        try:
            return os.open(partial, flags, 0o600, dir_fd=place.folder), partial
        except FileExistsError:
            continue
    raise OSError(errno.EEXIST, "no name left for a new file")


def take_mode(descriptor: int, place: Place) -> None:
    """The new file takes the replaced one's permission bits and, where the
    system allows, its owner and group; replacing none, a new file's mode
    (made private). What is at place is looked at, not where a link put
    there since leads."""
    if os.name != "posix":
        return
    try:
        old: Optional[os.stat_result] = os.stat(place.name, dir_fd=place.folder, follow_symlinks=False)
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


def discard(place: Place, partial: str) -> None:
    with contextlib.suppress(OSError):
        os.unlink(partial, dir_fd=place.folder)


def write_stream(stream: BinaryIO, data: bytes) -> None:
    """Writes to standard output; its faults reach the command line's one
    handler of them (a closed pipe ends the tool quietly, as cat ends)."""
    stream.write(data)
    stream.flush()
