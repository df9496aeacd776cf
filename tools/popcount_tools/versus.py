"""A run of popcount_epochs --versus PROGRAM, from its JSON file: B against
A in one run, trial by trial, from the pairs of their epochs. The file is
checked against its schema (docs/formats/versus.schema.json) and against
the trial table before any figure is taken from it: every trial of the
table in its order, each width's call alone, one epoch of each side for
every round; and every figure it states of B/A must be what its own
epochs give (versus_pairs), each geometric mean what its trials' B/A
give. Format 3 is read as format 4 less how the run ended
(earlier_formats).

The file is read in bounded memory (json_stream): each entry of trials and
floor, which hold the epochs, is checked as it comes and then let go but
for its figures, so that a file of 150 MB costs what one entry takes."""

import io
import math
import os
from typing import Any, Callable, Dict, List, NamedTuple, NoReturn, Optional, Tuple

from . import earlier_formats, ending, json_kinds, json_stream, schema, verdicts, versus_pairs
from .errors import ToolError
from .names import printable
from .run_files import JSON_BYTES, LEAST_NS, LEAST_RATIO, MOST_NS, MOST_RATIO, Interval, interval_of
from .trials import TABLE, TIMED_TRIALS, TRIALS

VERSUS = earlier_formats.VERSUS
SCHEMA = VERSUS.schema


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
    own_figures_disagree: bool = False
    dearer_over_cheaper: Optional[float] = None
    blocks: Optional[int] = None
    usable_pairs: Optional[int] = None
    pairs_in_state: Optional[int] = None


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
    a_version: str = ""
    b_version: str = ""
    date: str = ""
    core: Optional[int] = None
    epoch_ms: float = 0.0
    seconds: float = 0.0
    evidence: str = ""
    disturbed_epochs: int = 0
    epochs: int = 0
    estimate: str = ""  # how B/A is taken, in words
    over: str = ""  # and over what
    method: Dict[str, float] = {}
    warnings: Tuple[str, ...] = ()
    alpha: float = 0.05
    seed: Optional[int] = None
    precision_pct: Optional[float] = None  # asked; None for a run of fixed length, or a format that does not say
    max_seconds: Optional[float] = None  # the budget, the same
    ended_by: Optional[str] = None  # why it stopped (ending): None where the format does not say


def ratio_of(entry: dict, width: int) -> Ratio:
    """Every field of an entry the tools take, named here only."""
    return Ratio(entry["routine"], width, entry.get("value", ""), entry.get("set_bits", 0), entry["ratio"],
                 interval_of(entry["ratio_interval"]), entry["unsteady"], entry["verdict"], entry["a_ns_per_call"],
                 entry["b_ns_per_call"], bool(entry.get("own_figures_disagree")), entry.get("dearer_over_cheaper"),
                 entry.get("blocks"), entry.get("usable_pairs"), entry.get("pairs_in_state"))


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


# What checking a trial's entry takes from the rest of the file, which the
# program writes before the trials.
NEEDED = ("rounds", "block_of_round", "method", "alpha_pct", "threshold_pct")


class Reader:
    """A run as its file is read, each entry of trials and floor checked as
    it comes and kept as its figures alone (its epochs let go): takes, for
    json_stream; finish, the run once the file is read."""

    def __init__(self, name: str):
        self.name = name
        self.rules = schema.load(SCHEMA)
        self.needed: Optional[dict] = None
        self.pending: List[Tuple[str, int, dict]] = []  # entries that came before what checks them
        self.kept: Dict[str, List[Tuple[int, dict]]] = {"trials": [], "floor": []}
        self.takes: Dict[str, json_stream.Take] = {"trials": self.take, "floor": self.take,
                                                   "benchmarks": self.refuse}

    def fail(self, problem: schema.Problem) -> NoReturn:
        where, what = problem
        raise VersusError(f"{self.name}: {where or 'the file'}: {what} (as a JSON file of popcount_epochs --versus)")

    def refuse(self, field: str, k: int, entry: Any, so_far: Dict[str, Any]) -> None:
        kind = json_kinds.of_document({**so_far, "benchmarks": []})
        raise VersusError(f"{self.name}: {kind.instead_of('one of popcount_epochs --versus PROGRAM')}")

    def refuse_kind(self, document: Dict[str, Any]) -> int:
        """A file of another format, by the number it states; else the
        format it is read as."""
        known = earlier_formats.readable(VERSUS)
        if "format" not in document:
            return known[0]
        if not any(schema.equal(document["format"], each) for each in known):
            raise VersusError(f"{self.name}: format {schema.shown(document['format'])}, which this tool does not "
                              f"know (it reads {earlier_formats.known_words(known)})")
        return int(document["format"])

    def take(self, field: str, k: int, entry: Any, so_far: Dict[str, Any]) -> None:
        self.refuse_kind(so_far)
        problem = schema.problem_at(entry, self.rules["properties"][field]["items"], self.rules, f"{field}[{k}]")
        if problem:
            self.fail(problem)
        if self.needed is None and all(name in so_far for name in NEEDED):
            self.needed = self.checked_needs(so_far)
        if self.needed is None:
            self.pending.append((field, k, entry))
        else:
            self.check(field, k, entry)

    def checked_needs(self, document: Dict[str, Any]) -> dict:
        for name in NEEDED:
            if name not in document:
                self.fail(("", f"has no {name}"))
            problem = schema.problem_at(document[name], self.rules["properties"][name], self.rules, name)
            if problem:
                self.fail(problem)
        if len(document["block_of_round"]) != document["rounds"]:
            raise VersusError(f"{self.name}: block_of_round: {len(document['block_of_round'])} rounds, where the "
                              f"run says {document['rounds']}")
        return {name: document[name] for name in NEEDED}

    def check(self, field: str, k: int, entry: dict) -> None:
        """An entry's every figure against its epochs; what is kept of it."""
        name, needed = self.name, self.needed
        assert needed is not None
        rounds = needed["rounds"]
        if len(entry["b_first"]) != rounds:
            raise VersusError(f"{name}: {field}[{k}].b_first: {len(entry['b_first'])} rounds, one for each of the "
                              f"run's {rounds} rounds expected")
        for side in ("a", "b"):
            for what in ("epochs", "disturbed"):
                if len(entry[what][side]) != rounds:
                    raise VersusError(f"{name}: {field}[{k}].{what}.{side}: {len(entry[what][side])} epochs, one "
                                      f"for each of the run's {rounds} rounds expected")
            for n, ns in enumerate(entry["epochs"][side]):
                if not LEAST_NS <= ns <= MOST_NS:
                    raise VersusError(f"{name}: {field}[{k}].epochs.{side}[{n}]: {ns:g} ns per call, outside the "
                                      f"{LEAST_NS:g} to {MOST_NS:g} ns of any run")
        for where, ns in [("a_ns_per_call", entry["a_ns_per_call"]), ("b_ns_per_call", entry["b_ns_per_call"])]:
            if not LEAST_NS <= ns <= MOST_NS:
                raise VersusError(f"{name}: {field}[{k}].{where}: {ns:g} ns per call, outside the {LEAST_NS:g} "
                                  f"to {MOST_NS:g} ns of any run")
        check_ratio(entry, f"{name}: {field}[{k}]", needed["threshold_pct"] / 100, needed["alpha_pct"] / 100)
        different = versus_pairs.difference(entry, needed["block_of_round"],
                                            versus_pairs.Method.stated(needed["method"]))
        if different:
            what, instead = different
            label = f"{entry['routine']}/{entry['value']}" if "value" in entry else f"{entry['routine']}"
            raise VersusError(f"{name}: {field}[{k}].{what}: {schema.shown(nested(entry, what))} for "
                              f"{printable(label)}, where its epochs give {instead}")
        check_own(entry, f"{name}: {field}[{k}]")
        self.kept[field].append((k, {key: value for key, value in entry.items()
                                     if key not in ("epochs", "disturbed", "b_first")}))

    def finish(self, document: dict) -> "Versus":
        name = self.name
        if "benchmarks" in document:
            self.refuse("benchmarks", 0, None, document)
        rules = earlier_formats.rules_of(SCHEMA, self.refuse_kind(document))
        problem = schema.problem_at(document, items_open(rules), rules, "") or ending.problem(document, "")
        if problem:
            self.fail(problem)
        if self.needed is None:
            self.needed = self.checked_needs(document)
        for field, k, entry in self.pending:
            self.check(field, k, entry)
        trials = [entry for _, entry in sorted(self.kept["trials"], key=lambda kept: kept[0])]
        floors = [entry for _, entry in sorted(self.kept["floor"], key=lambda kept: kept[0])]
        return assemble(name, dict(document, trials=trials, floor=floors))


def items_open(rules: dict) -> dict:
    """The schema with the entries of trials and floor taken as they come:
    each is checked on its own as it is read."""
    properties = dict(rules["properties"], trials={"type": "array", "minItems": 1},
                      floor={"type": "array", "minItems": 1})
    return dict(rules, properties=properties)


def assemble(name: str, document: dict) -> "Versus":
    """The run from its checked file, its entries' epochs let go."""
    stated = [(entry["routine"], entry["value"]) for entry in document["trials"]]
    # A processor without the instruction leaves its trials out.
    instruction = {trial.routine.name for trial in TIMED_TRIALS if trial not in TRIALS}
    table = TIMED_TRIALS if any(routine in instruction for routine, _ in stated) else TRIALS
    expected = [(trial.routine.name, trial.hex) for trial in table]
    for k in range(max(len(stated), len(expected))):
        found = "/".join(stated[k]) if k < len(stated) else "nothing"
        wanted = "/".join(expected[k]) if k < len(expected) else "nothing"
        if found != wanted:
            raise VersusError(f"{name}: trials[{k}]: {printable(found)} where the table has {wanted}")
    floors = [(entry["routine"], entry["width"]) for entry in document["floor"]]
    if floors != [(width.call_alone.name, width.width) for width in TABLE]:
        raise VersusError(f"{name}: floor: {printable(str(floors))} where the table has "
                          f"{[(width.call_alone.name, width.width) for width in TABLE]}")
    for routine, mean in document["geometric_mean"].items():
        if not LEAST_RATIO <= mean <= MOST_RATIO:
            raise VersusError(f"{name}: geometric_mean.{printable(routine)}: {mean:g}, outside the {LEAST_RATIO:g} to "
                              f"{MOST_RATIO:g} of any ratio of two runs' figures")
    check_geometric_means(document, name)
    trials = tuple(ratio_of(entry, trial.width) for entry, trial in zip(document["trials"], table))
    floor = {entry["width"]: ratio_of(entry, entry["width"]) for entry in document["floor"]}
    return Versus(name, document["a"]["program"], document["b"]["program"], document["blocks"], document["rounds"],
                  document["threshold_pct"] / 100, trials, floor, dict(document["geometric_mean"]),
                  document["a"]["version"], document["b"]["version"], document["date"], document.get("core"),
                  document["epoch_ms"], document["seconds"], document["evidence"], document["disturbed_epochs"],
                  document["epochs"], document["estimate"], document["over"], dict(document["method"]),
                  tuple(document["warnings"]), document["alpha_pct"] / 100, document.get("seed"),
                  document.get("precision_pct"), document.get("max_seconds"), document.get("ended_by"))


def read_from(read: Callable[[int], bytes], name: str) -> "Versus":
    """The run in the file that read(n) reads, in what one entry takes."""
    reader = Reader(name)
    try:
        document = json_stream.read_object(read, name, JSON_BYTES, "JSON file of popcount_epochs --versus",
                                           reader.takes)
    except json_stream.JsonError as error:
        raise VersusError(str(error))
    return reader.finish(document)


def read_versus(data: bytes, name: str) -> "Versus":
    return read_from(io.BytesIO(data).read, name)


def labels(found: "Versus", given_a: Optional[str] = None, given_b: Optional[str] = None) -> Tuple[str, str]:
    """A's and B's names in a chart: as given, else each program's folder
    and name (two builds are mostly one program's name in two folders)."""
    def label(given: Optional[str], program: str) -> str:
        return printable(given or os.path.join(*os.path.normpath(program).split(os.sep)[-2:]))
    return label(given_a, found.a_program), label(given_b, found.b_program)
