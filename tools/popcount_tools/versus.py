"""A run of popcount_epochs --versus PROGRAM, from its JSON file: B against
A in one run, trial by trial, from the pairs of their epochs. The file is
checked against its schema (docs/formats/versus.schema.json) and against
the trial table before any figure is taken from it: every trial of the
table in its order, each width's call alone, one epoch of each side for
every round; and every figure it states of B/A must be what its own
epochs give (versus_pairs), each geometric mean what its trials' B/A
give."""

import math
from typing import Dict, NamedTuple, Optional, Sequence, Tuple

from . import json_kinds, schema, verdicts, versus_pairs
from .errors import ToolError
from .names import printable
from .run_files import JSON_BYTES, LEAST_NS, LEAST_RATIO, MOST_NS, MOST_RATIO, Interval, interval_of, parse
from .trials import TABLE, TIMED_TRIALS, TRIALS, Trial

SCHEMA = "versus"


def bound(head: bytes) -> Tuple[int, str]:
    return JSON_BYTES, "JSON file of popcount_epochs --versus"


class VersusError(ToolError):
    """A file that is not a run of popcount_epochs --versus: where, and why."""


class Ratio(NamedTuple):
    """B/A on one trial, or on a width's call alone, as the run states it."""
    routine: str
    width: int
    hex: str  # "" for the call alone
    set_bits: int  # 0 for the call alone
    ratio: float
    interval: Optional[Interval]  # None where the run calls B/A unsteady
    unsteady: Optional[str]
    verdict: Optional[str]  # None where unsteady
    a_ns: float
    b_ns: float


class Versus(NamedTuple):
    name: str
    a_program: str
    b_program: str
    blocks: int
    rounds: int
    threshold: float
    trials: Tuple[Ratio, ...]  # in the table's order
    floor: Dict[int, Ratio]  # per width, its call alone
    geometric_means: Dict[str, float]


def ratio_of(entry: dict, width: int) -> Ratio:
    return Ratio(entry["routine"], width, entry.get("value", ""), entry.get("set_bits", 0), entry["ratio"],
                 interval_of(entry["ratio_interval"]), entry["unsteady"], entry["verdict"], entry["a_ns_per_call"],
                 entry["b_ns_per_call"])


def check_ratio(entry: dict, where: str, threshold: float, alpha: float) -> None:
    """A stated B/A that two runs' figures can make, inside its interval; an
    interval, a cause of unsteadiness and a verdict that agree; and the
    verdict the one its ratio and interval give at the run's level and
    threshold."""
    ratio, interval = entry["ratio"], entry["ratio_interval"]
    if not LEAST_RATIO <= ratio <= MOST_RATIO:
        raise VersusError(f"{where}.ratio: {ratio:g}, outside the {LEAST_RATIO:g} to {MOST_RATIO:g} of any ratio of "
                          "two runs' figures")
    if interval is not None and not interval["low"] <= ratio <= interval["high"]:
        raise VersusError(f"{where}.ratio_interval: {interval['low']:g} to {interval['high']:g}, which does not hold "
                          f"its ratio, {ratio:g}")
    if (interval is None) != (entry["unsteady"] is not None) or (entry["verdict"] is None) != (interval is None):
        raise VersusError(f"{where}: an interval, a verdict or a cause of unsteadiness without the others: a steady "
                          "ratio has an interval and a verdict, an unsteady one neither")
    if interval is not None:
        holds_one = interval["low"] <= 1 <= interval["high"]
        given = verdicts.verdict(1.0 if holds_one else 0.0, ratio, threshold,
                                 interval["coverage_pct"] / 100 < 1 - alpha)
        if entry["verdict"] != given:
            raise VersusError(f"{where}.verdict: {printable(entry['verdict'])!r}, where B/A {ratio:g} with its "
                              f"interval {interval['low']:g} to {interval['high']:g} gives {given!r}")


def check_own(entry: dict, where: str) -> None:
    """Whether the own figures' ratio lies outside B/A's interval, as the
    entry says."""
    interval = entry["ratio_interval"]
    a_ns, b_ns = entry["a_ns_per_call"], entry["b_ns_per_call"]
    if interval is not None and a_ns > versus_pairs.ROUNDING:
        # Each figure to 6 decimals: the own ratio on an end of the interval
        # may fall either side.
        r = versus_pairs.ROUNDING
        least, most = (b_ns - r) / (a_ns + r), (b_ns + r) / (a_ns - r)
        outside = set()
        if least < interval["low"] + r or most > interval["high"] - r:
            outside.add(True)
        if most >= interval["low"] - r and least <= interval["high"] + r:
            outside.add(False)
        if entry["own_figures_disagree"] not in outside:
            raise VersusError(f"{where}.own_figures_disagree: {str(entry['own_figures_disagree']).lower()}, where "
                              f"the own figures give B/A {b_ns / a_ns:g} against the interval {interval['low']:g} to "
                              f"{interval['high']:g}")
    elif interval is None and entry["own_figures_disagree"]:
        raise VersusError(f"{where}.own_figures_disagree: true for an unsteady B/A, which has no interval to disagree "
                          "with")


def check_geometric_means(document: dict, name: str) -> None:
    """The geometric means of B/A, per routine and of all the trials, as
    the trials' ratios give them (each written to 6 decimals, as is each
    mean)."""
    by_routine: Dict[str, list] = {"all": []}
    for entry in document["trials"]:
        by_routine.setdefault(entry["routine"], []).append(entry["ratio"])
        by_routine["all"].append(entry["ratio"])
    stated = document["geometric_mean"]
    if sorted(stated) != sorted(by_routine):
        raise VersusError(f"{name}: geometric_mean: of {', '.join(map(printable, stated))}, where the trials' "
                          f"routines and all are {', '.join(by_routine)}")
    for routine, ratios in by_routine.items():
        mean = math.exp(sum(map(math.log, ratios)) / len(ratios))
        slack = (mean / min(ratios) + 1) * versus_pairs.ROUNDING * (1 + 1e-6)
        if abs(stated[routine] - mean) > slack:
            raise VersusError(f"{name}: geometric_mean.{routine}: {stated[routine]:g}, where its trials' B/A give "
                              f"{mean:.6f}")


def nested(entry: dict, field: str):
    """A field of an entry, as a.b names one inside another."""
    for part in field.split("."):
        entry = entry[part]
    return entry


def checked_document(data: bytes, name: str) -> dict:
    """A file's document, of the format this tool reads and held to its
    schema."""
    document = parse(data, name)
    known = schema.load(SCHEMA)["properties"]["format"]["const"]
    kind = json_kinds.of_document(document)
    if kind in (json_kinds.EPOCHS, json_kinds.GOOGLE_BENCHMARK):
        raise VersusError(f"{name}: {kind.instead_of('one of popcount_epochs --versus PROGRAM')}")
    if isinstance(document, dict) and "format" in document and not schema.equal(document["format"], known):
        raise VersusError(f"{name}: format {schema.shown(document['format'])}, which this tool does not know (it "
                          f"reads format {known})")
    problem = schema.first_problem(document, schema.load(SCHEMA))
    if problem:
        where, what = problem
        raise VersusError(f"{name}: {where or 'the file'}: {what} (as a JSON file of popcount_epochs --versus)")
    return document


def table_of(document: dict, name: str) -> Sequence[Trial]:
    """The trial table the file's trials and floor are, in its order: the
    instruction's trials too where the file has any."""
    stated = [(entry["routine"], entry["value"]) for entry in document["trials"]]
    # A processor without the instruction leaves its trials out.
    instruction = {trial.routine.name for trial in TIMED_TRIALS if trial not in TRIALS}
    table = TIMED_TRIALS if any(routine in instruction for routine, _ in stated) else TRIALS
    expected = [(trial.routine.name, trial.hex) for trial in table]
    for k in range(max(len(stated), len(expected))):
        found = "/".join(stated[k]) if k < len(stated) else "nothing"
        wanted = "/".join(expected[k]) if k < len(expected) else "nothing"
        if found != wanted:
            raise VersusError(f"{name}: trials[{k}]: {found} where the table has {wanted}")
    floors = [(entry["routine"], entry["width"]) for entry in document["floor"]]
    if floors != [(width.call_alone.name, width.width) for width in TABLE]:
        raise VersusError(f"{name}: floor: {floors} where the table has "
                          f"{[(width.call_alone.name, width.width) for width in TABLE]}")
    return table


def check_epochs(entry: dict, where: str, rounds: int) -> None:
    """An entry's epochs, one for each round on each side, each a cost per
    call any run can give, and each side's own figure too."""
    if len(entry["b_first"]) != rounds:
        raise VersusError(f"{where}.b_first: {len(entry['b_first'])} rounds, one for each of the run's {rounds} "
                          "rounds expected")
    for side in ("a", "b"):
        for what in ("epochs", "disturbed"):
            if len(entry[what][side]) != rounds:
                raise VersusError(f"{where}.{what}.{side}: {len(entry[what][side])} epochs, one for each of the "
                                  f"run's {rounds} rounds expected")
        for n, ns in enumerate(entry["epochs"][side]):
            if not LEAST_NS <= ns <= MOST_NS:
                raise VersusError(f"{where}.epochs.{side}[{n}]: {ns:g} ns per call, outside the {LEAST_NS:g} to "
                                  f"{MOST_NS:g} ns of any run")
    for field, ns in [("a_ns_per_call", entry["a_ns_per_call"]), ("b_ns_per_call", entry["b_ns_per_call"])]:
        if not LEAST_NS <= ns <= MOST_NS:
            raise VersusError(f"{where}.{field}: {ns:g} ns per call, outside the {LEAST_NS:g} to {MOST_NS:g} ns of "
                              "any run")


def read_versus(data: bytes, name: str) -> Versus:
    document = checked_document(data, name)
    table = table_of(document, name)
    rounds = document["rounds"]
    method = versus_pairs.Method.stated(document["method"])
    if len(document["block_of_round"]) != rounds:
        raise VersusError(f"{name}: block_of_round: {len(document['block_of_round'])} rounds, where the run says "
                          f"{rounds}")
    for field in ("trials", "floor"):
        for k, entry in enumerate(document[field]):
            check_epochs(entry, f"{name}: {field}[{k}]", rounds)
            check_ratio(entry, f"{name}: {field}[{k}]", document["threshold_pct"] / 100,
                        document["alpha_pct"] / 100)
            different = versus_pairs.difference(entry, document["block_of_round"], method)
            if different:
                what, instead = different
                label = f"{entry['routine']}/{entry['value']}" if "value" in entry else f"{entry['routine']}"
                raise VersusError(f"{name}: {field}[{k}].{what}: {schema.shown(nested(entry, what))} for "
                                  f"{printable(label)}, where its epochs give {instead}")
            check_own(entry, f"{name}: {field}[{k}]")
    for routine, mean in document["geometric_mean"].items():
        if not LEAST_RATIO <= mean <= MOST_RATIO:
            raise VersusError(f"{name}: geometric_mean.{printable(routine)}: {mean:g}, outside the {LEAST_RATIO:g} to "
                              f"{MOST_RATIO:g} of any ratio of two runs' figures")
    check_geometric_means(document, name)
    trials = tuple(ratio_of(entry, trial.width) for entry, trial in zip(document["trials"], table))
    floor = {entry["width"]: ratio_of(entry, entry["width"]) for entry in document["floor"]}
    return Versus(name, document["a"]["program"], document["b"]["program"], document["blocks"], rounds,
                  document["threshold_pct"] / 100, trials, floor, dict(document["geometric_mean"]))
