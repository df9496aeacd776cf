"""A run of popcount_epochs from its --json file, read in bounded memory:
the file streamed (json_stream), each entry checked against its schema
(docs/formats/epochs.schema.json) as it comes and kept as a few numbers,
every epoch in compact arrays, so that a run of half an hour (256 MB) is
read in what its epochs' numbers take. Then checked against the trial
table: every trial the run times, in its order, one epoch for every round,
each figure within what any run can state and inside its own interval.

Every field is named once, in the readers of epochs_types (figure_of,
ratio_of, state_of, record_of) and here: a field renamed in the format is
one edit there. A field the format may lack is read as None.

Formats 4 and 3 are read as format 5 less the fields added since
(earlier_formats): 4 without how the run ended, 3 without its seed
either, its method's confidence as state_confidence. Format 2, written
before the fastest state, is read for its epochs alone
(weather=True, for the weather chart): its entries of epochs are those of
the later formats, checked by their schema; it states no state, no method
and no figure a chart of the state could use."""

from array import array
from typing import Any, Callable, Dict, List, Optional, Tuple

from . import earlier_formats, ending, json_kinds, json_stream, schema
from .epochs_types import (Crossover, Epochs, EpochsError, Figure, Ratio, Run, figure_of, ratio_of, record_of, slots,
                           state_of)
from .run_files import JSON_BYTES, LEAST_NS, LEAST_RATIO, MOST_NS, MOST_RATIO
from .trials import PAIRS, TIMED_TRIALS, TRIALS, Trial

EPOCHS = earlier_formats.EPOCHS
SCHEMA = EPOCHS.schema
METHOD = (*EPOCHS.added_to, "method")
WHAT = "JSON file of popcount_epochs"
OF_EPOCHS = "a report of popcount_bench or a run of popcount_epochs"
# The format read for its epochs alone, and the method its files lacked:
# popcount_epochs' constants when it first wrote format 3.
EPOCHS_ONLY_FORMAT = 2
EPOCHS_ONLY_METHOD = {"state_anchor_share": 0.01, "state_anchor_fewest": 5, "state_margin": 0.05,
                      "fewest_state_epochs": 3, "fewest_state_blocks": 6, "fewest_usable_epochs": 20,
                      "state_confidence": 0.99}


def bound(head: bytes) -> Tuple[int, str]:
    return JSON_BYTES, WHAT


class Collected:
    """What the entries of benchmarks give, as they come."""

    def __init__(self) -> None:
        self.rounds: Dict[str, "array[int]"] = {}
        self.epochs: Dict[str, Epochs] = {}
        self.aggregates: Dict[Tuple[str, str], dict] = {}
        self.alone = False  # an estimate alone in place of the epochs (--estimates-only)

    def take(self, entry: dict) -> None:
        trial = entry["run_name"]
        if entry["run_type"] == "aggregate":
            self.aggregates[trial, entry["aggregate_name"]] = entry
            return
        if "block" not in entry:
            self.alone = True
            return
        if trial not in self.epochs:
            self.epochs[trial] = Epochs(array("d"), array("l"), bytearray())
            self.rounds[trial] = array("l")
        epochs = self.epochs[trial]
        epochs.ns.append(entry["real_time"])
        epochs.block.append(entry["block"])
        epochs.disturbed.append(1 if entry["disturbed"] else 0)
        self.rounds[trial].append(entry["repetition_index"])


def method_named(method: dict, form: int) -> Dict[str, float]:
    """A run's method with every constant under the name the format
    writes now."""
    then = {old: new for new, old in earlier_formats.names_then(EPOCHS, form, METHOD).items()}
    return {then.get(name, name): value for name, value in method.items()}


def format_of(document: dict, name: str, weather: bool) -> int:
    found = document.get("format")
    readable = earlier_formats.readable(EPOCHS) + ((EPOCHS_ONLY_FORMAT,) if weather else ())
    if not any(schema.equal(found, each) for each in readable):
        if "format" not in document:
            raise EpochsError(f"{name}: no format: not a {WHAT} (it has one at the top)")
        also = f", and format {EPOCHS_ONLY_FORMAT} for its epochs alone" if weather else ""
        raise EpochsError(f"{name}: format {schema.shown(found)}, which this tool does not know (it reads "
                          f"{earlier_formats.known_words(earlier_formats.readable(EPOCHS))}{also})")
    return int(document["format"])


class Reader:
    """A run as its file is read: takes, for json_stream, what to do with
    each entry of benchmarks as it comes; finish, the run once the file is
    read. weather: format 2 too, for its epochs alone."""

    def __init__(self, name: str, weather: bool = False):
        self.name, self.weather = name, weather
        self.rules = schema.load(SCHEMA)
        self.collected = Collected()
        # An aggregate the format would refuse, where the file may yet say
        # it is format 2 (whose aggregates the weather leaves alone).
        self.doubtful: Optional[schema.Problem] = None
        self.takes: Dict[str, json_stream.Take] = {"benchmarks": self.take}

    def take(self, field: str, k: int, entry: Any, so_far: Dict[str, Any]) -> None:
        if k == 0 and json_kinds.of_document({**so_far, "benchmarks": []}) is json_kinds.GOOGLE_BENCHMARK:
            raise EpochsError(f"{self.name}: {json_kinds.GOOGLE_BENCHMARK.instead_of(OF_EPOCHS)}")
        where = f"benchmarks[{k}]"
        epoch = isinstance(entry, dict) and entry.get("run_type") == "iteration" and "block" in entry
        rules = self.rules["$defs"]["epoch"] if epoch else self.rules["properties"]["benchmarks"]["items"]
        problem = schema.problem_at(entry, rules, self.rules, where)
        if problem is None:
            self.collected.take(entry)
            return
        aggregate = isinstance(entry, dict) and entry.get("run_type") == "aggregate"
        if not (self.weather and aggregate):
            raise EpochsError(f"{self.name}: {problem[0]}: {problem[1]} (as a {WHAT})")
        self.doubtful = self.doubtful or problem

    def finish(self, document: dict) -> Run:
        name = self.name
        form = format_of(document, name, self.weather)
        if form == EPOCHS_ONLY_FORMAT:
            context = epochs_only_context(document, self.rules, name)
        else:
            rules = earlier_formats.rules_of(SCHEMA, form)
            problem = self.doubtful or schema.problem_at(without_items(document), items_open(rules), rules, "") \
                or ending.problem(document["context"]["popcount_epochs"], "context.popcount_epochs")
            if problem:
                raise EpochsError(f"{name}: {problem[0] or 'the file'}: {problem[1]} (as a {WHAT})")
            context = document["context"]
        if self.collected.alone or context["popcount_epochs"].get("estimates_only"):
            raise EpochsError(f"{name}: each trial's estimate alone (popcount_epochs --estimates-only), not its "
                              "epochs: write the run's JSON without --estimates-only")
        return assemble(name, form, context, self.collected)


def read_run(read: Callable[[int], bytes], name: str, weather: bool = False) -> Run:
    """The run in the file that read(n) reads."""
    reader = Reader(name, weather)
    try:
        document = json_stream.read_object(read, name, JSON_BYTES, WHAT, reader.takes)
    except json_stream.JsonError as error:
        raise EpochsError(str(error))
    return reader.finish(document)


def without_items(document: dict) -> dict:
    return dict(document, benchmarks=[])


def items_open(rules: dict) -> dict:
    """The schema with benchmarks' entries taken as they come: each is
    checked on its own as it is read."""
    properties = dict(rules["properties"], benchmarks={"type": "array"})
    return dict(rules, properties=properties)


def epochs_only_context(document: dict, rules: dict, name: str) -> dict:
    """A format 2 file's context, the fields the later formats share checked
    by their schema of them."""
    ours = rules["properties"]["context"]["properties"]["popcount_epochs"]["properties"]
    context = document.get("context")
    if not isinstance(context, dict) or not isinstance(context.get("popcount_epochs"), dict):
        raise EpochsError(f"{name}: context: has no popcount_epochs (as a {WHAT})")
    stated = context["popcount_epochs"]
    for field in ("epoch_ms", "rounds", "seconds", "blocks", "placements", "evidence", "disturbed_epochs",
                  "epochs", "warnings"):
        if field not in stated:
            raise EpochsError(f"{name}: context.popcount_epochs: has no {field} (as a {WHAT})")
        problem = schema.problem_at(stated[field], ours[field], rules, f"context.popcount_epochs.{field}")
        if problem:
            raise EpochsError(f"{name}: {problem[0]}: {problem[1]} (as a {WHAT})")
    for field in ("date", "executable"):
        if not isinstance(context.get(field), str):
            raise EpochsError(f"{name}: context.{field}: expected a string (as a {WHAT})")
    return {**context, "popcount_epochs": {**stated, "method": EPOCHS_ONLY_METHOD, "state": None, "record": None,
                                           "ratios": [], "crossover": {}, "instruction_timed": False}}


def check_figure(figure: Figure, name: str) -> None:
    where = f"{name}: {figure.trial}_estimate"
    for field, ns in (("real_time", figure.ns), ("_min", figure.cheapest), ("_median", figure.median)):
        if ns is not None and not LEAST_NS <= ns <= MOST_NS:
            raise EpochsError(f"{where}: {field} {ns:g} ns per call, outside the {LEAST_NS:g} to {MOST_NS:g} ns of "
                              "any run")
    if figure.interval is not None and not figure.interval.low <= figure.ns <= figure.interval.high:
        raise EpochsError(f"{where}: estimate_interval {figure.interval.low:g} to {figure.interval.high:g}, which "
                          f"does not hold its figure, {figure.ns:g}")
    if (figure.interval is None) == (figure.unsteady is None):
        raise EpochsError(f"{where}: an interval and a cause of unsteadiness together, or neither: a steady figure "
                          "has an interval, an unsteady one a cause")


def check_ratio(ratio: Ratio, name: str, k: int) -> None:
    where = f"{name}: context.popcount_epochs.ratios[{k}]"
    if not LEAST_RATIO <= ratio.ratio <= MOST_RATIO:
        raise EpochsError(f"{where}.b_over_a: {ratio.ratio:g}, outside the {LEAST_RATIO:g} to {MOST_RATIO:g} of any "
                          "ratio of two runs' figures")
    if ratio.interval is not None and not ratio.interval.low <= ratio.ratio <= ratio.interval.high:
        raise EpochsError(f"{where}.b_over_a_interval: {ratio.interval.low:g} to {ratio.interval.high:g}, which does "
                          f"not hold its b/a, {ratio.ratio:g}")
    if (ratio.interval is None) == (ratio.unsteady is None):
        raise EpochsError(f"{where}: an interval and a cause of unsteadiness together, or neither")


def epochs_in_order(name: str, names: List[str], collected: Collected, rounds: int,
                    blocks: int) -> Dict[str, Epochs]:
    """Each trial's epochs, one for each of the run's rounds, in their
    order, each a cost any run can give, of one of the run's blocks."""
    epochs: Dict[str, Epochs] = {}
    for timed in names:
        if timed not in collected.epochs:
            raise EpochsError(f"{name}: no epochs of {timed}")
        found, order = collected.epochs[timed], collected.rounds[timed]
        if sorted(order) != list(range(rounds)):
            raise EpochsError(f"{name}: {timed}: not one epoch for each of the run's {rounds} rounds")
        by_round = sorted(range(len(order)), key=order.__getitem__)
        ns = array("d", (found.ns[k] for k in by_round))
        block = array("l", (found.block[k] for k in by_round))
        for k, each in enumerate(ns):
            if not LEAST_NS <= each <= MOST_NS:
                raise EpochsError(f"{name}: {timed}: round {k}: {each:g} ns per call, outside the {LEAST_NS:g} to "
                                  f"{MOST_NS:g} ns of any run")
        if max(block) >= blocks:
            raise EpochsError(f"{name}: {timed}: an epoch of block {max(block)}, where the run has {blocks} blocks")
        epochs[timed] = Epochs(ns, block, bytearray(found.disturbed[k] for k in by_round))
    return epochs


def stated_figures(name: str, expected: List[Tuple[Trial, str]], collected: Collected,
                   stated: dict) -> Tuple[List[Figure], List[Ratio]]:
    """Each trial's figure and each value's b/a, as the run states them,
    each checked against what any run can state."""
    figures = []
    for trial, algorithm in expected:
        estimate = collected.aggregates.get((trial.name, "estimate"))
        if estimate is None:
            raise EpochsError(f"{name}: no {trial.name}_estimate, the trial's figure")
        figure = figure_of(trial, algorithm, estimate, collected.aggregates.get((trial.name, "min")),
                           collected.aggregates.get((trial.name, "median")))
        check_figure(figure, name)
        figures.append(figure)
    given = [(entry["clearing"], entry["tree"], entry["value"]) for entry in stated["ratios"]]
    wanted = [(pair.clearing.routine.name, pair.tree.routine.name, pair.hex) for pair in PAIRS]
    if given != wanted:
        k = next(k for k in range(len(wanted)) if k >= len(given) or given[k] != wanted[k])
        raise EpochsError(f"{name}: context.popcount_epochs.ratios[{k}]: "
                          f"{'/'.join(given[k]) if k < len(given) else 'nothing'} where the table has "
                          f"{'/'.join(wanted[k])}")
    ratios = []
    for k, (entry, pair) in enumerate(zip(stated["ratios"], PAIRS)):
        ratio = ratio_of(entry, pair.width)
        check_ratio(ratio, name, k)
        ratios.append(ratio)
    return figures, ratios


def assemble(name: str, form: int, context: dict, collected: Collected) -> Run:
    stated = context["popcount_epochs"]
    rounds, blocks = stated["rounds"], stated["blocks"]
    instruction = bool(stated["instruction_timed"])
    if form == EPOCHS_ONLY_FORMAT:
        # Its files state no such field: the instruction's trials are there or not.
        instruction = any(trial.name in collected.epochs for trial in TIMED_TRIALS if trial not in TRIALS)
        stated = {**stated, "instruction_timed": instruction}
    expected = slots(instruction)
    names = [trial.name for trial, _ in expected]
    for timed in collected.epochs:
        if timed not in names:
            raise EpochsError(f"{name}: {timed}: a trial this run does not time (its instruction_timed is "
                              f"{str(bool(stated['instruction_timed'])).lower()})")
    epochs = epochs_in_order(name, names, collected, rounds, blocks)
    figures, ratios = stated_figures(name, expected, collected, stated) if form != EPOCHS_ONLY_FORMAT else ([], [])
    crossovers = {int(width): Crossover(found["set_bits"], bool(found["sure"]))
                  for width, found in stated["crossover"].items()}
    return Run(name, form, context["date"], context["executable"], context.get("num_cpus", 0),
               stated.get("machine", {}).get("processor"),
               stated.get("machine", {}).get("host"), stated.get("build"), stated.get("seed"),
               stated.get("precision_pct"), stated.get("max_seconds"), stated.get("ended_by"),
               bool(stated["instruction_timed"]), stated["epoch_ms"], rounds, stated["seconds"], blocks,
               tuple(stated["placements"]), stated["evidence"], stated["disturbed_epochs"], stated["epochs"],
               stated.get("estimate", ""), method_named(stated["method"], form), state_of(stated.get("state")),
               record_of(stated.get("record")), tuple(ratios), crossovers, tuple(stated["warnings"]),
               tuple(figures), epochs)
