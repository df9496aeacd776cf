#!/usr/bin/env python3
"""How often popcount_epochs' intervals hold: the program run again and
again on one core under three conditions, taking turns run by run so that
the machine's drift falls on each alike:

  as-is       the machine as it is
  same-core   a busy loop pinned to the program's own core, at the same
              priority as the program
  other-cores a busy loop on every other core, at the lowest priority

For every trial and every value's b/a, per condition, it prints the share of
runs whose interval holds the median of the other runs' estimates, beside
the coverage the runs state; the runs that called the figure unsteady (and
gave no interval) are counted apart. For every crossover a run called sure,
in how many runs it differed from the condition's majority. The load beside:
the load average before each run, and how busy the other cores were during
it.

The runs' JSON files stay in FOLDER/CONDITION/run-K.json, what the machine
did in FOLDER/machine.json, and the table goes to standard output and to
FOLDER/coverage.txt. --no-run reads the runs a folder already holds."""

import argparse
import json
import os
import sys
from typing import Dict, List

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from popcount_tools import outputs, studies  # noqa: E402
from popcount_tools.run_files import Run  # noqa: E402
from popcount_tools.cli import Parser, Progress, core, count, run  # noqa: E402
from popcount_tools.errors import ToolError  # noqa: E402

TOOL = "coverage_study.py"


def conditions_list(text: str) -> List[str]:
    chosen = text.split(",")
    unknown = [c for c in chosen if c not in studies.CONDITIONS]
    if unknown or len(set(chosen)) != len(chosen):
        raise argparse.ArgumentTypeError(f"{text}: conditions among {', '.join(studies.CONDITIONS)}, each once")
    return chosen


def parser() -> Parser:
    parser = Parser(TOOL, __doc__ or "", "example: coverage_study.py --cpu 7 -o coverage")
    parser.add_argument("-o", dest="folder", required=True, metavar="FOLDER", help="where the runs are kept")
    parser.add_argument("--program", metavar="PROGRAM",
                        help="the popcount_epochs to run (the release build's unless given)")
    parser.add_argument("--runs", type=count("runs"), default=10, help="runs per condition (10 unless given)")
    parser.add_argument("--time", type=float, default=30, metavar="SECONDS",
                        help="each run's --time (30 unless given)")
    parser.add_argument("--cpu", type=core, help="the core every run is pinned to (needed unless --no-run)")
    parser.add_argument("--conditions", type=conditions_list, default=list(studies.CONDITIONS),
                        metavar="C,C,...", help=f"the conditions ({','.join(studies.CONDITIONS)} unless given)")
    parser.add_argument("--args", default="", metavar="ARGS",
                        help="more options for every run, as one word (e.g. '--blocks 10')")
    parser.add_argument("--no-run", action="store_true", help="read the runs FOLDER already holds, run nothing")
    return parser


def default_program() -> str:
    here = os.path.dirname(os.path.abspath(__file__))
    program = os.path.join(here, "..", "..", "build", "release", "popcount_epochs")
    if not os.path.exists(program):
        raise ToolError("no popcount_epochs at build/release; build it with:\n"
                        "  cmake --preset release && cmake --build --preset release --target popcount_epochs")
    return program


def body(argv=None) -> None:
    cli = parser()
    options = cli.parse_args(argv)
    runs: Dict[str, List[Run]]
    machine: Dict[str, List[dict]]
    if options.no_run:
        runs, machine = studies.read_study(options.folder, options.conditions)
    else:
        if options.cpu is None:
            cli.error("--cpu is needed to run")
        program = os.path.abspath(options.program or default_program())
        studies.prepare(options.folder)
        runs = {condition: [] for condition in options.conditions}
        machine = {condition: [] for condition in options.conditions}
        progress = Progress(options.runs * len(options.conditions))
        step = 0
        for number in range(1, options.runs + 1):
            for condition in options.conditions:
                folder = os.path.join(options.folder, condition)
                studies.prepare(folder)
                label = f"run {number} of {options.runs}, {condition}"
                with studies.condition(condition, options.cpu):
                    before = studies.machine_state(options.cpu)

                    def show(done: float, label: str = label, step: int = step) -> None:
                        progress.show(label, step, f"{done * 100:.0f} % of the run")
                    runs[condition].append(studies.run_epochs(
                        program, ["--time", str(options.time), *options.args.split()], options.cpu,
                        os.path.join(folder, f"run-{number}.json"), show))
                    machine[condition].append(studies.machine_change(before, studies.machine_state(options.cpu)))
                step += 1
                outputs.write_whole(os.path.join(options.folder, "machine.json"),
                                    (json.dumps(machine, indent=1) + "\n").encode())
        progress.clear()
    text = studies.coverage_text(runs, machine)
    if not options.no_run:
        outputs.write_whole(os.path.join(options.folder, "coverage.txt"), text.encode())
    sys.stdout.write(text)


if __name__ == "__main__":
    run(TOOL, body)
