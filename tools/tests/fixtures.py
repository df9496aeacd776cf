"""Reports for the tests, made from the program's own report in
tests/fixtures: the one generator every test of the tools takes its runs
from."""

import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

from popcount_tools import estimators, quantiles, report, run_files, versus_pairs
from popcount_tools.trials import PAIRS, TABLE, TRIALS, WIDTHS

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fixtures")
TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def fixture(name: str) -> bytes:
    with open(os.path.join(FIXTURES, name), "rb") as file:
        return file.read()


GOOD = fixture("report.txt")
TRIAL_LINES = sorted(report.TRIAL_AT)
BASE = {t.line: t.seconds for t in report.read_report(GOOD, "report.txt").trials}


def report_bytes(seconds_by_line: Dict[int, float]) -> bytes:
    """The program's report with trial line L taking seconds_by_line[L]."""
    lines = GOOD.split(b"\n")
    for line, seconds in seconds_by_line.items():
        head = lines[line - 1].rsplit(b":", 1)[0]
        lines[line - 1] = head + b":" + f"{seconds:7.4f} sec".encode()
    return b"\n".join(lines)


def runs_of(seconds_by_line: Dict[int, Sequence[float]]) -> List[report.Report]:
    """Reports made from the program's report, trial line L of run k taking
    seconds_by_line[L][k]; every other trial as in the report."""
    count = len(next(iter(seconds_by_line.values())))
    return report.read_set([(report_bytes({line: seconds[run] for line, seconds in seconds_by_line.items()}),
                             f"run-{run + 1}.txt") for run in range(count)])


def noisy_seconds(count: int, seed: int, scale: Callable[[str, int], float] = lambda routine, value: 1.0,
                  noise: float = 0.004):
    """count runs' seconds of every trial line, each within +-noise (0.4 %)
    of the report's (times scale) by a fixed seed."""
    rng = random.Random(seed)
    seconds = {}
    for line in TRIAL_LINES:
        trial = report.TRIAL_AT[line]
        scaled = BASE[line] * scale(trial.routine.name, trial.value)
        seconds[line] = [round(scaled * (1 + rng.uniform(-noise, noise)), 4) for _ in range(count)]
    return seconds


def noisy_runs(count: int, seed: int, scale: Callable[[str, int], float] = lambda routine, value: 1.0,
               noise: float = 0.004):
    return runs_of(noisy_seconds(count, seed, scale, noise))


def write_runs(folder: str, reports: Sequence[report.Report], numbers: Sequence[int] = ()) -> List[str]:
    """The reports as folder/run-K.txt (K from numbers, else 1, 2, ...), as
    repeat-runs leaves them; their paths."""
    os.makedirs(folder, exist_ok=True)
    paths = []
    for k, read in enumerate(reports):
        path = os.path.join(folder, f"run-{numbers[k] if numbers else k + 1}.txt")
        with open(path, "wb") as file:
            file.write(b"".join(line + b"\n" for line in read.lines))
        paths.append(path)
    return paths


def gbench_document(times: Dict[str, Sequence[float]], estimates: Optional[Dict[str, float]] = None) -> dict:
    """A Google Benchmark file of its own form (the yardstick's): times[trial]
    the ns per call of each repetition, estimates[trial] an aggregate."""
    benchmarks = [{"name": trial, "run_name": trial, "run_type": "iteration", "repetition_index": k,
                   "real_time": ns, "cpu_time": ns, "time_unit": "ns", "iterations": 256}
                  for trial, each in times.items() for k, ns in enumerate(each)]
    benchmarks += [{"name": trial + "_estimate", "run_name": trial, "run_type": "aggregate",
                    "aggregate_name": "estimate", "real_time": ns, "time_unit": "ns"}
                   for trial, ns in (estimates or {}).items()]
    return {"context": {"library_build_type": "release"}, "benchmarks": benchmarks}


def epochs_document(rounds: Sequence[Dict[str, float]], estimates: Optional[Dict[str, float]] = None,
                    ratios: Optional[Dict[str, float]] = None) -> dict:
    """A file of popcount_epochs, as its schema has it: rounds[k][trial] the ns
    per call of trial's epoch in round k, every trial in every round; each
    value's stated b/a from ratios (by its clearing trial), 1 unless given."""
    common = {"per_family_instance_index": 0, "repetitions": len(rounds), "threads": 1, "iterations": 1000,
              "time_unit": "ns"}
    names = [trial.name for trial in TRIALS]
    benchmarks = [{"name": trial, "family_index": names.index(trial), "run_name": trial,
                   "real_time": each[trial], "cpu_time": each[trial], "run_type": "iteration",
                   "repetition_index": k, "block": 0, "placement": 0, "disturbed": False, "switches": 0,
                   "waited_ns": 0, "stolen_ns": 0, **common}
                  for k, each in enumerate(rounds) for trial in names]
    benchmarks += [{"name": trial + "_estimate", "family_index": names.index(trial), "run_name": trial,
                    "real_time": ns, "cpu_time": ns, "run_type": "aggregate", "aggregate_name": "estimate",
                    "aggregate_unit": "time", **common}
                   for trial, ns in (estimates or {}).items()]
    stated = [{"tree": pair.tree.routine.name, "clearing": pair.clearing.routine.name, "value": pair.hex,
               "set_bits": pair.set_bits, "b_over_a": (ratios or {}).get(pair.clearing.name, 1.0),
               "b_over_a_interval": {"low": 0.5, "high": 2.0, "coverage_pct": 95.0}, "unsteady": None,
               "estimates_ratio": 1.0, "agrees": True, "blocks": 1, "rounds_tree_cheaper": 0,
               "rounds": len(rounds)}
              for pair in PAIRS]
    method = {"state_anchor_share": 0.01, "state_anchor_fewest": 5, "state_margin": 0.05, "fewest_state_epochs": 3,
              "fewest_state_blocks": 6, "fewest_usable_epochs": 20, "state_confidence": 0.99,
              "below_record_margin": 0.1}
    state = {"share_pct": 100.0, "seen_blocks": 1, "blocks": 1, "slower": {}, "seconds_needed": None}
    context = {"date": "2026-12-19T00:00:00", "executable": "popcount_epochs", "num_cpus": 1,
               "library_build_type": "release",
               "popcount_epochs": {"cpu_time": "not measured", "estimate": "the median over the blocks",
                                   "method": method, "machine": {"processor": "a processor", "host": "a host"},
                                   "build": "0123456789abcdef", "instruction_timed": False, "epoch_ms": 2,
                                   "rounds": len(rounds),
                                   "seconds": 1.0, "blocks": 1,
                                   "worker_processes": True, "placements": [0], "seed": 1,
                                   "precision_pct": None, "max_seconds": None, "ended_by": "length",
                                   "evidence": "context switches",
                                   "disturbed_epochs": 0, "epochs": len(rounds) * len(TRIALS),
                                   "state": state, "record": None, "ratios": stated,
                                   "crossover": {str(width): {"set_bits": 4, "sure": True} for width in WIDTHS},
                                   "warnings": []}}
    return {"format": 5, "context": context, "benchmarks": benchmarks}


def stated_from_epochs(document: dict, limits: Optional[Dict[str, float]] = None) -> dict:
    """A file of popcount_epochs (epochs_document) stating every figure as
    its epochs give it, by the tools' estimator, to 6 decimals as the
    program writes them: per trial its estimate with its interval, its min
    and median; per value b/a with its interval, and its estimates' ratio.
    limits[trial], where given, is the trial's state limit."""
    limits = limits or {}
    document = json.loads(json.dumps(document))
    run = run_files.read_run(json_bytes(document), "fixture")
    method = estimators.StateMethod.stated(run.method or {})
    rounds = document["context"]["popcount_epochs"]["rounds"]
    names = [trial.name for trial in TRIALS]

    def interval(found) -> Optional[dict]:
        return None if found is None else {"low": round(found[0], 6), "high": round(found[1], 6),
                                           "coverage_pct": 99.22}

    estimates = {}
    aggregates = []
    for name in names:
        value, found = estimators.state_estimate(run, name, method, limits.get(name))
        used = [ns for epochs in estimators.used_by_block(run, name).values() for ns in epochs]
        estimates[name] = round(value, 6)
        stated: List[Tuple[str, float, Dict[str, Any]]] = [
            ("estimate", value, {"estimate_interval": interval(found),
                                 "unsteady": None if found else "too few usable epochs"}),
            ("min", min(used), {}), ("median", quantiles.kth_smallest(used, 0.5), {})]
        for aggregate, ns, extra in stated:
            aggregates.append({"name": f"{name}_{aggregate}", "family_index": names.index(name),
                               "per_family_instance_index": 0, "run_name": name, "repetitions": rounds, "threads": 1,
                               "iterations": 1000, "real_time": round(ns, 6), "cpu_time": round(ns, 6),
                               "time_unit": "ns", "run_type": "aggregate", "aggregate_name": aggregate,
                               "aggregate_unit": "time", **extra})
    document["benchmarks"] = [entry for entry in document["benchmarks"] if entry["run_type"] == "iteration"] + \
        aggregates
    for entry, pair in zip(document["context"]["popcount_epochs"]["ratios"], PAIRS):
        ratio, found = estimators.state_ratio(run, pair.clearing.name, pair.tree.name, method,
                                              (limits.get(pair.clearing.name), limits.get(pair.tree.name)))
        entry.update(b_over_a=round(ratio, 6), b_over_a_interval=interval(found),
                     unsteady=None if found else "too few usable epochs",
                     estimates_ratio=round(estimates[pair.tree.name] / estimates[pair.clearing.name], 6))
    return document


BLOCKS, BLOCK_ROUNDS = 8, 6  # of blocks_document


def blocks_document(epochs: Optional[Dict[str, Callable[[int], float]]] = None,
                    limits: Optional[Dict[str, float]] = None) -> dict:
    """A file of popcount_epochs of 8 blocks of 6 rounds, each trial's
    epochs within 0.4 % of its own cost (2 ns and a tenth more each trial)
    unless epochs[trial](round) gives them, every figure stated as the
    epochs give it (with limits, as stated_from_epochs): each with an
    interval."""
    def steady(k: int) -> Callable[[int], float]:
        return lambda r: (2.0 + k / 10) * (1 + 0.001 * ((7 * r + k) % 5))

    costs = [(epochs or {}).get(trial.name, steady(k)) for k, trial in enumerate(TRIALS)]
    rounds = [{trial.name: round(cost(r), 6) for trial, cost in zip(TRIALS, costs)}
              for r in range(BLOCKS * BLOCK_ROUNDS)]
    document = epochs_document(rounds)
    for entry in document["benchmarks"]:
        entry["block"] = entry["repetition_index"] // BLOCK_ROUNDS
    document["context"]["popcount_epochs"].update(blocks=BLOCKS, placements=list(range(BLOCKS)))
    return stated_from_epochs(document, limits)


# A file of popcount_epochs --versus as versus_document makes it: 16
# blocks of 6 rounds; block k's pairs of a trial of B/A r read r e^((k -
# 7.5) s), s its spread, so that B/A is r and its interval (that of the
# median of 16, the 4th block's to the 13th's, 97.87 %) r e^(-+4.5 s).
# An unsteady trial's B is in its fastest
# state in 4 blocks only, and 20 % dearer in the others.
VERSUS_BLOCKS, VERSUS_BLOCK_ROUNDS = 16, 6
STEADY_SPREAD = 0.001
UNSTEADY_BLOCKS = 4  # of an unsteady trial, the blocks whose B is in its state
VERSUS_METHOD = {"state_anchor_share": 0.01, "state_anchor_fewest": 5, "state_margin": 0.05, "fewest_pairs": 20,
                 "fewest_blocks": 5, "fewest_block_pairs": 5, "pairs_confidence": 0.95, "widest_interval": 0.05}


def versus_interval(ratio: float) -> Tuple[float, float]:
    return ratio * math.exp(-4.5 * STEADY_SPREAD), ratio * math.exp(4.5 * STEADY_SPREAD)


def versus_document(ratios: Optional[Dict[str, Optional[float]]] = None) -> dict:
    """A file of popcount_epochs --versus whose every figure is what its
    epochs give, each epoch written to 6 decimals as the program writes
    it: each trial's B/A from ratios (by its name; 1 unless given), its
    interval +-0.45 % and the verdict that goes with it; or, where
    given as None, B/A 1 from too few blocks, unsteady. A round's
    epochs are 0.2 % dearer than the round's before in its block, so that
    the halves by cost are plain, and B/A the same in both; every epoch of
    a steady trial is in its side's fastest state."""
    rounds = VERSUS_BLOCKS * VERSUS_BLOCK_ROUNDS
    block_of = [k // VERSUS_BLOCK_ROUNDS for k in range(rounds)]
    method = versus_pairs.Method.stated(VERSUS_METHOD)

    def entry(ratio: Optional[float]) -> dict:
        value = 1.0 if ratio is None else ratio
        a = [round(2.0 * (1 + 0.002 * (k % VERSUS_BLOCK_ROUNDS)), 6) for k in range(rounds)]
        if ratio is None:
            b = [round(a[k] * (1 if block_of[k] < UNSTEADY_BLOCKS else 1.2), 6) for k in range(rounds)]
        else:
            b = [round(a[k] * value * math.exp((block_of[k] - 7.5) * STEADY_SPREAD), 6) for k in range(rounds)]
        epochs = {"epochs": {"a": a, "b": b}, "b_first": [k % 4 in (1, 2) for k in range(rounds)],
                  "disturbed": {"a": [False] * rounds, "b": [False] * rounds}}
        choices = versus_pairs.given(epochs, block_of, method).choices
        assert choices
        found, cause = choices[0]
        interval = None if cause else {"low": round(found.low, 6), "high": round(found.high, 6),
                                       "coverage_pct": round(found.coverage * 100, 2)}
        said = None if cause else ("no difference" if found.low <= 1 <= found.high else "within"
                                   if abs(found.ratio - 1) <= 0.01 else "slower" if found.ratio > 1 else "faster")
        return {"a_ns_per_call": 2.0, "b_ns_per_call": round(2.0 * value, 6), "ratio": round(found.ratio, 6),
                "ratio_interval": interval, "unsteady": cause, "dearer_over_cheaper": 1.0, "verdict": said,
                "blocks": found.blocks, "usable_pairs": rounds, "pairs_in_state": found.pairs,
                "own_figures_disagree": False, **epochs}
    given = ratios or {}
    trials = [{"routine": t.routine.name, "value": t.hex, "set_bits": t.set_bits, **entry(given.get(t.name, 1.0))}
              for t in TRIALS]
    floor = [{"routine": w.call_alone.name, "width": w.width, **entry(given.get(w.call_alone.name, 1.0))}
             for w in TABLE]
    logs: Dict[str, List[float]] = {"all": []}
    for trial in trials:
        routine, ratio = str(trial["routine"]), float(trial["ratio"])  # type: ignore[arg-type]
        logs.setdefault(routine, []).append(math.log(ratio))
        logs["all"].append(logs[routine][-1])
    side = {"program": "build/release/popcount_epochs", "version": "popcount_epochs 1.1"}
    return {"format": 4, "date": "2026-12-19T00:00:00+00:00", "a": side,
            "b": {**side, "program": "build/clang/popcount_epochs"}, "core": 7, "logical_cores": 15, "epoch_ms": 2,
            "rounds": rounds, "seconds": 1.0, "blocks": VERSUS_BLOCKS, "placements": list(range(VERSUS_BLOCKS)),
            "started_first": ["ab"[k % 2] for k in range(VERSUS_BLOCKS)], "seed": 1, "precision_pct": 0.5,
            "max_seconds": 120, "ended_by": "budget", "block_of_round": block_of,
            "between_epochs": {"round_share_pct": 1.5, "per_epoch_us": 25.0}, "evidence": "context switches",
            "disturbed_epochs": 0, "epochs": 2 * rounds * (len(trials) + len(floor)),
            "estimate": "the pairs in the fastest state", "method": VERSUS_METHOD, "over": "the placements",
            "alpha_pct": 5, "threshold_pct": 1, "trials": trials, "floor": floor,
            "geometric_mean": {name: round(math.exp(sum(each) / len(each)), 6) for name, each in logs.items()},
            "warnings": []}


def json_bytes(document: dict) -> bytes:
    return json.dumps(document).encode()


STRAY_VALUES: Tuple[Any, ...] = (None, True, False, 0, -1, 1.5, 1e300, 99, "", "x", "0x00000000", "iteration",
                                 "aggregate", "ns", [], [1], {}, {"low": 1})


def damaged(document, rng: random.Random):
    """A copy of a JSON document with one change at a place chosen by rng: a
    field dropped or added, a value replaced by a stray one, a list cut or
    an entry doubled."""
    document = json.loads(json.dumps(document))
    parent: Any = None
    key: Any = None
    node = document
    while isinstance(node, (dict, list)) and node and rng.random() < 0.75:
        parent, key = node, rng.choice(list(node) if isinstance(node, dict) else range(len(node)))
        node = node[key]
    change = rng.randrange(5)
    if change == 0 and isinstance(node, dict) and node:
        del node[rng.choice(list(node))]
    elif change == 1 and isinstance(node, dict):
        node[rng.choice(("extra", "name", "format", "real_time"))] = rng.choice(STRAY_VALUES)
    elif change == 2 and isinstance(node, list) and node:
        del node[rng.randrange(len(node)):]
    elif change == 3 and isinstance(node, list) and node:
        node.append(json.loads(json.dumps(rng.choice(node))))
    elif parent is not None:
        parent[key] = rng.choice(STRAY_VALUES)
    else:
        return rng.choice(STRAY_VALUES)
    return document


# Four handmade runs whose figures are worked out in summary.expected (the
# first three) and, by hand, in test_stats.
RUNS = os.path.join(FIXTURES, "runs")
STANDIN = os.path.join(FIXTURES, "standin_bench.sh")
RUN = os.path.join(RUNS, "run-1.txt")
POSIX = os.name == "posix"


def edit(data: bytes, number: int, old: bytes, new: bytes) -> bytes:
    """The report with line number's first old replaced by new."""
    lines = data.split(b"\n")
    assert old in lines[number - 1], (number, old)
    lines[number - 1] = lines[number - 1].replace(old, new, 1)
    return b"\n".join(lines)


def swap(data: bytes, first: int, second: int) -> bytes:
    lines = data.split(b"\n")
    lines[first - 1], lines[second - 1] = lines[second - 1], lines[first - 1]
    return b"\n".join(lines)


def crlf(data: bytes) -> bytes:
    return re.sub(b"\n", b"\r\n", data)


def tool(name: str, *arguments: str, **options):
    """Runs tools/NAME as a user does; its status, standard output and
    standard error."""
    options.setdefault("stdin", subprocess.DEVNULL)
    options.setdefault("stdout", subprocess.PIPE)
    options.setdefault("stderr", subprocess.PIPE)
    done = subprocess.run([sys.executable, os.path.join(TOOLS, name), *arguments], **options)
    return done.returncode, done.stdout or b"", done.stderr or b""


class Folder(unittest.TestCase):
    """A test with a folder of its own."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def path(self, *names: str) -> str:
        return os.path.join(self.dir, *names)

    def write(self, name: str, data: bytes) -> str:
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def read(self, *names: str) -> bytes:
        with open(self.path(*names), "rb") as file:
            return file.read()

    def assertNoTraceback(self, err: bytes):
        self.assertNotIn(b"Traceback", err)
        self.assertNotIn(b"Exception ignored", err)


def launched(folder: str, command: str, env=None):
    """A shell command line that starts tools/ as a user's shell does (the
    launchers' shell part too), TOOL standing for tools/TOOL, with the
    Python that runs the tests as python3; its status, output and errors."""
    os.makedirs(os.path.join(folder, "python"), exist_ok=True)
    python = os.path.join(folder, "python", "python3")
    if not os.path.exists(python):
        os.symlink(sys.executable, python)
    environment = dict(os.environ, PATH=os.path.dirname(python) + os.pathsep + os.environ["PATH"], **(env or {}))
    done = subprocess.run(["sh", "-c", command.replace("TOOL", os.path.join(TOOLS, "")), "sh"], cwd=folder,
                          stdin=subprocess.DEVNULL, capture_output=True, env=environment, timeout=120)
    return done.returncode, done.stdout, done.stderr
