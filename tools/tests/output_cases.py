"""The cases every writer of an output file is tested on, the tools' and
popcount_epochs' alike, as docs/outputs.md describes them: one table, and
check_writer(), which runs a program that writes one output through each
of them. A test of a writer names the program (a Writer) and calls it."""

import contextlib
import json
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import unittest
from typing import Callable, Dict, List, NamedTuple, Optional, Sequence, Tuple

from popcount_tools import report
from popcount_tools.errors import ToolError


class Writer(NamedTuple):
    name: str  # as its messages begin: "summarize-runs"
    command: Callable[[str], List[str]]  # the command line that writes its output to a path
    whole: Callable[[bytes], int]  # the length of a whole output at the start of the bytes, else -1


class Case(NamedTuple):
    name: str
    # Makes the case in a folder (the writer's working folder); the path to
    # write to, and what the folder holds before.
    setup: Callable[[str], str]
    status: int = 0
    message: str = ""  # what the writer says of the path, where it fails
    lands: Optional[str] = None  # the file that gets the whole output
    listing: Optional[Sequence[str]] = None  # the folder's names after, when they are known
    inside: Dict[str, Sequence[str]] = {}  # the names in folders within it after
    mode: Optional[int] = None  # the permission bits of lands
    unchanged: Dict[str, bytes] = {}  # files that keep what they held
    links: Sequence[str] = ()  # names that stay links
    owner: Optional[Tuple[int, int]] = None  # the user and group of lands
    through_stdout: bool = False  # standard output is folder/stdout.txt, and the output lands there
    stdin: str = ""  # the file standard input reads
    needs: str = ""  # "root", "fifo", "device", "mount", "other filesystem": what the case needs here


def whole_report(data: bytes) -> int:
    """The length of a whole report at the start of data, else -1."""
    end = data.find(b"a=0\n") + len(b"a=0\n")
    try:
        report.read_report(data[:end], "output")
    except ToolError:
        return -1
    return end


def whole_json(data: bytes) -> int:
    """The length of a whole JSON document at the start of data, its line's
    end with it, else -1."""
    try:
        end = json.JSONDecoder().raw_decode(data.decode("latin-1"))[1]
    except ValueError:
        return -1
    return end + 1 if data[end:end + 1] == b"\n" else -1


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


NEW_MODE = 0o666 & ~UMASK
STDOUT_SPELLINGS = ["/dev/stdout", "/proc/self/fd/1", "/proc/thread-self/fd/1", "/proc/self/fd//1",
                    "/proc/self/./fd/1", "//proc/self/fd/1", "/dev/fd/../fd/1", "/dev/fd/1"]

CASES = [
    Case("a new file", lambda folder: "out", lands="out", listing=["out"], mode=NEW_MODE),
    Case("a regular file keeps its mode, 0600", old_file(0o600), lands="out", listing=["out"], mode=0o600),
    Case("a regular file keeps its mode, 0755", old_file(0o755), lands="out", listing=["out"], mode=0o755),
    Case("another user's file keeps its owner", another_users_file, lands="out", listing=["out"], mode=0o640,
         owner=(OTHER_USER, OTHER_USER), needs="root"),
    Case("a hard link: the name given gets the output, the other name keeps the old file", hard_link,
         lands="out", listing=["other", "out"], unchanged={"other": OLD}),
    Case("a chain of links to no file: the links stay, the last one's target is made", link_chain,
         lands="target", listing=["link", "next", "target"], links=["link", "next"], mode=NEW_MODE),
    Case("a link to a file: the link stays, the file is replaced keeping its mode", link_to_old_file,
         lands="target", listing=["link", "target"], links=["link"], mode=0o600),
    Case("a link planted at a fixed temporary name is never followed", planted_link, lands="out",
         listing=[".out.partial", "out", "victim"], links=[".out.partial"], unchanged={"victim": OLD}),
    Case("a link another user planted in a sticky folder is not followed", sticky_link(OTHER_USER, 0, "precious"),
         status=1, message="cannot write: a link another user made in a sticky folder is not followed",
         listing=["out", "precious"], links=["out"], unchanged={"precious": OLD}, needs="root"),
    Case("a dangling link another user planted in a sticky folder makes no file", sticky_link(OTHER_USER, 0, ""),
         status=1, message="cannot write: a link another user made in a sticky folder is not followed",
         listing=["out"], links=["out"], needs="root"),
    Case("a link the sticky folder's owner made is followed", sticky_link(OTHER_USER, OTHER_USER, "target"),
         lands="target", listing=["out", "target"], links=["out"], mode=0o644, needs="root"),
    Case("a link of the runner's own (root's) in a sticky folder is followed", sticky_link(0, OTHER_USER, ""),
         lands="made", listing=["made", "out"], links=["out"], mode=NEW_MODE, needs="root"),
    Case("a folder", a_folder, status=1, message="is a folder, not a file", listing=["out"]),
    Case("a folder not there", lambda folder: "missing/out", status=1,
         message="cannot write: No such file or directory", listing=[]),
    Case("a link loop", link_loop, status=1, message="cannot write: Too many levels of symbolic links",
         listing=["a", "b"]),
    Case("a path through a link onto another filesystem and ..", beyond_a_link, listing=["sd"],
         needs="other filesystem"),
    Case("a device is written through and stays one", device_like("/dev/null"), listing=["out"],
         needs="device"),
    Case("a full device fails, and stays a device", device_like("/dev/full"), status=1,
         message="cannot write: No space left on device", listing=["out"], needs="device"),
    Case("a full filesystem fails, and the old file stays", full_filesystem, status=1,
         message="cannot write: No space left on device", listing=["m"], inside={"m": ["filler", "out"]},
         unchanged={"m/out": OLD}, needs="mount"),
    Case("a read-only filesystem fails, and the old file stays", read_only_filesystem, status=1,
         message="cannot write: Read-only file system", listing=["m"], inside={"m": ["out"]},
         unchanged={"m/out": OLD}, needs="mount"),
    Case("a FIFO is written through and stays one", fifo, listing=["out"], needs="fifo"),
    Case("a file open as standard input is replaced, never written through", old_file(0o600), lands="out",
         listing=["out"], mode=0o600, stdin="out"),
    Case("standard output by the name of its file", stdout_as("stdout.txt"), listing=["stdout.txt"],
         through_stdout=True),
] + [Case(f"standard output as {path}", stdout_as(path), listing=["stdout.txt"], through_stdout=True,
          needs=path) for path in STDOUT_SPELLINGS]


# Links for a folder on the way to the output, which the tools' writer
# walks name by name.
FOLDER_LINK_CASES = [
    Case("a link another user planted for a folder in a sticky folder is not followed",
         planted_folder_link(OTHER_USER, 0), status=1,
         message="cannot write: a link another user made in a sticky folder is not followed",
         listing=["shared", "victim"], inside={"victim": []}, links=["shared/away"], needs="root"),
    Case("a planted link reached through a link of the runner's own is not followed",
         planted_folder_link(OTHER_USER, 0, through="mine"), status=1,
         message="cannot write: a link another user made in a sticky folder is not followed",
         listing=["mine", "shared", "victim"], inside={"victim": []}, links=["mine", "shared/away"], needs="root"),
    Case("a link the sticky folder's owner made for a folder is followed", planted_folder_link(OTHER_USER, OTHER_USER),
         lands="victim/out", listing=["shared", "victim"], inside={"victim": ["out"]}, needs="root"),
]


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


def run(writer: Writer, path: str, folder: str, stdout, stdin=subprocess.DEVNULL) -> Tuple[int, bytes]:
    umask = os.umask(UMASK)
    try:
        done = subprocess.run(writer.command(path), cwd=folder, stdin=stdin, stdout=stdout,
                              stderr=subprocess.PIPE, timeout=120)
    finally:
        os.umask(umask)
    return done.returncode, done.stderr


def read(path: str) -> bytes:
    with open(path, "rb") as file:
        return file.read()


def check_case(test: unittest.TestCase, writer: Writer, case: Case, folder: str) -> None:
    path = case.setup(folder)
    before = {name: read(os.path.join(folder, name)) for name in case.unchanged}
    received: List[bytes] = []
    reader = None
    if case.needs == "fifo":
        def drain():
            with open(os.path.join(folder, "out"), "rb") as pipe:
                received.append(pipe.read())
        reader = threading.Thread(target=drain, daemon=True)
        reader.start()
    with contextlib.ExitStack() as stack:
        stdout = stack.enter_context(open(os.path.join(folder, "stdout.txt"), "wb")) if case.through_stdout \
            else subprocess.PIPE
        stdin = stack.enter_context(open(os.path.join(folder, case.stdin), "rb")) if case.stdin \
            else subprocess.DEVNULL
        status, err = run(writer, path, folder, stdout, stdin)
    test.assertEqual(status, case.status, err)
    if case.message:
        test.assertIn(f"{writer.name}: {path}: {case.message}\n".encode(), err)
    if case.lands:
        written = read(os.path.join(folder, case.lands))
        test.assertEqual(writer.whole(written), len(written), "not the whole output")
    if case.mode is not None:
        test.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, case.lands or "")).st_mode), case.mode)
    if case.owner is not None:
        test.assertEqual(os.stat(os.path.join(folder, case.lands or ""))[stat.ST_UID:stat.ST_GID + 1], case.owner)
    for name, data in before.items():
        test.assertEqual(read(os.path.join(folder, name)), data, f"{name} changed")
    for name in case.links:
        test.assertTrue(os.path.islink(os.path.join(folder, name)), f"{name} is no longer a link")
    if case.listing is not None:
        test.assertEqual(sorted(os.listdir(folder)), sorted(case.listing))
    for name, listing in case.inside.items():
        test.assertEqual(sorted(os.listdir(os.path.join(folder, name))), sorted(listing))
    if case.needs == "device":
        test.assertTrue(stat.S_ISCHR(os.stat(os.path.join(folder, "out")).st_mode), "the device was replaced")
    if case.needs == "fifo":
        assert reader is not None
        reader.join(timeout=60)
        test.assertEqual(writer.whole(received[0]), len(received[0]))
        test.assertTrue(stat.S_ISFIFO(os.stat(os.path.join(folder, "out")).st_mode), "the FIFO was replaced")
    if case.needs == "other filesystem":
        away = os.path.dirname(os.path.realpath(os.path.join(folder, "sd")))
        written = read(os.path.join(away, "out"))
        test.assertEqual(writer.whole(written), len(written))
        test.assertEqual(sorted(os.listdir(away)), ["out", "sub"])
    if case.through_stdout:
        # The output where standard output stood, and what the writer
        # prints there after it, neither written over.
        written = read(os.path.join(folder, "stdout.txt"))
        length = writer.whole(written)
        test.assertGreater(length, 0, written[:200])
        test.assertGreater(len(written), length, "nothing of the writer's own after the output")


def check_writer(test: unittest.TestCase, writer: Writer, cases: Sequence[Case] = CASES) -> None:
    """Every case of the table (or of cases), each in a folder of its own."""
    for case in cases:
        with test.subTest(case=case.name):
            why = available(case.needs)
            if why:
                test.skipTest(why)
            with tempfile.TemporaryDirectory() as folder:
                try:
                    check_case(test, writer, case, folder)
                finally:
                    unmount(folder)
                    if os.path.islink(os.path.join(folder, "sd")):
                        shutil.rmtree(os.path.dirname(os.readlink(os.path.join(folder, "sd"))))


def check_at_once(test: unittest.TestCase, writer: Writer, writers: int = 4, tries: int = 3) -> None:
    """Writers onto one path at once: each succeeds, and the file is one
    whole output, with nothing else left."""
    for _ in range(tries):
        with tempfile.TemporaryDirectory() as folder:
            processes = [subprocess.Popen(writer.command("out"), cwd=folder, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                         for _ in range(writers)]
            for process in processes:
                _, err = process.communicate(timeout=120)
                test.assertEqual(process.returncode, 0, err)
            written = read(os.path.join(folder, "out"))
            test.assertEqual(writer.whole(written), len(written))
            test.assertEqual(os.listdir(folder), ["out"])


def check_closed_pipe(test: unittest.TestCase, writer: Writer, spellings: Sequence[str] = ("/dev/stdout",)):
    """Into a pipe whose reader has gone, standard output by another name
    ends the writer as "-" does."""
    def ending(path: str) -> Tuple[int, bytes]:
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            return run(writer, path, tempfile.gettempdir(), write_end)
        finally:
            os.close(write_end)
    expected = ending("-")
    for path in spellings:
        with test.subTest(path=path):
            test.assertEqual(ending(path), expected)
    if hasattr(signal, "SIGPIPE"):
        test.assertEqual(expected[0], -signal.SIGPIPE)
