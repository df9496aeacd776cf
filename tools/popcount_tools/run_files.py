"""The runs run-spread reads, each from its file: a Google Benchmark JSON
file (popcount_epochs --json, the yardstick's --benchmark_out, repeat-runs'
benchmark.json), checked against its schema before any figure is taken, or
a report in popcount_bench's own form, read by the one report reader. Every
trial of the table must be there, named as Google Benchmark's JSON names it
(trials.Trial.name)."""

import json
from typing import Any, Dict, NamedTuple, Optional, Tuple

from . import earlier_formats, ending, json_kinds, report, schema
from .errors import ToolError
from .json_stream import bounded, finite, refuse_constant
from .trials import PAIRS, TRIALS


class RunError(ToolError):
    """A file that is not a run this tool can read: where, and why."""


class Interval(NamedTuple):
    low: float
    high: float
    coverage_pct: float


class Run(NamedTuple):
    name: str
    epochs: Dict[str, Tuple[float, ...]]  # by trial name, ns per call of each repetition, in its order
    paired: bool  # repetition k of a value's two trials ran side by side (popcount_epochs)
    estimates: Dict[str, float]  # ns per call per trial, as the run states it
    ratios: Dict[str, float]  # b/a per value, by the clearing trial's name, as the run states it
    # What popcount_epochs states besides: each figure's interval (None where
    # it calls the figure unsteady), per width the crossover (its set bits,
    # None for none) and whether it is sure; per epoch its block and whether
    # it was disturbed.
    intervals: Dict[str, Optional[Interval]] = {}
    ratio_intervals: Dict[str, Optional[Interval]] = {}
    crossovers: Dict[int, Tuple[Optional[int], bool]] = {}
    blocks: Dict[str, Tuple[int, ...]] = {}
    disturbed: Dict[str, Tuple[bool, ...]] = {}
    method: Optional[Dict[str, float]] = None  # popcount_epochs' estimator, as the run states its constants
    # What else popcount_epochs states: per trial its other aggregates (min,
    # median) by their name, and its context (context.popcount_epochs).
    aggregates: Dict[str, Dict[str, float]] = {}
    stated: Optional[Dict[str, Any]] = None


def interval_of(found: Optional[dict]) -> Optional[Interval]:
    if found is None:
        return None
    return Interval(float(found["low"]), float(found["high"]), float(found["coverage_pct"]))


# The most bytes of a JSON file of runs: popcount_epochs writes some 160 kB
# a second at its 2 ms epochs, so that this is over 25 minutes of them.
JSON_BYTES = 256 * 1024 * 1024
# A figure outside this range, in ns per call, is damage or under the run's
# resolution (a report's 0.0000 s): no ratio or spread can be taken from it.
LEAST_NS, MOST_NS = 1e-6, 1e9
# The same for a stated b/a, the ratio of two such figures.
LEAST_RATIO, MOST_RATIO = LEAST_NS / MOST_NS, MOST_NS / LEAST_NS


def bound(head: bytes) -> Tuple[int, str]:
    """How much of an input to read, by its first bytes: a JSON file or a
    report."""
    return (JSON_BYTES, "JSON file of runs") if json_kinds.opens_json(head) else report.bound(head)


def parse(data: bytes, name: str) -> Any:
    """The JSON document, every number in it finite."""
    try:
        return json.loads(data, parse_float=finite, parse_int=bounded, parse_constant=refuse_constant)
    except json.JSONDecodeError as error:
        raise RunError(f"{name}: line {error.lineno}: not JSON: {error.msg}")
    except UnicodeDecodeError as error:
        raise RunError(f"{name}: not JSON: not UTF-8 text ({error.reason} at byte {error.start})")
    except RecursionError:
        raise RunError(f"{name}: not a JSON file of runs: nested deeper than any")
    except ValueError as error:
        raise RunError(f"{name}: not a JSON file of runs: {error}")


# The schemas of docs/formats, by what a file is: our programs' files carry
# their format and say which program wrote them; Google Benchmark's own
# (the yardstick's) has neither.
DESCRIPTIONS = {"epochs": "popcount_epochs --json file", "benchmark": "benchmark.json of repeat-runs",
                "google-benchmark": "Google Benchmark JSON file"}


# The oldest format of popcount_epochs --json read: the first whose
# method's constants have the names its figures are made again by.
OLDEST_EPOCHS = 4


def schema_of(document: Any, name: str) -> Tuple[str, dict]:
    """What the file is, and the schema of its format."""
    if not (isinstance(document, dict) and "format" in document):
        return "google-benchmark", schema.load("google-benchmark")
    context = document.get("context")
    if isinstance(context, dict) and "popcount_epochs" in context:
        ours, known = "epochs", earlier_formats.readable(earlier_formats.EPOCHS, OLDEST_EPOCHS)
    else:
        ours, known = "benchmark", (schema.load("benchmark")["properties"]["format"]["const"],)
    found = next((form for form in known if schema.equal(document["format"], form)), None)
    if found is None:
        raise RunError(f"{name}: format {schema.shown(document['format'])}, which this tool does not know (it "
                       f"reads {earlier_formats.known_words(known)})")
    return ours, earlier_formats.rules_of(ours, found) if ours == "epochs" else schema.load(ours)


class Entries(NamedTuple):
    """A file's benchmarks as read: per trial each repetition's ns per call,
    block and whether it was disturbed, by its index; each trial's stated
    estimate, its interval and its other aggregates."""
    repetitions: Dict[str, Dict[int, float]]
    blocks: Dict[str, Dict[int, int]]
    disturbed: Dict[str, Dict[int, bool]]
    estimates: Dict[str, float]
    intervals: Dict[str, Optional[Interval]]
    aggregates: Dict[str, Dict[str, float]]


def entries_of(document: dict, name: str) -> Entries:
    found = Entries({}, {}, {}, {}, {}, {})
    for entry in document["benchmarks"]:
        if entry.get("run_type", "iteration") != "iteration":
            if entry.get("aggregate_name") == "estimate":
                found.estimates[entry["run_name"]] = entry["real_time"]
                found.intervals[entry["run_name"]] = interval_of(entry.get("estimate_interval"))
            elif "aggregate_name" in entry:
                found.aggregates.setdefault(entry["run_name"], {})[entry["aggregate_name"]] = entry["real_time"]
            continue
        if entry.get("time_unit", "ns") != "ns":
            raise RunError(f"{name}: {entry['name']}: times in {entry['time_unit']}, not ns")
        times = found.repetitions.setdefault(entry["name"], {})
        index = int(entry.get("repetition_index", len(times)))
        if index in times:
            raise RunError(f"{name}: {entry['name']}: repetition {index} twice")
        times[index] = entry["real_time"]
        found.blocks.setdefault(entry["name"], {})[index] = entry.get("block", 0)
        found.disturbed.setdefault(entry["name"], {})[index] = bool(entry.get("disturbed", False))
    missing = [trial.name for trial in TRIALS if trial.name not in found.repetitions]
    if missing:
        raise RunError(f"{name}: no benchmark {missing[0]}")
    return found


Stated = Tuple[Dict[str, float], Dict[str, Optional[Interval]], Dict[int, Tuple[Optional[int], bool]]]


def stated_of(stated: dict, name: str, repetitions: Dict[str, Dict[int, float]]) -> Stated:
    """What a run of popcount_epochs states beside its epochs: per value's
    bit-clearing trial its b/a and that interval, per width the crossover;
    its epochs, one repetition a round of every trial."""
    if stated.get("estimates_only"):
        raise RunError(f"{name}: each trial's estimate alone (popcount_epochs --estimates-only), not the "
                       "epochs this tool reads: write the run's JSON without --estimates-only")
    for k, ratio in enumerate(stated["ratios"]):
        if not LEAST_RATIO <= ratio["b_over_a"] <= MOST_RATIO:
            raise RunError(f"{name}: context.popcount_epochs.ratios[{k}].b_over_a: {ratio['b_over_a']:g}, outside "
                           f"the {LEAST_RATIO:g} to {MOST_RATIO:g} of any ratio of two runs' figures")
    given = {(ratio["clearing"], ratio["value"]): ratio for ratio in stated["ratios"]}
    of_pair = {pair.clearing.name: given[pair.clearing.routine.name, pair.hex] for pair in PAIRS
               if (pair.clearing.routine.name, pair.hex) in given}
    ratios = {clearing: ratio["b_over_a"] for clearing, ratio in of_pair.items()}
    ratio_intervals = {clearing: interval_of(ratio["b_over_a_interval"]) for clearing, ratio in of_pair.items()}
    crossovers = {int(width): (found["set_bits"], found["sure"]) for width, found in stated["crossover"].items()}
    lacking = [pair.clearing.name for pair in PAIRS if pair.clearing.name not in ratios]
    if lacking:
        raise RunError(f"{name}: context.popcount_epochs.ratios: none for {lacking[0]}")
    # The pairs of epochs are round k of a value's two trials.
    for trial in TRIALS:
        if sorted(repetitions[trial.name]) != list(range(stated["rounds"])):
            raise RunError(f"{name}: {trial.name}: not one repetition for each of the run's {stated['rounds']} "
                           "rounds")
    return ratios, ratio_intervals, crossovers


def read_json(data: bytes, name: str) -> Run:
    document = parse(data, name)
    if json_kinds.of_document(document) is json_kinds.VERSUS:
        raise RunError(f"{name}: {json_kinds.VERSUS.instead_of('a run of one build')}")
    form, rules = schema_of(document, name)
    problem = schema.first_problem(document, rules)
    if problem is None and form == "epochs":
        problem = ending.problem(document["context"]["popcount_epochs"], "context.popcount_epochs")
    if problem:
        where, what = problem
        raise RunError(f"{name}: {where or 'the file'}: {what} (as a {DESCRIPTIONS[form]})")
    found = entries_of(document, name)
    repetitions = found.repetitions
    epochs = {trial: tuple(times[k] for k in sorted(times)) for trial, times in repetitions.items()}
    stated_context = document["context"]["popcount_epochs"] if form == "epochs" else None
    ratios, ratio_intervals, crossovers = ({}, {}, {}) if stated_context is None else stated_of(stated_context, name,
                                                                                                repetitions)
    ordered = {trial: sorted(times) for trial, times in repetitions.items()}
    method = dict(stated_context["method"]) if stated_context else None
    return Run(name, epochs, form == "epochs", found.estimates, ratios, found.intervals, ratio_intervals, crossovers,
               {trial: tuple(found.blocks[trial][k] for k in keys) for trial, keys in ordered.items()},
               {trial: tuple(found.disturbed[trial][k] for k in keys) for trial, keys in ordered.items()}, method,
               found.aggregates, stated_context)


def read_run(data: bytes, name: str) -> Run:
    """A run from its file's bytes: JSON, or else a report."""
    if json_kinds.opens_json(data):
        run = read_json(data, name)
        figures = [(trial.name, ns) for trial in TRIALS for ns in run.epochs[trial.name]]
        figures += [(trial.name, run.estimates[trial.name]) for trial in TRIALS if trial.name in run.estimates]
    else:
        try:
            read = report.read_report(data, name)
        except report.ReportError as error:
            raise RunError(str(error))
        run = Run(name, {report.TRIAL_AT[t.line].name: (t.seconds * 1e9 / report.CALLS,) for t in read.trials},
                  False, {}, {})
        figures = [(f"line {t.line}", t.seconds * 1e9 / report.CALLS) for t in read.trials]
    for where, ns in figures:
        if not LEAST_NS <= ns <= MOST_NS:
            raise RunError(f"{name}: {where}: {ns:g} ns per call, outside the {LEAST_NS:g} to {MOST_NS:g} ns of "
                           "any run: no spread or ratio can be taken from it")
    return run
