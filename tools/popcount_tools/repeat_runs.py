"""repeat-runs' command line: several runs of the benchmark, each report
kept, and what they say together."""

import datetime
import platform
import sys

from typing import List

from . import bench_process, context, folder_summary, report, runs
from .cli import Parser, Progress, core, count, run, say, to_stderr
from .growing_report import TRIALS, trial_words
from .errors import Stopped, ToolError
from .wording import plural

TOOL = "repeat-runs"

DESCRIPTION = """\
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

A run that fails or writes a malformed report stops it all with status 1;
so does Ctrl-C (or SIGTERM, SIGHUP), also while the folder is being
finished. The runs completed by then are kept; a report is saved under its
name only once it is whole. Each run is a process group of its own, ended
with the run, and on Linux what leaves the group (a setsid child) is taken
in and ended with it too: whatever the benchmark starts ends with it.
Elsewhere what leaves the group is out of reach, and the tool says so."""

EPILOG = "example: repeat-runs -n 6 --cpu 2"

DEFAULT_RUNS = 6  # the fewest whose median has an interval of 95 % (96.9 %)


def parser() -> Parser:
    parser = Parser(TOOL, DESCRIPTION, EPILOG)
    parser.add_argument("-n", dest="runs", type=count("runs"), default=DEFAULT_RUNS, metavar="RUNS",
                        help=f"how many runs ({DEFAULT_RUNS} unless given: the fewest whose medians have a "
                             "95 %% interval)")
    parser.add_argument("-d", dest="dir", metavar="DIR",
                        help="where to save them (a new folder named after the date and time unless given); it "
                             "must not already hold runs")
    parser.add_argument("--cpu", type=core, metavar="CPU", help="pin every run to that logical core (Linux only)")
    parser.add_argument("bench", nargs="?", metavar="BENCH",
                        help="the benchmark (unless given, the popcount_bench installed beside the tools, or in "
                             "the source tree the release build's)")
    return parser


def body(argv=None) -> None:
    options = parser().parse_args(argv)
    cpu = None if options.cpu is None else bench_process.check_cpu(options.cpu, platform.system())
    bench = bench_process.check_bench(options.bench or bench_process.default_bench())
    folder = options.dir or runs.new_folder(datetime.datetime.now().strftime("popcount-runs-%Y%m%d-%H%M%S"))
    runs.prepare_folder(folder)
    facts = runs.measure_context(bench, cpu, folder)
    for warning in context.warnings(facts, cpu or 0) + bench_process.reach_warnings():
        say(TOOL, warning)
    say(TOOL, f"{plural(options.runs, 'run', 'runs')} of {bench} into {folder}")
    progress = Progress(options.runs * TRIALS)
    reports: List[report.Report] = []
    kept = lambda: f"{plural(len(reports), 'complete run', 'complete runs')} kept in {folder}"  # noqa: E731
    try:
        for number in range(1, options.runs + 1):
            def show(trials: int, number: int = number) -> None:
                progress.show(f"run {number} of {options.runs}", (number - 1) * TRIALS + trials, trial_words(trials))
            try:
                reports.append(runs.run_into(bench, cpu, folder, number, f"run {number}",
                                             reports[0] if reports else None, show))
            finally:
                progress.clear()
        if not progress.terminal:
            to_stderr(f"run {options.runs} of {options.runs} done\n")
        text, warnings = folder_summary.save(folder, facts, reports)
    except bench_process.RunFailed as error:
        raise ToolError(f"{error}; {kept()}")
    except (KeyboardInterrupt, Stopped):
        raise ToolError(f"stopped; {kept()}")
    for warning in warnings:
        say(TOOL, warning)
    sys.stdout.write(text)


def main(argv=None) -> None:
    run(TOOL, body, argv)
