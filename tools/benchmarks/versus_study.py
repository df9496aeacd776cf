#!/usr/bin/env python3
"""How popcount_epochs --versus fares against its goals: runs of 30 s on
one core, the sets taking turns run by run so that the machine's drift
falls on each alike:

  a-a        the release build against itself
  gcc-clang  the release build (GCC) leading, the clang build following
  clang-gcc  the same two, Clang leading

It prints, per set, B/A per trial over the runs: against itself how close
to 1 and how often the intervals hold 1; GCC against Clang beside the ten
pairs of separate runs in docs/epochs/gcc-clang (their verdicts and their
intervals' widths); swapped, the runs' B/A inverted against the others'.
The load beside: the load average before each run, and how busy the other
cores were during it.

The runs' JSON files stay in FOLDER/SET/run-K.json, what the machine did in
FOLDER/machine.json, and the text goes to standard output and to
FOLDER/goals.txt. --no-run reads the runs a folder already holds."""

import glob
import json
import os
import subprocess
import sys
from typing import Dict, List

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from popcount_tools import compare, folders, inputs, outputs, report, studies, versus, versus_goals  # noqa: E402
from popcount_tools.cli import Parser, Progress, core, count, run  # noqa: E402
from popcount_tools.errors import ToolError  # noqa: E402

TOOL = "versus_study.py"
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
SETS = ("a-a", "gcc-clang", "clang-gcc")


def parser() -> Parser:
    parser = Parser(TOOL, __doc__ or "", "example: versus_study.py --cpu 7 -o versus")
    parser.add_argument("-o", dest="folder", required=True, metavar="FOLDER", help="where the runs are kept")
    parser.add_argument("--gcc", metavar="PROGRAM", help="the GCC build (build/release's unless given)")
    parser.add_argument("--clang", metavar="PROGRAM", help="the Clang build (build/clang's unless given)")
    parser.add_argument("--itself", type=count("runs"), default=10, help="runs of a-a (10 unless given)")
    parser.add_argument("--runs", type=count("runs"), default=5, help="runs of each other set (5 unless given)")
    parser.add_argument("--time", type=float, default=30, metavar="SECONDS", help="each run's --time (30 unless "
                        "given)")
    parser.add_argument("--cpu", type=core, help="the core every run is pinned to (needed unless --no-run)")
    parser.add_argument("--no-run", action="store_true", help="read the runs FOLDER already holds, run nothing")
    return parser


def read_set(folder: str) -> List[versus.Versus]:
    paths = glob.glob(os.path.join(glob.escape(folder), "run-*.json"))
    numbered = sorted(paths, key=lambda path: int(os.path.basename(path)[4:-5]))
    if not numbered:
        raise ToolError(f"{folder}: no runs")
    return [versus.read_versus(data, name) for data, name in inputs.read_inputs(numbered, versus.bound, what="run")]


def ten_pairs() -> compare.Comparison:
    sides = []
    for side in ("a", "b"):
        sides.append(report.read_files(folders.reports_of([os.path.join(ROOT, "docs", "epochs", "gcc-clang", side)])))
    return compare.compare(sides[0], sides[1], True)


def run_sets(options, folder: str) -> None:
    gcc, clang = studies.built_epochs(options.gcc, "release", ROOT), studies.built_epochs(options.clang, "clang", ROOT)
    sides = {"a-a": (gcc, gcc), "gcc-clang": (gcc, clang), "clang-gcc": (clang, gcc)}
    # A run of a-a, then one of the two builds, GCC and Clang leading in turn.
    order = []
    for number in range(1, max(options.itself, 2 * options.runs) + 1):
        if number <= options.itself:
            order.append(("a-a", number))
        if (number + 1) // 2 <= options.runs:
            order.append(("gcc-clang" if number % 2 else "clang-gcc", (number + 1) // 2))
    machine: Dict[str, List[dict]] = {name: [] for name in SETS}
    progress = Progress(len(order))
    for step, (name, number) in enumerate(order):
        studies.prepare(os.path.join(folder, name))
        lead, follow = sides[name]
        before = studies.machine_state(options.cpu)
        jobs = subprocess.run(["pgrep", "-f", "cc1plus|ctest|ninja"], capture_output=True).stdout.split()

        def show(done: float, label: str = f"{name} run {number}", step: int = step) -> None:
            progress.show(label, step, f"{done * 100:.0f} % of the run")
        path = os.path.join(folder, name, f"run-{number}.json")
        studies.run_program(lead, ["--versus", follow, "--time", str(options.time)], options.cpu, path, show,
                            versus.read_versus)
        state = studies.machine_change(before, studies.machine_state(options.cpu))
        state["builds_running"] = len(jobs)
        machine[name].append(state)
        outputs.write_whole(os.path.join(folder, "machine.json"), (json.dumps(machine, indent=1) + "\n").encode())
    progress.clear()


def body(argv=None) -> None:
    cli = parser()
    options = cli.parse_args(argv)
    if not options.no_run:
        if options.cpu is None:
            cli.error("--cpu is needed to run")
        studies.prepare(options.folder)
        run_sets(options, options.folder)
    runs = {name: read_set(os.path.join(options.folder, name)) for name in SETS}
    try:
        with open(os.path.join(options.folder, "machine.json")) as file:
            machine = json.load(file)
    except (OSError, ValueError):
        machine = {}
    text = "".join(f"{name}: {versus_goals.machine_words(machine.get(name, []))}\n" for name in SETS) + "\n"
    text += versus_goals.against_itself(runs["a-a"]) + "\n"
    text += versus_goals.against_pairs(runs["gcc-clang"], ten_pairs()) + "\n"
    text += versus_goals.swapped(runs["gcc-clang"], runs["clang-gcc"])
    if not options.no_run:
        outputs.write_whole(os.path.join(options.folder, "goals.txt"), text.encode())
    sys.stdout.write(text)


if __name__ == "__main__":
    run(TOOL, body)
