"""The setups of the cases every writer of an output file is tested on
(output_cases): each makes its case in a folder, the writer's working
folder, and gives the path to write to; and what a case needs of this
machine (root, a FIFO, a mount, another filesystem), where it is not
here."""

import contextlib
import os
import stat
import subprocess
import tempfile
from typing import Callable, Optional


UMASK = 0o027  # the writers run under it, so that a new file's mode shows it
OLD = b"old\n"


def make(folder: str, name: str, data: bytes = OLD, mode: int = 0o644) -> None:
    path = os.path.join(folder, name)
    with open(path, "wb") as file:
        file.write(data)
    os.chmod(path, mode)


def old_file(mode: int) -> Callable[[str], str]:
    def setup(folder: str) -> str:
        make(folder, "out", mode=mode)
        return "out"
    return setup


OTHER_USER = 1234


def another_users_file(folder: str) -> str:
    make(folder, "out", mode=0o640)
    os.chown(os.path.join(folder, "out"), OTHER_USER, OTHER_USER)
    return "out"


def hard_link(folder: str) -> str:
    make(folder, "out")
    os.link(os.path.join(folder, "out"), os.path.join(folder, "other"))
    return "out"


def link_chain(folder: str) -> str:
    os.symlink("target", os.path.join(folder, "next"))
    os.symlink("next", os.path.join(folder, "link"))
    return "link"


def link_to_old_file(folder: str) -> str:
    make(folder, "target", mode=0o600)
    os.symlink("target", os.path.join(folder, "link"))
    return "link"


def planted_link(folder: str) -> str:
    # Where a writer with a fixed temporary name would write, aimed at a
    # file the runner may write.
    make(folder, "victim")
    os.symlink("victim", os.path.join(folder, ".out.partial"))
    return "out"


def sticky_link(link_owner: int, folder_owner: int, aimed_at: str) -> Callable[[str], str]:
    """A link at the output's name in a folder anyone may write (/tmp's
    mode, 1777), made by link_owner, in a folder folder_owner owns; aimed
    at a file the runner may write, or at none."""
    def setup(folder: str) -> str:
        os.chmod(folder, 0o1777)
        os.chown(folder, folder_owner, folder_owner)
        if aimed_at:
            make(folder, aimed_at)
        os.symlink(aimed_at or "made", os.path.join(folder, "out"))
        os.lchown(os.path.join(folder, "out"), link_owner, link_owner)
        return "out"
    return setup


def planted_folder_link(link_owner: int, folder_owner: int, through: str = "") -> Callable[[str], str]:
    """A link for a folder ("shared/away"), made by link_owner in a folder
    anyone may write that folder_owner owns, aimed at a folder the runner
    may write ("victim"); the path writes into it, through a link of the
    runner's own where through names one."""
    def setup(folder: str) -> str:
        os.mkdir(os.path.join(folder, "victim"))
        shared = os.path.join(folder, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        os.chown(shared, folder_owner, folder_owner)
        os.symlink("../victim", os.path.join(shared, "away"))
        os.lchown(os.path.join(shared, "away"), link_owner, link_owner)
        if through:
            os.symlink("shared/away", os.path.join(folder, through))
        return f"{through or 'shared/away'}/out"
    return setup


def a_folder(folder: str) -> str:
    os.mkdir(os.path.join(folder, "out"))
    return "out"


def link_loop(folder: str) -> str:
    os.symlink("b", os.path.join(folder, "a"))
    os.symlink("a", os.path.join(folder, "b"))
    return "a"


def other_filesystem() -> Optional[str]:
    """A folder on another filesystem than the temporary folder's, for the
    test's own use, or None."""
    here = os.stat(tempfile.gettempdir()).st_dev
    for place in ("/dev/shm", f"/run/user/{os.getuid()}" if hasattr(os, "getuid") else ""):
        if place and os.path.isdir(place) and os.access(place, os.W_OK) and os.stat(place).st_dev != here:
            return place
    return None


def beyond_a_link(folder: str) -> str:
    # sd/../out is the parent of where sd leads, as the kernel reads it, not
    # folder/out as the text would say; there another filesystem.
    away = tempfile.mkdtemp(dir=other_filesystem())
    os.mkdir(os.path.join(away, "sub"))
    os.symlink(os.path.join(away, "sub"), os.path.join(folder, "sd"))
    return "sd/../out"


def mount_tmpfs(folder: str, *options: str) -> str:
    """A small tmpfs of the test's own at folder/m."""
    place = os.path.join(folder, "m")
    os.mkdir(place)
    subprocess.run(["mount", "-t", "tmpfs", "-o", ",".join(("size=64k",) + options), "popcount-test", place],
                   check=True, capture_output=True)
    return place


def full_filesystem(folder: str) -> str:
    place = mount_tmpfs(folder)
    make(place, "out")
    with contextlib.suppress(OSError), open(os.path.join(place, "filler"), "wb") as filler:
        while True:
            filler.write(b"x" * 4096)
            filler.flush()
    return "m/out"


def read_only_filesystem(folder: str) -> str:
    place = mount_tmpfs(folder)
    make(place, "out")
    subprocess.run(["mount", "-o", "remount,ro", place], check=True, capture_output=True)
    return "m/out"


def can_mount() -> bool:
    """Whether this user may mount a tmpfs here (root, and allowed to)."""
    if not (hasattr(os, "geteuid") and os.geteuid() == 0):
        return False
    with tempfile.TemporaryDirectory() as folder:
        try:
            mount_tmpfs(folder)
        except (OSError, subprocess.CalledProcessError):
            return False
        unmount(folder)
        return True


def unmount(folder: str) -> None:
    place = os.path.join(folder, "m")
    if os.path.ismount(place):
        subprocess.run(["umount", place], check=True, capture_output=True)


def device_like(name: str) -> Callable[[str], str]:
    def setup(folder: str) -> str:
        # A device of the test's own, never /dev's: were it replaced, no
        # harm would be done.
        os.mknod(os.path.join(folder, "out"), stat.S_IFCHR | 0o666, os.stat(name).st_rdev)
        return "out"
    return setup


def fifo(folder: str) -> str:
    os.mkfifo(os.path.join(folder, "out"))
    return "out"


def stdout_as(path: str) -> Callable[[str], str]:
    return lambda folder: path


def available(need: str) -> str:
    """Why a case cannot be made here, or ""."""
    if need == "root":
        return "" if hasattr(os, "geteuid") and os.geteuid() == 0 else "changing a file's owner takes root"
    if need == "device":
        return "" if hasattr(os, "geteuid") and os.geteuid() == 0 and os.path.exists("/dev/full") else \
            "making a device takes root"
    if need == "mount":
        return "" if can_mount() else "no leave to mount a filesystem here"
    if need == "fifo":
        return "" if hasattr(os, "mkfifo") else "no FIFOs here"
    if need == "other filesystem":
        return "" if other_filesystem() else "no other filesystem to write to"
    if need.startswith("/"):
        return "" if os.path.exists(need) else f"no {need} here"
    return ""
