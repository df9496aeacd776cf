#!/usr/bin/env python3
"""What makes a pair of popcount_epochs --versus scatter, and which way of
taking B/A from the pairs holds best: runs of 30 s on one core, the sets
taking turns run by run so that the machine's drift falls on each alike:

  a-a        the release build against itself, epochs of 2 ms (the default)
  a-a-duet   the same in a duet: both at once on two cores, the cores traded
             block by block (popcount_epochs --duet CORE, a build of commit
             99953bf: read where FOLDER holds it, never run)
  a-a-1ms    the same as a-a, epochs of 1 ms
  a-a-4ms    the same as a-a, epochs of 4 ms
  gcc-clang  the release build (GCC) leading, the clang build following
  clang-gcc  the same two, Clang leading

Every run's JSON holds every epoch, so each way of taking B/A is made
again here from the same pairs:

  before     all usable pairs, per block their median, the median of the
             blocks with its order-statistics interval, whatever the
             epochs' state
  all-t      all usable pairs, their geometric mean with the t interval
             that counts a block as one draw
  state-med  the pairs in both builds' fastest state, per block their
             median, the blocks' median with its order-statistics interval
  state-boot the pairs in the state, their geometric mean, an interval
             from resampling the blocks (a block bootstrap, fixed seed)
  cost-t     the pairs in the state by their cost, A's epoch times B's,
             within the margin on both sides of the anchor of the pairs'
             costs; the t interval
  cost-med   the same pairs, the blocks' medians and their interval
  state-t    the pairs in the state, their geometric mean with the t
             interval that counts a block as one draw
  program    the program's own: state-med, as the run's file states it

It prints what moves a pair (the scatter of its ratio by the state of its
two epochs, by which side went second, against the gap between the two
epochs, and A against itself within one process), then each way's
answers against itself (how many it answers, how often its intervals
hold 1, how wide they are) and between the two builds (the same verdict
in every run, and the swapped runs' B/A against the others').

The runs stay in FOLDER/SET/run-K.json, what the machine did in
FOLDER/machine.json, and the text goes to standard output and to
FOLDER/pairs.txt. --no-run reads the runs a folder already holds."""

import glob
import json
import math
import os
import statistics
import sys
from typing import Dict, List, NamedTuple, Optional, Sequence

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from popcount_tools import (earlier_formats, inputs, outputs, run_files, schema, studies, verdicts,  # noqa: E402
                            versus, versus_goals, versus_pairs)
from popcount_tools.cli import Parser, Progress, core, count, run  # noqa: E402
from popcount_tools.errors import ToolError  # noqa: E402
from pair_ways import WAYS, Answer, in_state  # noqa: E402

TOOL = "pair_study.py"
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
ITSELF = ("a-a", "a-a-duet", "a-a-1ms", "a-a-4ms")
SETS = ITSELF + ("gcc-clang", "clang-gcc")
EPOCH_MS = {"a-a": 2.0, "a-a-duet": 2.0, "a-a-1ms": 1.0, "a-a-4ms": 4.0, "gcc-clang": 2.0, "clang-gcc": 2.0}


def parser() -> Parser:
    parser = Parser(TOOL, __doc__ or "", "example: pair_study.py --cpu 12 -o pairs")
    parser.add_argument("-o", dest="folder", required=True, metavar="FOLDER", help="where the runs are kept")
    parser.add_argument("--gcc", metavar="PROGRAM", help="the GCC build (build/release's unless given)")
    parser.add_argument("--clang", metavar="PROGRAM", help="the Clang build (build/clang's unless given)")
    parser.add_argument("--itself", type=count("runs"), default=20, help="runs of a-a (20 unless given)")
    parser.add_argument("--runs", type=count("runs"), default=5, help="runs of each other set (5 unless given)")
    parser.add_argument("--time", type=float, default=30, metavar="SECONDS", help="each run's --time (30 unless "
                        "given)")
    parser.add_argument("--cpu", type=core, help="the core every run is pinned to (needed unless --no-run)")
    parser.add_argument("--no-run", action="store_true", help="read the runs FOLDER already holds, run nothing")
    return parser


def run_sets(options, folder: str) -> None:
    gcc = studies.built_epochs(options.gcc, "release", ROOT)
    clang = studies.built_epochs(options.clang, "clang", ROOT) if options.runs else gcc
    sides = {"gcc-clang": (gcc, clang), "clang-gcc": (clang, gcc)}
    counts = {"a-a": options.itself, "a-a-duet": 0, "a-a-1ms": options.runs, "a-a-4ms": options.runs,
              "gcc-clang": options.runs, "clang-gcc": options.runs}
    order = [(name, number) for number in range(1, max(counts.values()) + 1) for name in SETS
             if number <= counts[name]]
    machine: Dict[str, List[dict]] = {name: [] for name in SETS}
    progress = Progress(len(order))
    for step, (name, number) in enumerate(order):
        studies.prepare(os.path.join(folder, name))
        lead, follow = sides.get(name, (gcc, gcc))
        before = studies.machine_state(options.cpu)

        def show(done: float, label: str = f"{name} run {number}", step: int = step) -> None:
            progress.show(label, step, f"{done * 100:.0f} % of the run")
        path = os.path.join(folder, name, f"run-{number}.json")
        studies.run_program(lead, ["--versus", follow, "--time", str(options.time), "--epoch-ms",
                                   f"{EPOCH_MS[name]:g}"], options.cpu, path, show, versus.read_versus)
        machine[name].append(studies.machine_change(before, studies.machine_state(options.cpu)))
        outputs.write_whole(os.path.join(folder, "machine.json"), (json.dumps(machine, indent=1) + "\n").encode())
    progress.clear()


class Run(NamedTuple):
    """A run's file, checked against its schema, and its verdicts'
    threshold. Its stated figures are not made again from its epochs here:
    the way of taking B/A its build had is one of the ways weighed."""
    threshold: float
    document: dict


def read_set(folder: str) -> List[Run]:
    paths = glob.glob(os.path.join(glob.escape(folder), "run-*.json"))
    numbered = sorted(paths, key=lambda path: int(os.path.basename(path)[4:-5]))
    found = []
    for data, name in inputs.read_inputs(numbered, versus.bound, what="run"):
        document = run_files.parse(data, name)
        problem = schema.first_problem(document, earlier_formats.rules_for(versus.SCHEMA, document))
        if problem:
            raise ToolError(f"{name}: {problem[0] or 'the file'}: {problem[1]}")
        found.append(Run(document["threshold_pct"] / 100, document))
    return found


def rows_of(document: dict) -> List[dict]:
    return document["trials"] + document["floor"]


# What moves a pair.

def sd(values: Sequence[float]) -> Optional[float]:
    return statistics.pstdev(values) if len(values) >= 5 else None


def med(values: Sequence[Optional[float]]) -> str:
    given = [v for v in values if v is not None]
    return f"{statistics.median(given) * 100:5.2f} %" if given else "    -  "


def scatter_table(runs: Dict[str, List[Run]]) -> str:
    """Per set of A against itself, the median over trials and runs of the
    spread (standard deviation of the logarithm) of a pair's B/A."""
    lines = ["what moves a pair (A against itself; the standard deviation of ln B/A, median over trials and runs):",
             f"  {'set':<9} {'share in':>9} {'one in':>9} {'neither':>9} {'both in':>9} {'B second':>9} "
             f"{'gap 1':>9} {'gap 4':>9} {'A alone':>9} {'blocks':>9}",
             f"  {'':<9} {'state':>9} {'':>9} {'':>9} {'':>9} {'- A sec.':>9} {'round':>9} {'rounds':>9} "
             f"{'1 round':>9} {'/ pairs':>9}"]
    for name in ITSELF:
        if not runs.get(name):
            continue
        columns: Dict[str, List[Optional[float]]] = {k: [] for k in ("share", "both", "one", "neither", "order",
                                                                     "gap1", "gap4", "alone", "blocks")}
        for each in runs[name]:
            method = versus_pairs.Method.stated(each.document["method"])
            block_of = each.document["block_of_round"]
            for entry in rows_of(each.document):
                a, b = entry["epochs"]["a"], entry["epochs"]["b"]
                usable = versus_pairs.usable_rounds(entry)
                a_in, b_in = in_state(entry, method)
                logs = {r: math.log(b[r] / a[r]) for r in usable}
                both = [logs[r] for r in usable if a_in[r] and b_in[r]]
                columns["share"].append(len(both) / len(usable) if usable else None)
                columns["both"].append(sd(both))
                columns["one"].append(sd([logs[r] for r in usable if a_in[r] != b_in[r]]))
                columns["neither"].append(sd([logs[r] for r in usable if not (a_in[r] or b_in[r])]))
                second = {0: [], 1: []}  # type: Dict[int, List[float]]  # 1: B timed second
                for r in usable:
                    if a_in[r] and b_in[r]:
                        second[0 if entry["b_first"][r] else 1].append(logs[r])
                columns["order"].append(statistics.mean(second[1]) - statistics.mean(second[0])
                                        if len(second[0]) >= 3 and len(second[1]) >= 3 else None)
                kept = set(r for r in usable if a_in[r] and b_in[r])
                for gap, column in ((1, "gap1"), (4, "gap4")):
                    columns[column].append(sd([math.log(b[r + gap] / a[r]) for r in kept
                                               if r + gap in kept and block_of[r + gap] == block_of[r]]))
                columns["alone"].append(sd([math.log(a[r + 1] / a[r]) for r in kept
                                            if r + 1 in kept and block_of[r + 1] == block_of[r]]))
                by_block: Dict[int, List[float]] = {}
                for r in sorted(kept):
                    by_block.setdefault(block_of[r], []).append(logs[r])
                means = [statistics.mean(v) for v in by_block.values() if len(v) >= 3]
                within = [statistics.pstdev(v) / math.sqrt(len(v)) for v in by_block.values() if len(v) >= 3]
                columns["blocks"].append(statistics.pstdev(means) / statistics.median(within)
                                         if len(means) >= 5 and statistics.median(within) > 0 else None)
        share = [v for v in columns["share"] if v is not None]
        blocks = [v for v in columns["blocks"] if v is not None]
        lines.append(f"  {name:<9} {statistics.median(share) * 100:7.0f} % {med(columns['one']):>9} "
                     f"{med(columns['neither']):>9} {med(columns['both']):>9} {med(columns['order']):>9} "
                     f"{med(columns['gap1']):>9} {med(columns['gap4']):>9} {med(columns['alone']):>9} "
                     f"{statistics.median(blocks) if blocks else float('nan'):9.2f}")
    lines.append("  share in state: of the usable pairs, those with both epochs in their side's fastest state; both "
                 "in, one in, neither: the spread of each kind of pair; B second "
                 "- A sec.: the mean ln B/A in the state where B went second less where A did; gap: B's epoch paired "
                 "with A's that many rounds before, in one block; A alone: A's epoch over its own a round before, "
                 "one process; blocks / pairs: the spread of the blocks' mean ln B/A over the spread one block's "
                 "pairs give it (1: the blocks differ by their pairs' noise alone)")
    return "\n".join(lines) + "\n"


def answers(runs: Sequence[Run], way: str) -> List[List[Answer]]:
    """Per run, per counting trial, the way's B/A and interval."""
    found = []
    for each in runs:
        method = versus_pairs.Method.stated(each.document["method"])
        found.append([WAYS[way](entry, each.document["block_of_round"], method) for entry in each.document["trials"]])
    return found


def itself_row(name: str, way: str, runs: Sequence[Run]) -> str:
    per_run = answers(runs, way)
    steady = [(r, i) for run_ in per_run for r, i in run_ if i]
    held = sum(1 for _, (low, high) in steady if low <= 1 <= high)
    halves = [(high - low) / 2 / r for r, (low, high) in steady]
    trials = len(per_run[0])
    medians = [math.exp(statistics.median(math.log(run_[k][0]) for run_ in per_run)) for k in range(trials)]
    within = sum(1 for m in medians if abs(m - 1) <= versus_goals.GOAL_SPREAD)
    worst = max(medians, key=lambda m: abs(m - 1))
    total = len(per_run) * trials
    return (f"  {name:<9} {way:<10} {len(steady):>4} of {total:<4} ({len(steady) / total * 100:3.0f} %) "
            f"{held / len(steady) * 100 if steady else 0:6.1f} % "
            f"{statistics.median(halves) * 100 if halves else float('nan'):7.2f} % "
            f"{within:>3} of {trials:<3} {worst:.4f}")


def itself_table(runs: Dict[str, List[Run]]) -> str:
    lines = [f"A against itself, each way ({len(runs.get('a-a', []))} runs of a-a; the others' counts as held):",
             f"  {'set':<9} {'way':<10} {'answered':>18} {'hold 1':>8} {'half w.':>9} {'within 0.3 %':>10} worst"]
    for name in ITSELF:
        if runs.get(name):
            lines += [itself_row(name, way, runs[name]) for way in WAYS]
    lines.append("  answered: trial-runs with an interval; hold 1: of those, how many hold 1; half w.: the median "
                 "half width; within 0.3 %: trials whose B/A, median over the runs, lies within 1 +- 0.3 %; worst: "
                 "the farthest of those medians")
    return "\n".join(lines) + "\n"


def verdict_of(answer: Answer, threshold: float) -> Optional[str]:
    ratio, interval = answer
    if interval is None:
        return None
    return verdicts.verdict(1.0 if interval[0] <= 1 <= interval[1] else 0.0, ratio, threshold, False)


def builds_table(leading: Sequence[Run], following: Sequence[Run]) -> str:
    lines = [f"GCC against Clang, {len(leading)} runs each way:",
             f"  {'way':<10} {'same verdict':>14} {'swapped: |product - 1|':>24} {'half w.':>8}"]
    for way in WAYS:
        lead, follow = answers(leading, way), answers(following, way)
        trials = len(lead[0])
        same = 0
        products = []
        for k in range(trials):
            said = [verdict_of(run_[k], each.threshold) for run_, each in zip(lead, leading)]
            same += len(set(said)) == 1 and said[0] is not None
            first = statistics.median(math.log(run_[k][0]) for run_ in lead)
            back = statistics.median(math.log(run_[k][0]) for run_ in follow)
            products.append(abs(math.exp(first + back) - 1))
        halves = [(i[1] - i[0]) / 2 / r for run_ in lead for r, i in run_ if i]
        lines.append(f"  {way:<10} {same:>6} of {trials:<4} {statistics.median(products) * 100:9.2f} % median, "
                     f"{max(products) * 100:.2f} % worst {statistics.median(halves) * 100 if halves else 0:6.2f} %")
    lines.append("  same verdict: trials with one verdict, and an interval, in every run; swapped: B/A over the runs "
                 "(median) of GCC leading times that of Clang leading, which is 1 where roles do not matter")
    return "\n".join(lines) + "\n"


def body(argv=None) -> None:
    cli = parser()
    options = cli.parse_args(argv)
    if not options.no_run:
        if options.cpu is None:
            cli.error("--cpu is needed to run")
        studies.prepare(options.folder)
        run_sets(options, options.folder)
    runs = {name: read_set(os.path.join(options.folder, name)) for name in SETS
            if glob.glob(os.path.join(glob.escape(os.path.join(options.folder, name)), "run-*.json"))}
    try:
        with open(os.path.join(options.folder, "machine.json")) as file:
            machine = json.load(file)
    except (OSError, ValueError):
        machine = {}
    text = "".join(f"{name}: {versus_goals.machine_words(machine.get(name, []))}\n" for name in runs) + "\n"
    text += scatter_table(runs) + "\n" + itself_table(runs)
    if runs.get("gcc-clang") and runs.get("clang-gcc"):
        text += "\n" + builds_table(runs["gcc-clang"], runs["clang-gcc"])
    if not options.no_run:
        outputs.write_whole(os.path.join(options.folder, "pairs.txt"), text.encode())
    sys.stdout.write(text)


if __name__ == "__main__":
    run(TOOL, body)
