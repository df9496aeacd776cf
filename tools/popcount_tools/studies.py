"""The studies of popcount_epochs' figures (tools/benchmarks/): runs of the
program pinned to one core, each run's JSON kept under a name of its own
once it is whole, the machine's load beside it, and busy loops that make the
conditions a shared machine puts a run under. Nothing here prints or ends
the tool: a failure is a ToolError, a signal Stopped."""

import collections
import contextlib
import glob
import json
import os
import statistics
import subprocess
import sys
from typing import Callable, Dict, Iterator, List, NamedTuple, Optional, Sequence, Tuple, TypeVar

from . import inputs, outputs, run_files
from .bench_process import status_words
from .errors import ToolError
from .estimators import spread_pct
from .run_files import Interval, Run
from .trials import PAIRS, TRIALS, WIDTHS
from .wording import TRIAL_COLUMN

Show = Callable[[float], None]  # the fraction of the run done so far


def load_average() -> Optional[float]:
    try:
        return os.getloadavg()[0]
    except (AttributeError, OSError):
        return None


def run_epochs(program: str, arguments: Sequence[str], cpu: int, json_path: str, show: Show) -> Run:
    """One run of popcount_epochs on core cpu, its JSON saved as json_path
    once the run has ended well and the file reads as a run."""
    return run_program(program, arguments, cpu, json_path, show, run_files.read_run)


Read = TypeVar("Read")


def run_program(program: str, arguments: Sequence[str], cpu: int, json_path: str, show: Show,
                read: Callable[[bytes, str], Read]) -> Read:
    """One run of popcount_epochs as run_epochs makes it, its JSON read as
    read reads it (popcount_epochs --versus has a format of its own)."""
    partial = os.path.join(os.path.dirname(json_path) or ".", "." + os.path.basename(json_path) + ".partial")
    command = [program, *arguments, "--json", partial]
    try:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, preexec_fn=lambda: os.sched_setaffinity(0, {cpu}))
    except (OSError, subprocess.SubprocessError) as error:
        raise ToolError(f"cannot start {program} on core {cpu}: {error}")
    try:
        assert process.stderr is not None
        errors = []
        for line in process.stderr:
            text = line.decode(errors="replace").strip()
            if "% done" in text:
                show(float(text.split("% done")[0].rsplit(" ", 2)[-2]) / 100)
            else:
                errors.append(text)
        status = process.wait()
        if status != 0:
            raise ToolError(f"{program} {status_words(status)}" + (f": {errors[-1]}" if errors else ""))
        with open(partial, "rb") as file:
            data = file.read()
        found = read(data, json_path)
        os.replace(partial, json_path)
        return found
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        if os.path.exists(partial):
            os.unlink(partial)


class BusyLoops:
    """Processes that keep cores busy, at the lowest priority, for as long
    as the block runs: with cores, each pinned to its core."""

    def __init__(self, cores: Sequence[int], nice: int = 19):
        self.cores = list(cores)
        self.nice = nice
        self.processes: List[subprocess.Popen] = []

    def __enter__(self) -> "BusyLoops":
        for core in self.cores:
            def pin(core: int = core) -> None:
                os.sched_setaffinity(0, {core})
                os.nice(self.nice)
            self.processes.append(subprocess.Popen([sys.executable, "-c", "while True: pass"],
                                                   stdin=subprocess.DEVNULL, preexec_fn=pin))
        return self

    def __exit__(self, *exception) -> None:
        for process in self.processes:
            process.kill()
        for process in self.processes:
            process.wait()
        self.processes.clear()


def built_epochs(given: Optional[str], preset: str, root: str) -> str:
    """The popcount_epochs given, else the one the preset builds under root;
    one that is not there is named, with how to build it."""
    path = given or os.path.join(root, "build", preset, "popcount_epochs")
    if not os.path.exists(path):
        raise ToolError(f"no popcount_epochs at {path}; build it with:\n"
                        f"  cmake --preset {preset} && cmake --build --preset {preset} --target popcount_epochs")
    return os.path.abspath(path)


def prepare(folder: str) -> None:
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as error:
        raise ToolError(f"{folder}: cannot make the folder: {outputs.reason(error)}")


# The conditions of the coverage study.
CONDITIONS = ("as-is", "same-core", "other-cores")


@contextlib.contextmanager
def condition(name: str, cpu: int) -> Iterator[None]:
    """The machine under a condition of the study while the block runs."""
    if name == "same-core":
        loops = BusyLoops([cpu], nice=0)
    elif name == "other-cores":
        loops = BusyLoops([k for k in sorted(os.sched_getaffinity(0) | {cpu}) if k != cpu])
    else:
        loops = BusyLoops([])
    with loops:
        yield


def cpu_times() -> Dict[int, Tuple[int, int]]:
    """Per core, its (busy, all) ticks so far, from /proc/stat; {} elsewhere."""
    try:
        with open("/proc/stat") as file:
            lines = file.read().splitlines()
    except OSError:
        return {}
    times = {}
    for line in lines:
        fields = line.split()
        if fields and fields[0].startswith("cpu") and fields[0][3:].isdigit():
            ticks = [int(f) for f in fields[1:]]
            idle = ticks[3] + (ticks[4] if len(ticks) > 4 else 0)
            times[int(fields[0][3:])] = (sum(ticks) - idle, sum(ticks))
    return times


def machine_state(cpu: int) -> dict:
    return {"load_average": load_average(), "cpu_times": cpu_times(), "cpu": cpu}


def machine_change(before: dict, after: dict) -> dict:
    """What the machine did between two states: the load average before, and
    how busy the other cores were meanwhile, as a share of their time."""
    busy = [after["cpu_times"][k][0] - before["cpu_times"][k][0] for k in after["cpu_times"]
            if k != after["cpu"] and k in before["cpu_times"]]
    total = [after["cpu_times"][k][1] - before["cpu_times"][k][1] for k in after["cpu_times"]
             if k != after["cpu"] and k in before["cpu_times"]]
    return {"load_average": before["load_average"],
            "other_cores_busy_pct": 100 * sum(busy) / sum(total) if busy and sum(total) > 0 else None}


def read_study(folder: str, conditions: Sequence[str]) -> Tuple[Dict[str, List[Run]], Dict[str, List[dict]]]:
    """The runs a study's folder holds, per condition in their order, and
    what the machine did."""
    runs = {}
    for name in conditions:
        paths = glob.glob(os.path.join(glob.escape(os.path.join(folder, name)), "run-*.json"))
        numbered = sorted(paths, key=lambda path: int(os.path.basename(path)[4:-5]))
        if not numbered:
            raise ToolError(f"{os.path.join(folder, name)}: no runs")
        runs[name] = [run_files.read_run(data, path)
                      for data, path in inputs.read_inputs(numbered, run_files.bound, what="run")]
    try:
        with open(os.path.join(folder, "machine.json")) as file:
            machine = json.load(file)
    except (OSError, ValueError):
        machine = {}
    return runs, machine


class Held(NamedTuple):
    """How a figure's intervals fared over the runs of a condition."""
    held: int  # runs whose interval holds the median of the other runs' estimates
    counted: int  # runs with an interval
    unsteady: int  # runs that called the figure unsteady
    stated_pct: Optional[float]  # the least coverage the runs stated


def held(figures: Sequence[Tuple[float, Optional[Interval]]], steady_only: bool = False) -> Held:
    """Each run's estimate and interval (None: unsteady) against the median
    of the other runs' estimates (steady_only: of those with an interval;
    a run with no such other is not counted)."""
    count = unsteady = 0
    holding = 0
    stated = []
    for k, (_, interval) in enumerate(figures):
        if interval is None:
            unsteady += 1
            continue
        others = [value for j, (value, other) in enumerate(figures) if j != k and (other or not steady_only)]
        if not others:
            continue
        count += 1
        stated.append(interval.coverage_pct)
        holding += interval.low <= statistics.median(others) <= interval.high
    return Held(holding, count, unsteady, min(stated) if stated else None)


def crossover_record(runs: Sequence[Run], width: int) -> Tuple[Optional[int], int, int]:
    """The majority's crossover over the runs, in how many runs it was
    called sure, and in how many of those it differed from the majority."""
    found = [run.crossovers.get(width, (None, False)) for run in runs]
    majority = collections.Counter(bits for bits, _ in found).most_common(1)[0][0]
    sure = [bits for bits, is_sure in found if is_sure]
    return majority, len(sure), sum(1 for bits in sure if bits != majority)


def figures_of(runs: Sequence[Run], ratio: bool, name: str) -> List[Tuple[float, Optional[Interval]]]:
    if ratio:
        return [(run.ratios[name], run.ratio_intervals.get(name)) for run in runs]
    return [(run.estimates[name], run.intervals.get(name)) for run in runs]


class Row(NamedTuple):
    """A figure over a condition's runs."""
    label: str
    against_all: Held  # against the median of every other run's estimate
    against_steady: Held  # against the other steady runs'
    spread: float


def summary_of(name: str, rows: Sequence[Row], run_count: int) -> str:
    def held_words(of: Callable[[Row], Held], against: str) -> str:
        shares = [(of(r).held / of(r).counted * 100, r.label) for r in rows if of(r).counted]
        if not shares:
            return f"no interval to hold {against}"
        stated = [of(r).stated_pct or 0.0 for r in rows if of(r).stated_pct is not None]
        counted = sum(of(r).counted for r in rows)
        held = sum(of(r).held for r in rows)
        return (f"{held} of {counted} intervals held {against} ({held / counted * 100:.0f} %; per figure median "
                f"{statistics.median(s for s, _ in shares):.0f} %, worst {min(shares)[0]:.0f} %, "
                f"{min(shares)[1]}), stated at least {min(stated):.1f} %")
    unsteady = [r.against_all.unsteady for r in rows]
    spreads = [r.spread for r in rows]
    return (f"  {name}: {held_words(lambda r: r.against_all, 'the median of every other run')}\n"
            f"    {held_words(lambda r: r.against_steady, 'the median of the other steady runs')}\n"
            f"    unsteady {sum(unsteady)} times in {len(rows) * run_count} ({sum(1 for u in unsteady if u)} figures); "
            f"estimates spread +-{statistics.median(spreads):.2f} % (median), +-{max(spreads):.2f} % worst\n")


def coverage_text(runs: Dict[str, List[Run]], machine: Dict[str, List[dict]]) -> str:
    out = ["per figure: runs whose interval held the median of every other run's estimate, of the runs with an "
           "interval; then the same against the median of the other runs that gave an interval; u: runs that "
           "called the figure unsteady\n"]
    tables: Dict[str, Dict[str, Tuple[Held, Held]]] = {}
    for name, condition_runs in runs.items():
        states = machine.get(name, [])
        loads = [s["load_average"] for s in states if s.get("load_average") is not None]
        busy = [s["other_cores_busy_pct"] for s in states if s.get("other_cores_busy_pct") is not None]
        load_words = (f"; load average {statistics.median(loads):.1f} ({min(loads):.1f}-{max(loads):.1f}) before a "
                      f"run" if loads else "")
        busy_words = (f", other cores {statistics.median(busy):.0f} % ({min(busy):.0f}-{max(busy):.0f} %) busy "
                      "during it" if busy else "")
        out.append(f"\n{name}: {len(condition_runs)} runs{load_words}{busy_words}\n")
        rows = []
        for trial in TRIALS:
            figures = figures_of(condition_runs, False, trial.name)
            rows.append(Row(trial.name, held(figures), held(figures, True), spread_pct([v for v, _ in figures])))
        out.append(summary_of("ns per call", rows, len(condition_runs)))
        ratio_rows = []
        for pair in PAIRS:
            figures = figures_of(condition_runs, True, pair.clearing.name)
            ratio_rows.append(Row(pair.hex, held(figures), held(figures, True), spread_pct([v for v, _ in figures])))
        out.append(summary_of("b/a", ratio_rows, len(condition_runs)))
        for width in WIDTHS:
            majority, sure, against = crossover_record(condition_runs, width)
            out.append(f"  crossover {width}-bit: {majority if majority is not None else 'none'} in most runs; "
                       f"called sure in {sure} of {len(condition_runs)}, {against} of them against the majority\n")
        tables[name] = {r.label: (r.against_all, r.against_steady) for r in rows + ratio_rows}
    out.append(f"\n{'figure':<{TRIAL_COLUMN}}" + "".join(f" {name:>20}" for name in runs) + "\n")
    for label in [trial.name for trial in TRIALS] + [pair.hex for pair in PAIRS]:
        cells = []
        for name in runs:
            h, steady = tables[name][label]
            cell = f"{h.held}/{h.counted} {steady.held}/{steady.counted}" + (f" u{h.unsteady}" if h.unsteady else "")
            cells.append(f" {cell:>20}")
        shown = label if "/" in label else f"b/a {label}"
        out.append(f"{shown:<{TRIAL_COLUMN}}" + "".join(cells) + "\n")
    return "".join(out)
