"""Runs of the benchmark, each report kept as it lands, and the folder of
what they say together: the run loop of repeat-runs and of compare-runs
--run. Nothing here prints or ends the tool: a failure is a ToolError, a
signal Stopped, a warning a line returned."""

import glob
import json
import os
import shutil
import subprocess
import tempfile
import time
from typing import IO, Callable, Dict, List, Optional, Tuple

from . import chart, compare, context, gbench, inputs, outputs, report, stats, summary
from .errors import ToolError
from .layout import LAYOUT

try:
    import fcntl
except ImportError:  # Windows: a folder named with -d is not locked
    fcntl = None  # type: ignore[assignment]

TRIALS = len(report.TRIAL_AT)
DEFAULT_RUNS = 6  # the fewest whose median has an interval of 95 % (96.9 %)

Show = Callable[[int], None]  # the trials done so far of the run under way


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


def warnings_of(facts: dict, core: int) -> List[str]:
    """What in the machine's state will show in the figures."""
    warnings = []
    governor, load = facts["governor"], facts["load_average"]
    if governor and governor != "performance":
        warnings.append(f"warning: core {core}'s frequency governor is '{governor}', not 'performance': "
                        "figures may wander with the clock")
    if load and load[0] >= 1:
        warnings.append(f"warning: the load average is {load[0]:.2f}: other work is running and will show in the "
                        "figures")
    return warnings


def run_once(command: List[str], cpu: Optional[int], out: IO[bytes], show: Show) -> Optional[int]:
    """One run of the benchmark, its report growing in out, show(trials)
    called as it grows; its status, or None where it wrote more than any
    report and was stopped."""
    pin = None if cpu is None else (lambda: os.sched_setaffinity(0, {cpu}))
    try:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, preexec_fn=pin)
    except (OSError, subprocess.SubprocessError) as error:
        raise RunFailed(f"cannot start {command[0]}{'' if cpu is None else f' on core {cpu}'}: {error}")

    def too_long() -> bool:
        return os.fstat(out.fileno()).st_size > report.MOST_BYTES

    try:
        while process.poll() is None:
            if too_long():
                return None
            with open(out.name, "rb") as growing:
                show(sum(1 for line in growing if line.startswith(b"popcnt")))
            time.sleep(0.2)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    return None if too_long() else process.returncode


def status_words(status: int) -> str:
    return f"was stopped by signal {-status}" if status < 0 else f"ended with status {status}"


CONTEXT_FORMAT = 1  # of context.json; docs/formats.md defines every field


def context_json(facts: dict) -> str:
    return json.dumps({"format": CONTEXT_FORMAT, **facts}, indent=2) + "\n"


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
        os.makedirs(folder, exist_ok=True)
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
    outputs.write_whole(os.path.join(folder, "context.json"), context_json(facts).encode())
    return facts


def run_into(bench: str, cpu: Optional[int], folder: str, run: int, name: str, first: Optional[report.Report],
             show: Show) -> report.Report:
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


def finish_folder(folder: str, facts: dict, reports: List[report.Report]) -> Tuple[str, List[str]]:
    """What the runs say, saved beside them: the median report, the summary
    as text and JSON, the runs in Google Benchmark's format and the chart;
    the summary's text, and the warnings."""
    figures = stats.summarise(reports)
    text = context.words(facts) + "\n" + summary.text(figures, facts)
    outputs.write_whole(os.path.join(folder, "median.txt"), summary.median_report(figures, reports))
    outputs.write_whole(os.path.join(folder, "summary.txt"), text.encode())
    outputs.write_whole(os.path.join(folder, "summary.json"), summary.json_text(figures).encode())
    outputs.write_whole(os.path.join(folder, "benchmark.json"), gbench.benchmark_json(reports, facts).encode())
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        return text, ["warning: no chart: " + chart.GNUPLOT_MISSING]
    try:
        chart.draw_reports(figures, os.path.join(folder, "chart.png"), gnuplot, facts=facts)
    except chart.ChartError as error:
        raise ToolError(f"cannot draw the chart in {folder}: {error}")
    return text, []


def run_pairs(benches: Dict[str, str], pairs: int, cpu: Optional[int], folder: str,
              show: Callable[[str, int, int], None], done: Callable[[], None]) -> Dict[str, List[report.Report]]:
    """Runs A and B in turn, pair by pair, the order alternating (A B, B A,
    ...), into folder/a and folder/b; show(label, runs done, trials done) as
    they go, done() after each run. Only whole pairs are kept: where a run
    fails or a signal comes, the pair's first run goes too, and the error
    says how many pairs are kept. A and B must print the same table, as the
    first pair shows."""
    reports: Dict[str, List[report.Report]] = {"a": [], "b": []}
    pair = 1
    try:
        for pair in range(1, pairs + 1):
            order = ("a", "b") if pair % 2 else ("b", "a")
            for turn, side in enumerate(order):
                first = reports[side][0] if reports[side] else None
                label = f"pair {pair} of {pairs}, {side.upper()}"

                def shown(trials: int, label: str = label, runs_done: int = 2 * (pair - 1) + turn) -> None:
                    show(label, runs_done, trials)
                try:
                    reports[side].append(run_into(benches[side], cpu, os.path.join(folder, side), pair,
                                                  f"pair {pair}, {side.upper()}", first, shown))
                finally:
                    done()
            if pair == 1:
                # Programs that print different tables cannot be compared:
                # said now, not after every pair.
                try:
                    compare.check_same_table(reports["a"][0], reports["b"][0])
                except ToolError as error:
                    raise RunFailed(str(error))
    except BaseException:
        for side in reports:
            if len(reports[side]) == pair:
                os.unlink(os.path.join(folder, side, f"run-{pair}.txt"))
                reports[side].pop()
        raise
    return reports
