"""The benchmark as a child process: which program, on which core, and one
run of it, its report written into a file and watched as it grows. Nothing
here prints or ends the tool: a failure is a ToolError."""

import contextlib
import ctypes
import os
import signal
import subprocess
import sys
from typing import IO, FrozenSet, List, Optional

from . import context, growing_report, inputs
from .errors import ToolError
from .layout import LAYOUT


class RunFailed(ToolError):
    """A run that failed or gave no whole report: what it did."""


def default_bench() -> str:
    """The popcount_bench installed beside the tools, or in the source tree
    the release build's."""
    name = "popcount_bench.exe" if os.name == "nt" else "popcount_bench"
    bench = os.path.join(LAYOUT.programs, name)
    if not os.path.exists(bench):
        if LAYOUT.installed:
            raise ToolError(f"no benchmark at {bench}, where it is installed; name it: repeat-runs BENCH")
        raise ToolError(f"no benchmark at build/release/{name}; build it with: "
                        "cmake --preset release && cmake --build --preset release --target popcount_bench")
    return bench


def check_bench(bench: str) -> str:
    """The benchmark's full path, refused with what is wrong with it."""
    why = inputs.missing(bench, "program")
    if why:
        raise ToolError(why)
    if os.path.isdir(bench):
        raise ToolError(f"{bench}: is a folder, not a program")
    if not os.access(bench, os.X_OK):
        raise ToolError(f"{bench}: not executable (chmod +x, or name the program itself)")
    return os.path.abspath(bench)


def check_cpu(cpu: int, system: str) -> int:
    # Only Linux lets a program put another on a core of its choosing.
    if system != "Linux":
        raise ToolError(f"--cpu {cpu}: runs can be pinned to a core on Linux only, not on "
                        f"{context.platform_name(system)}; run without --cpu")
    cores = os.cpu_count()
    if cores is not None and cpu >= cores:
        raise ToolError(f"--cpu {cpu}: this machine has cores 0 to {cores - 1}")
    return cpu


# The benchmark leads a process group of its own, which is ended with it,
# so that what it started ends too (a script's children, which would
# otherwise write on into the report no one reads). Windows has no groups:
# there the benchmark alone is ended.
GROUPS = hasattr(os, "killpg")


def has_ended(process: subprocess.Popen) -> bool:
    """Whether the benchmark has ended, left unreaped where the system can
    (not macOS before Python 3.13): its number, the group's, is then no
    other process's until its group is ended."""
    if not (GROUPS and hasattr(os, "waitid")):
        return process.poll() is not None
    return os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None


def end(process: subprocess.Popen) -> None:
    """Ends the benchmark and, where it leads a group, all of the group."""
    if GROUPS:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass  # no one left in it, or one that is not ours to end
    elif process.poll() is None:
        process.kill()
    process.wait()


# A process the benchmark started that left its group (setsid) is out of
# reach of the group's end: on Linux the tool takes in every such process
# whose parent ends (a child subreaper) and ends them once the run is over.
# Elsewhere, or without /proc to find them by, nothing takes them in, and
# the tool says so.
PR_SET_CHILD_SUBREAPER = 36  # linux/prctl.h
ESCAPED_WARNING = ("warning: what a benchmark leaves running outside its process group (a setsid child) cannot be "
                   "taken in here (it takes Linux's child subreaper and /proc): such a process is not ended with its "
                   "run")


class Orphans:
    """Whether this process takes in orphaned descendants, and its children
    from before (a script that became this tool with exec may leave its
    own, which are none of the runs')."""
    taking_in: Optional[bool] = None
    children_before: FrozenSet[int] = frozenset()


def take_in_orphans() -> bool:
    """Makes this process the one that takes in every orphan among its
    descendants, where the system allows (Linux); whether it does."""
    if Orphans.taking_in is None:
        Orphans.children_before = frozenset(children())
        Orphans.taking_in = sys.platform.startswith("linux") and os.path.isdir("/proc/self") and subreaper()
    return Orphans.taking_in


def reach_warnings() -> List[str]:
    """What a tool says before its runs of what it cannot end."""
    return [] if take_in_orphans() else [ESCAPED_WARNING]


def subreaper() -> bool:
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        return libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
    except (OSError, AttributeError):
        return False


def children() -> List[int]:
    """This process's children, as Linux's /proc tells them."""
    found: List[int] = []
    try:
        names = os.listdir("/proc")
    except OSError:
        return found
    for name in names:
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as file:
                fields = file.read().rsplit(b")", 1)[1].split()
        except (OSError, IndexError):
            continue  # gone meanwhile
        if len(fields) > 1 and int(fields[1]) == os.getpid():
            found.append(int(name))
    return found


def end_orphans() -> None:
    """Ends every orphan taken in, and each one's own in turn, as they come."""
    while Orphans.taking_in:
        left = [pid for pid in children() if pid not in Orphans.children_before]
        if not left:
            return
        for pid in left:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        for pid in left:
            with contextlib.suppress(ChildProcessError):
                os.waitpid(pid, 0)


def run_once(command: List[str], cpu: Optional[int], out: IO[bytes], show: growing_report.Show) -> Optional[int]:
    """One run of the benchmark, its report growing in out, show(trials)
    called as it grows; its status, or None where it wrote more than any
    report and was stopped. Whatever it started is ended with it, where
    take_in_orphans() is true even what left its group."""
    take_in_orphans()
    pin = None if cpu is None else (lambda: os.sched_setaffinity(0, {cpu}))
    try:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, preexec_fn=pin,
                                   start_new_session=GROUPS)
    except (OSError, subprocess.SubprocessError) as error:
        raise RunFailed(f"cannot start {command[0]}{'' if cpu is None else f' on core {cpu}'}: {error}")
    try:
        within = growing_report.watch(lambda: has_ended(process), out, show)
    finally:
        end(process)
        end_orphans()
    return process.returncode if within else None


def status_words(status: int) -> str:
    return f"was stopped by signal {-status}" if status < 0 else f"ended with status {status}"
