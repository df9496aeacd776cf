#!/usr/bin/env python3
"""How far popcount_epochs' figures move with where the linker puts its
code: the program built several times from one checkout, each build with
other code linked in front of its own (POPCOUNT_CODE_IN_FRONT lines of 64
bytes, so that every function moves by as much and keeps its alignment),
the builds run in turn on one core, the order rotating from round to round.
Per trial it prints each layout's figure (the median of its runs' stated
estimates) and how far they lie apart, (max - min) / min; the same for x
call (each trial over its width's floor, which takes out the machine's speed
of the moment) and for b/a.

The runs' JSON files stay in FOLDER/lines-N/run-K.json, and the table goes
to standard output and to FOLDER/layouts.txt."""

import argparse
import os
import statistics
import subprocess
import sys
from typing import Dict, List

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from popcount_tools import outputs, studies, trials  # noqa: E402
from popcount_tools.run_files import Run  # noqa: E402
from popcount_tools.wording import TRIAL_COLUMN  # noqa: E402
from popcount_tools import cli  # noqa: E402
from popcount_tools.cli import Parser, Progress, core, count  # noqa: E402
from popcount_tools.errors import ToolError  # noqa: E402

TOOL = "layout_study.py"
FLOORS = {width.width: trials.Trial(width.call_alone, 0).name for width in trials.TABLE}


def lines_list(text: str) -> List[int]:
    try:
        lines = [int(word) for word in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text}: the layouts are lines of 64 bytes, as 1,13,25")
    if any(n < 0 or n > 1024 for n in lines) or len(set(lines)) != len(lines) or len(lines) < 2:
        raise argparse.ArgumentTypeError(f"{text}: two layouts or more, each 0 to 1024 lines, none twice")
    return lines


def parser() -> Parser:
    parser = Parser(TOOL, __doc__ or "", "example: layout_study.py --cpu 7 -o layouts")
    parser.add_argument("-o", dest="folder", required=True, metavar="FOLDER",
                        help="where the builds' runs are kept")
    parser.add_argument("--source", default=os.path.join(os.path.dirname(__file__), "..", ".."), metavar="DIR",
                        help="the checkout to build (this one unless given)")
    parser.add_argument("--build-dir", metavar="DIR",
                        help="where the builds go, one folder per layout (FOLDER/builds unless given)")
    parser.add_argument("--lines", type=lines_list, default=[1, 13, 25, 37, 50, 62], metavar="N,N,...",
                        help="the layouts, lines of 64 bytes in front (1,13,25,37,50,62 unless given)")
    parser.add_argument("--rounds", type=count("rounds"), default=2, help="runs of each build (2 unless given)")
    parser.add_argument("--time", type=float, default=20, metavar="SECONDS",
                        help="each run's --time (20 unless given)")
    parser.add_argument("--cpu", type=core, required=True, help="the core every run is pinned to")
    parser.add_argument("--args", default="", metavar="ARGS",
                        help="more options for every run, as one word (e.g. '--epoch-ms 2')")
    return parser


def build(source: str, folder: str, lines: int) -> str:
    """The release build of popcount_epochs with lines of code in front."""
    configure = ["cmake", "-S", source, "-B", folder, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
                 f"-DPOPCOUNT_CODE_IN_FRONT={lines}"]
    for command in (configure, ["cmake", "--build", folder, "--target", "popcount_epochs"]):
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True)
        if done.returncode != 0:
            raise ToolError(f"{' '.join(command)} failed:\n{done.stderr.decode(errors='replace')[-2000:]}")
    program = os.path.join(folder, "popcount_epochs")
    if not os.path.exists(program):
        raise ToolError(f"{folder}: the build made no popcount_epochs")
    return program


def apart_pct(values: List[float]) -> float:
    return (max(values) - min(values)) / min(values) * 100


def table(runs: Dict[int, List[Run]]) -> str:
    layouts = sorted(runs)
    out = [f"layouts: {', '.join(f'{n} lines ({n * 64} bytes)' for n in layouts)}; "
           f"{', '.join(str(len(runs[n])) for n in layouts)} runs each\n",
           "each layout's figure: the median over its runs; apart: (max - min) / min over the layouts\n\n"]
    header = "".join(f" {n:>8}" for n in layouts)
    for what in ("ns per call", "x call"):
        out.append(f"{what}\n{'trial':<{TRIAL_COLUMN}}{header} {'apart':>8}\n")
        moved = []
        for trial in trials.TRIALS:
            def figure(run: Run, trial: trials.Trial = trial) -> float:
                value = run.estimates[trial.name]
                return value / run.estimates[FLOORS[trial.width]] if what == "x call" else value
            per_layout = [statistics.median(figure(r) for r in runs[n]) for n in layouts]
            moved.append(apart_pct(per_layout))
            out.append(f"{trial.name:<{TRIAL_COLUMN}}{''.join(f' {v:8.3f}' for v in per_layout)} {moved[-1]:7.2f}%\n")
        out.append(f"  {sum(1 for m in moved if m > 4)} of {len(moved)} trials more than 4 % apart; median "
                   f"{statistics.median(moved):.2f} %, worst {max(moved):.2f} %\n\n")
    out.append(f"b/a\n{'value':<{TRIAL_COLUMN}}{header} {'apart':>8}\n")
    moved = []
    for pair in trials.PAIRS:
        per_layout = [statistics.median(r.ratios[pair.clearing.name] for r in runs[n]) for n in layouts]
        moved.append(apart_pct(per_layout))
        out.append(f"{pair.clearing.name:<{TRIAL_COLUMN}}{''.join(f' {v:8.4f}' for v in per_layout)} "
                   f"{moved[-1]:7.2f}%\n")
    out.append(f"  {sum(1 for m in moved if m > 4)} of {len(moved)} values more than 4 % apart; median "
               f"{statistics.median(moved):.2f} %, worst {max(moved):.2f} %\n")
    return "".join(out)


def body(argv=None) -> None:
    options = parser().parse_args(argv)
    builds = options.build_dir or os.path.join(options.folder, "builds")
    studies.prepare(options.folder)
    programs = {}
    for n in options.lines:
        sys.stderr.write(f"{TOOL}: building with {n} lines in front\n")
        programs[n] = build(os.path.abspath(options.source), os.path.join(builds, f"lines-{n}"), n)
    extra = options.args.split()
    progress = Progress(options.rounds * len(options.lines))
    runs: Dict[int, List[Run]] = {n: [] for n in options.lines}
    step = 0
    for round_number in range(options.rounds):
        shift = round_number % len(options.lines)
        for n in options.lines[shift:] + options.lines[:shift]:
            folder = os.path.join(options.folder, f"lines-{n}")
            studies.prepare(folder)
            load = studies.load_average()
            label = f"round {round_number + 1} of {options.rounds}, {n} lines, load {load or 0:.1f}"

            def shown(done: float, label: str = label, step: int = step) -> None:
                progress.show(label, step, f"{done * 100:.0f} % of the run")

            runs[n].append(studies.run_epochs(programs[n], ["--time", str(options.time), *extra], options.cpu,
                                              os.path.join(folder, f"run-{round_number + 1}.json"), shown))
            step += 1
    progress.clear()
    text = table(runs)
    outputs.write_whole(os.path.join(options.folder, "layouts.txt"), text.encode())
    sys.stdout.write(text)


if __name__ == "__main__":
    cli.run(TOOL, body)
