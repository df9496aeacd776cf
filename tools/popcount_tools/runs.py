"""repeat-runs: several runs of the benchmark, each report kept, and what
they say together."""

import datetime
import functools
import glob
import json
import os
import platform
import shutil
import signal
import subprocess
import sys
import time
from typing import List, Optional

from . import chart, context, gbench, report, stats, summary
from .cli import Parser, fail, say, write_whole

TOOL = "repeat-runs"

USAGE = """\
usage: repeat-runs [-n RUNS] [-d DIR] [--cpu CPU] [BENCH]

Runs the benchmark RUNS times, one run after another, and saves into DIR:

  run-1.txt ...   each run's report, as the program wrote it
  context.json    where the runs ran: date, host, CPU, logical cores, the
                  frequency governor, the load average before the first run,
                  the kernel, the benchmark and the compiler that built it,
                  and the pinned core (null where this system does not say)
  summary.txt     summarize-runs' figures for all the runs, after a short
  summary.json    form of the context; the same figures as JSON
  median.txt      a report whose seconds are each trial's median
  benchmark.json  the runs in Google Benchmark's JSON format, for its
                  compare.py and other tools that read it (cpu_time there
                  repeats real_time: the program measures wall-clock only)
  chart.png       plot-report's chart of all the runs (needs gnuplot)

and prints the summary. While it runs it shows on standard error the run,
the trial and the time left; each report is checked as it lands.

  -n RUNS      how many runs (5 unless given)
  -d DIR       where to save them (a new folder named after the date and
               time unless given); it must not already hold runs
  --cpu CPU    pin every run to that logical core (Linux only)
  BENCH        the benchmark (the release build's popcount_bench unless given)
  -h, --help   this text

A run that fails or writes a malformed report stops it all with status 1;
so does Ctrl-C. The runs completed by then are kept; a report is saved
under its name only once it is whole.

example: repeat-runs -n 5 --cpu 2
"""

TRIALS = len(report.TRIAL_AT)


class Stopped(Exception):
    """A signal asked the runs to stop."""


def stop_on_signal(number, frame):
    raise Stopped()


class Progress:
    """The run, the trial and the time left, on standard error: on a terminal
    one line redrawn as the time left changes, elsewhere a line as each trial
    begins."""

    def __init__(self, runs: int):
        self.runs = runs
        self.started = time.monotonic()
        self.terminal = sys.stderr.isatty()
        self.shown = None
        self.width = 0

    def show(self, label: str, runs_done: int, trials_done: int) -> None:
        done = runs_done * TRIALS + trials_done
        elapsed = time.monotonic() - self.started
        if done > 0:
            left = round(elapsed * (self.runs * TRIALS - done) / done)
            left_words = f"{left // 60} min {left % 60:02d} s left"
        else:
            left_words = "time left not known yet"
        trial = min(trials_done + 1, TRIALS)
        line = f"{label}, trial {trial} of {TRIALS}, {left_words}"
        if self.terminal:
            sys.stderr.write("\r" + line.ljust(self.width))
            self.width = len(line)
        elif (label, trial) != self.shown:
            self.shown = (label, trial)
            sys.stderr.write(line + "\n")
        sys.stderr.flush()

    def clear(self) -> None:
        if self.terminal and self.width:
            sys.stderr.write("\r" + " " * self.width + "\r")
            sys.stderr.flush()
            self.width = 0


def default_bench() -> str:
    tools = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    name = "popcount_bench.exe" if os.name == "nt" else "popcount_bench"
    bench = os.path.join(tools, "..", "build", "release", name)
    if not os.access(bench, os.X_OK):
        fail(TOOL, f"no benchmark at build/release/{name}; build it with:\n"
             "  cmake --preset release && cmake --build --preset release --target popcount_bench")
    return bench


def check_cpu(text: str, system: str, tool: str = TOOL) -> int:
    if not text.isdigit():
        fail(tool, f"--cpu {text}: a core is given by its number")
    # Only Linux lets a program put another on a core of its choosing.
    if system != "Linux":
        fail(tool, f"--cpu {text}: runs can be pinned to a core on Linux only, not on "
             f"{context.platform_name(system)}; run without --cpu")
    cpu, cores = int(text), os.cpu_count()
    if cores is not None and cpu >= cores:
        fail(tool, f"--cpu {cpu}: this machine has cores 0 to {cores - 1}")
    return cpu


def warn_of(facts: dict, core: int, tool: str = TOOL) -> None:
    governor, load = facts["governor"], facts["load_average"]
    if governor and governor != "performance":
        say(tool, f"warning: core {core}'s frequency governor is '{governor}', not 'performance': "
            "figures may wander with the clock")
    if load and load[0] >= 1:
        say(tool, f"warning: the load average is {load[0]:.2f}: other work is running and will show in the figures")


def run_once(command: List[str], cpu: Optional[int], partial: str, show) -> int:
    """One run of the benchmark, its report growing in partial, show(trials)
    called as it grows; its status."""
    pin = None if cpu is None else (lambda: os.sched_setaffinity(0, {cpu}))
    with open(partial, "wb") as out:
        try:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, preexec_fn=pin)
        except (OSError, subprocess.SubprocessError) as error:
            raise RunFailed(f"cannot start {command[0]}{'' if cpu is None else f' on core {cpu}'}: {error}")
    try:
        while process.poll() is None:
            with open(partial, "rb") as growing:
                show(sum(1 for line in growing if line.startswith(b"popcnt")))
            time.sleep(0.2)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    return process.returncode


def status_words(status: int) -> str:
    return f"was stopped by signal {-status}" if status < 0 else f"ended with status {status}"


def context_json(facts: dict) -> str:
    """context.json: a fact a line."""
    return "{\n" + ",\n".join(f"  {json.dumps(key)}: {json.dumps(value)}" for key, value in facts.items()) + "\n}\n"


class RunFailed(Exception):
    """A run that failed or gave no whole report: what it did."""


def prepare_folder(folder: str, tool: str = TOOL) -> None:
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError:
        fail(tool, f"{folder}: cannot make the folder")
    if glob.glob(os.path.join(glob.escape(folder), "run-*.txt")):
        fail(tool, f"{folder}: already holds runs")


def measure_context(bench: str, cpu: Optional[int], folder: str, tool: str = TOOL, warn: bool = True) -> dict:
    """Where the runs run, saved as folder/context.json, with warnings of
    what will show in the figures."""
    facts = context.measure(bench, cpu)
    write_whole(os.path.join(folder, "context.json"), context_json(facts).encode())
    if warn:
        warn_of(facts, cpu or 0, tool)
    return facts


def stop_on_signals() -> None:
    """SIGTERM and SIGHUP stop the runs as Ctrl-C does."""
    for name in ("SIGTERM", "SIGHUP"):
        if hasattr(signal, name):
            signal.signal(getattr(signal, name), stop_on_signal)


def run_into(bench: str, cpu: Optional[int], folder: str, run: int, name: str, first: Optional[report.Report],
             show, tool: str = TOOL) -> report.Report:
    """Run number run of bench, its report saved as folder/run-K.txt once it
    is whole and checked (against the folder's first report, if any)."""
    # The report grows under a name of its own: run-K.txt is never partial.
    partial = os.path.join(folder, f".run-{run}.txt.partial")
    try:
        status = run_once([bench], cpu, partial, show)
        if status != 0:
            raise RunFailed(f"{name}: {bench} {status_words(status)}")
        with open(partial, "rb") as file:
            data = file.read()
        try:
            checked = report.read_report(data, name, first)
        except report.ReportError as error:
            say(tool, str(error))
            raise RunFailed(f"{name} gave no whole report")
        os.replace(partial, os.path.join(folder, f"run-{run}.txt"))
        return checked
    finally:
        if os.path.exists(partial):
            os.unlink(partial)


def finish_folder(folder: str, facts: dict, reports: List[report.Report], tool: str = TOOL) -> str:
    """What the runs say, saved beside them: the median report, the summary
    as text and JSON, the runs in Google Benchmark's format and the chart;
    the summary's text."""
    figures = stats.summarise(reports)
    text = context.words(facts) + "\n" + summary.text(figures)
    write_whole(os.path.join(folder, "median.txt"), summary.median_report(figures, reports))
    write_whole(os.path.join(folder, "summary.txt"), text.encode())
    write_whole(os.path.join(folder, "summary.json"), summary.json_text(figures).encode())
    write_whole(os.path.join(folder, "benchmark.json"), gbench.benchmark_json(reports, facts).encode())
    gnuplot = shutil.which("gnuplot")
    if gnuplot:
        try:
            chart.draw(figures, os.path.join(folder, "chart.png"), gnuplot)
        except chart.ChartError as error:
            fail(tool, f"cannot draw the chart in {folder}: {error}")
    else:
        say(tool, "warning: no chart: " + chart.GNUPLOT_MISSING)
    return text


def check_bench(bench: str, tool: str = TOOL) -> str:
    if not (os.path.isfile(bench) and os.access(bench, os.X_OK)):
        fail(tool, f"{bench}: no such program")
    return os.path.abspath(bench)


def check_count(text: str, option: str, what: str, tool: str = TOOL) -> int:
    if not text.isdigit() or int(text) == 0:
        fail(tool, f"{option} {text}: the number of {what} must be 1 or more")
    return int(text)


def main(argv=None) -> None:
    parser = Parser(TOOL, USAGE)
    parser.add_argument("-n", dest="runs", default="5")
    parser.add_argument("-d", dest="dir")
    parser.add_argument("--cpu")
    parser.add_argument("bench", nargs="*")
    options = parser.parse(argv)
    if len(options.bench) > 1:
        fail(TOOL, "one benchmark at a time (see --help)")
    runs = check_count(options.runs, "-n", "runs")
    cpu = None if options.cpu is None else check_cpu(options.cpu, platform.system())
    bench = check_bench(options.bench[0] if options.bench else default_bench())
    folder = options.dir or datetime.datetime.now().strftime("popcount-runs-%Y%m%d-%H%M%S")
    prepare_folder(folder)
    facts = measure_context(bench, cpu, folder)
    say(TOOL, f"{runs} runs of {bench} into {folder}")

    stop_on_signals()
    progress = Progress(runs)
    reports: List[report.Report] = []
    try:
        for run in range(1, runs + 1):
            show = functools.partial(progress.show, f"run {run} of {runs}", run - 1)
            try:
                reports.append(run_into(bench, cpu, folder, run, f"run {run}", reports[0] if reports else None, show))
            finally:
                progress.clear()
    except RunFailed as error:
        fail(TOOL, f"{error}; {len(reports)} complete run(s) kept in {folder}")
    except (KeyboardInterrupt, Stopped):
        if progress.terminal:
            sys.stderr.write("\n")
        fail(TOOL, f"stopped; {len(reports)} complete run(s) kept in {folder}")
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    if not progress.terminal:
        sys.stderr.write(f"run {runs} of {runs} done\n")
    sys.stdout.write(finish_folder(folder, facts, reports))
