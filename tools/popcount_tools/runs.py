"""A folder of runs, the run loop of repeat-runs and of compare-runs --run:
made or claimed for these runs alone, where they run saved in it, and each
run's report kept as it lands, once whole and checked. Nothing here prints
or ends the tool: a failure is a ToolError, a signal Stopped."""

import glob
import os
import tempfile
from typing import List, Optional

from . import context, growing_report, outputs, report
from .bench_process import RunFailed, run_once, status_words
from .errors import ToolError

try:
    import fcntl
except ImportError:  # Windows: a folder named with -d is not locked
    fcntl = None  # type: ignore[assignment]


def new_folder(base: str) -> str:
    """A folder made for these runs alone: base, or base-2, base-3 and on
    where another tool took base first (two started in the same second)."""
    for number in range(1, 1000):
        folder = base if number == 1 else f"{base}-{number}"
        try:
            os.mkdir(folder)
            return folder
        except FileExistsError:
            continue
        except OSError as error:
            raise ToolError(f"{folder}: cannot make the folder: {outputs.reason(error)}")
    raise ToolError(f"{base}: taken, and so are {base}-2 to {base}-999")


CLAIMED: List[int] = []  # the folders' descriptors, locked while the tool runs


def prepare_folder(folder: str) -> None:
    """Makes folder where it is not there, and claims it for these runs: it
    must hold none, and no other tool may be running into it."""
    try:
        outputs.make_folder(folder)
    except OSError as error:
        raise ToolError(f"{folder}: cannot make the folder: {outputs.reason(error)}")
    if fcntl is not None:
        handle = os.open(folder, os.O_RDONLY)
        try:
            fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(handle)
            raise ToolError(f"{folder}: another tool is running into this folder")
        CLAIMED.append(handle)
    if glob.glob(os.path.join(glob.escape(folder), "run-*.txt")):
        raise ToolError(f"{folder}: already holds runs")


def measure_context(bench: str, cpu: Optional[int], folder: str) -> dict:
    """Where the runs run, saved as folder/context.json."""
    facts = context.measure(bench, cpu)
    outputs.write_whole(os.path.join(folder, "context.json"), context.json_text(facts).encode())
    return facts


def run_into(bench: str, cpu: Optional[int], folder: str, run: int, name: str, first: Optional[report.Report],
             show: growing_report.Show) -> report.Report:
    """Run number run of bench, its report saved as folder/run-K.txt once it
    is whole and checked (against the folder's first report, if any)."""
    # The report grows in a file of its own, made for this run alone.
    try:
        out = tempfile.NamedTemporaryFile(dir=folder, prefix=f".run-{run}.txt.", suffix=".partial")
    except OSError as error:
        raise ToolError(f"{folder}: cannot write a report there: {outputs.reason(error)}")
    with out:
        status = run_once([bench], cpu, out, show)
        if status is None:
            raise RunFailed(f"{name}: {bench} wrote more than any report ({report.MOST_BYTES:,} bytes), and was "
                            "stopped")
        if status != 0:
            raise RunFailed(f"{name}: {bench} {status_words(status)}")
        out.seek(0)
        data = out.read(report.MOST_BYTES + 1)
    try:
        checked = report.read_report(data, name, first)
    except report.ReportError as error:
        raise RunFailed(f"{error}; {name} gave no whole report")
    outputs.write_whole(os.path.join(folder, f"run-{run}.txt"), data)
    return checked
