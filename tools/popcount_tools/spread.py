"""How far each trial's figure moves from run to run: several runs of one
question, each a Google Benchmark JSON file (popcount_epochs --json, the
yardstick's --benchmark_out, repeat-runs' benchmark.json) or a report in
popcount_bench's own form, and per trial, per value's ratio and per width's
crossover the figure of every run with its spread."""

import json
import math
import statistics
from typing import Any, Callable, Dict, List, NamedTuple, Optional, Sequence, Tuple

from . import report, schema
from .errors import ToolError
from .stats import spread_pct

# The trials in the report's order, as the JSON names them, and per value
# the bit-clearing routine's trial, the tree's, and the value's set bits.
TRIALS = tuple(f"{routine}/0x{value:0{width // 4}x}" for _, routine, width, value in
               ((line, routine, width, (report.VALUES32 if width == 32 else report.VALUES64)[index])
                for line, routine, width, index in report.trial_lines()))
PAIRS = tuple((TRIALS[k], TRIALS[k + 1], bin(int(TRIALS[k].split("/")[1], 16)).count("1"),
               32 if k < 16 else 64) for k in range(0, len(TRIALS), 2))


class RunError(ToolError):
    """A file that is not a run this tool can read: where, and why."""


class Interval(NamedTuple):
    low: float
    high: float
    coverage_pct: float


class Run(NamedTuple):
    name: str
    epochs: Dict[str, Tuple[float, ...]]  # ns per call of each repetition, in its order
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


def is_json(data: bytes) -> bool:
    return data.lstrip()[:1] == b"{"


def bound(head: bytes) -> Tuple[int, str]:
    """How much of an input to read, by its first bytes: a JSON file or a
    report."""
    return (JSON_BYTES, "JSON file of runs") if is_json(head) else report.bound(head)


def finite(text: str) -> float:
    value = float(text)
    if not math.isfinite(value):
        raise ValueError(f"the number {text[:40]} is beyond the range of any run's")
    return value


def bounded(text: str) -> int:
    if len(text.lstrip("-")) > 18:
        raise ValueError(f"the number {text[:40]}... is beyond the range of any run's")
    return int(text)


def refuse_constant(text: str) -> None:
    raise ValueError(f"{text} is not a number JSON has")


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


def schema_of(document: Any, name: str) -> str:
    if not (isinstance(document, dict) and "format" in document):
        return "google-benchmark"
    context = document.get("context")
    ours = "epochs" if isinstance(context, dict) and "popcount_epochs" in context else "benchmark"
    known = schema.load(ours)["properties"]["format"]["const"]
    if not schema.equal(document["format"], known):
        raise RunError(f"{name}: format {schema.shown(document['format'])}, which this tool does not know (it "
                       f"reads format {known})")
    return ours


def read_json(data: bytes, name: str) -> Run:
    document = parse(data, name)
    form = schema_of(document, name)
    problem = schema.first_problem(document, schema.load(form))
    if problem:
        where, what = problem
        raise RunError(f"{name}: {where or 'the file'}: {what} (as a {DESCRIPTIONS[form]})")
    repetitions: Dict[str, Dict[int, float]] = {}
    blocks: Dict[str, Dict[int, int]] = {}
    disturbed: Dict[str, Dict[int, bool]] = {}
    estimates = {}
    intervals = {}
    for entry in document["benchmarks"]:
        if entry.get("run_type", "iteration") != "iteration":
            if entry.get("aggregate_name") == "estimate":
                estimates[entry["run_name"]] = entry["real_time"]
                intervals[entry["run_name"]] = interval_of(entry.get("estimate_interval"))
            continue
        if entry.get("time_unit", "ns") != "ns":
            raise RunError(f"{name}: {entry['name']}: times in {entry['time_unit']}, not ns")
        times = repetitions.setdefault(entry["name"], {})
        index = int(entry.get("repetition_index", len(times)))
        if index in times:
            raise RunError(f"{name}: {entry['name']}: repetition {index} twice")
        times[index] = entry["real_time"]
        blocks.setdefault(entry["name"], {})[index] = entry.get("block", 0)
        disturbed.setdefault(entry["name"], {})[index] = bool(entry.get("disturbed", False))
    missing = [trial for trial in TRIALS if trial not in repetitions]
    if missing:
        raise RunError(f"{name}: no benchmark {missing[0]}")
    epochs = {trial: tuple(times[k] for k in sorted(times)) for trial, times in repetitions.items()}
    ratios = {}
    ratio_intervals = {}
    crossovers = {}
    if form == "epochs":
        stated = document["context"]["popcount_epochs"]
        if stated.get("estimates_only"):
            raise RunError(f"{name}: each trial's estimate alone (popcount_epochs --estimates-only), not the "
                           "epochs this tool reads: write the run's JSON without --estimates-only")
        ratios = {f"{ratio['clearing']}/{ratio['value']}": ratio["b_over_a"] for ratio in stated["ratios"]}
        ratio_intervals = {f"{ratio['clearing']}/{ratio['value']}": interval_of(ratio["b_over_a_interval"])
                           for ratio in stated["ratios"]}
        crossovers = {int(width): (found["set_bits"], found["sure"]) for width, found in stated["crossover"].items()}
        lacking = [clearing for clearing, _, _, _ in PAIRS if clearing not in ratios]
        if lacking:
            raise RunError(f"{name}: context.popcount_epochs.ratios: none for {lacking[0]}")
        # The pairs of epochs are round k of a value's two trials.
        for trial in TRIALS:
            if sorted(repetitions[trial]) != list(range(stated["rounds"])):
                raise RunError(f"{name}: {trial}: not one repetition for each of the run's {stated['rounds']} "
                               "rounds")
    ordered = {trial: sorted(times) for trial, times in repetitions.items()}
    return Run(name, epochs, form == "epochs", estimates, ratios, intervals, ratio_intervals, crossovers,
               {trial: tuple(blocks[trial][k] for k in keys) for trial, keys in ordered.items()},
               {trial: tuple(disturbed[trial][k] for k in keys) for trial, keys in ordered.items()})


def read_run(data: bytes, name: str) -> Run:
    """A run from its file's bytes: JSON, or else a report."""
    if is_json(data):
        run = read_json(data, name)
        figures = [(trial, ns) for trial in TRIALS for ns in run.epochs[trial]]
        figures += [(trial, run.estimates[trial]) for trial in TRIALS if trial in run.estimates]
    else:
        try:
            read = report.read_report(data, name)
        except report.ReportError as error:
            raise RunError(str(error))
        run = Run(name, {f"{t.routine}/{t.hex}": (t.seconds * 1e9 / report.CALLS,) for t in read.trials}, False,
                  {}, {})
        figures = [(f"line {t.line}", t.seconds * 1e9 / report.CALLS) for t in read.trials]
    for where, ns in figures:
        if not LEAST_NS <= ns <= MOST_NS:
            raise RunError(f"{name}: {where}: {ns:g} ns per call, outside the {LEAST_NS:g} to {MOST_NS:g} ns of "
                           "any run: no spread or ratio can be taken from it")
    return run


def quantile(values: Sequence[float], p: float) -> float:
    """The k-th smallest of n, k = ceil(p n), as popcount_epochs takes it."""
    ordered = sorted(values)
    return ordered[min(len(ordered), max(1, math.ceil(p * len(ordered)))) - 1]


def clean_pairs_ratio(clearing: Sequence[float], tree: Sequence[float], share: float, fewest: int = 9) -> float:
    """popcount_epochs' b/a: the median ratio of the pairs of the cleanest
    share of the rounds, whose two epochs, each over its trial's cheapest,
    add up to the least."""
    cheapest_a, cheapest_b = min(clearing), min(tree)
    load = sorted(range(len(clearing)), key=lambda k: clearing[k] / cheapest_a + tree[k] / cheapest_b)
    used = load[:min(len(load), max(fewest, math.ceil(share * len(load))))]
    return quantile([tree[k] / clearing[k] for k in used], 0.5)


def clean_median(epochs: Sequence[float], margin: float) -> float:
    """popcount_epochs' estimate: the median of the epochs within margin of
    the cheapest."""
    cheapest = min(epochs)
    return quantile([epoch for epoch in epochs if epoch <= cheapest * (1 + margin)], 0.5)


def usable_by_block(run: Run, trial: str, other: Optional[str] = None) -> Dict[int, List[float]]:
    """A trial's epochs per block, those the run found disturbed left out
    (and, with other, those of the rounds in which other's was)."""
    found: Dict[int, List[float]] = {}
    disturbed = run.disturbed.get(trial, ())
    blocks = run.blocks.get(trial, ())
    for k, ns in enumerate(run.epochs[trial]):
        if disturbed[k] or (other is not None and run.disturbed[other][k]):
            continue
        found.setdefault(blocks[k], []).append(ns)
    return found


def cheap_typical(epochs: Sequence[float], share: float = 0.10, margin: float = 0.05) -> float:
    """popcount_epochs' figure of a block: the median of the epochs within
    margin of their share quantile."""
    anchor = quantile(epochs, share)
    return quantile([epoch for epoch in epochs if epoch <= anchor * (1 + margin)], 0.5)


def lowest_share(epochs: Sequence[float], share: float) -> float:
    """The median of the cheapest share of the epochs."""
    ordered = sorted(epochs)
    return quantile(ordered[:max(1, math.ceil(share * len(ordered)))], 0.5)


def densest(epochs: Sequence[float], share: float) -> float:
    """The median of the narrowest window, relative to its start, that holds
    share of the epochs."""
    ordered = sorted(epochs)
    size = max(2, math.ceil(share * len(ordered)))
    if size >= len(ordered):
        return quantile(ordered, 0.5)
    start = min(range(len(ordered) - size + 1), key=lambda k: ordered[k + size - 1] / ordered[k])
    return quantile(ordered[start:start + size], 0.5)


BlockFigure = Callable[[Sequence[float]], float]


def over_blocks(figure: BlockFigure) -> "Estimator":
    """An estimator of a run of blocks: figure on each block's usable
    epochs (5 or more), the median over the blocks."""
    def estimate(run: Run, trial: str) -> Optional[float]:
        if not run.blocks:
            return None
        figures = [figure(ns) for ns in usable_by_block(run, trial).values() if len(ns) >= 5]
        return quantile(figures, 0.5) if figures else None
    return estimate


def ratio_over_blocks(figure: BlockFigure) -> "PairEstimator":
    def estimate(run: Run, clearing: str, tree: str) -> Optional[float]:
        if not run.blocks:
            return None
        trees = usable_by_block(run, tree, clearing)
        clearings = usable_by_block(run, clearing, tree)
        figures = [figure(trees[block]) / figure(clearings[block]) for block in trees if len(trees[block]) >= 5]
        return quantile(figures, 0.5) if figures else None
    return estimate


def median_pair_over_blocks(run: Run, clearing: str, tree: str) -> Optional[float]:
    if not run.blocks:
        return None
    trees = usable_by_block(run, tree, clearing)
    clearings = usable_by_block(run, clearing, tree)
    figures = [quantile([b / a for a, b in zip(clearings[block], trees[block])], 0.5)
               for block in trees if len(trees[block]) >= 5]
    return quantile(figures, 0.5) if figures else None


Estimator = Callable[[Run, str], Optional[float]]
TRIAL_ESTIMATORS: Dict[str, Estimator] = {
    "stated": lambda run, trial: run.estimates.get(trial),
    "min": lambda run, trial: min(run.epochs[trial]),
    "clean median 5 %": lambda run, trial: clean_median(run.epochs[trial], 0.05),
    "clean median 10 %": lambda run, trial: clean_median(run.epochs[trial], 0.10),
    "p5": lambda run, trial: quantile(run.epochs[trial], 0.05),
    "p10": lambda run, trial: quantile(run.epochs[trial], 0.10),
    "median": lambda run, trial: quantile(run.epochs[trial], 0.5),
    "blocks: within 5 % of p10": over_blocks(cheap_typical),
    "blocks: lowest 20 %": over_blocks(lambda ns: lowest_share(ns, 0.20)),
    "blocks: densest third": over_blocks(lambda ns: densest(ns, 1 / 3)),
}
PairEstimator = Callable[[Run, str, str], Optional[float]]
RATIO_ESTIMATORS: Dict[str, PairEstimator] = {
    "stated": lambda run, a, b: run.ratios.get(a),
    "ratio of min": lambda run, a, b: min(run.epochs[b]) / min(run.epochs[a]),
    "ratio of medians": lambda run, a, b: quantile(run.epochs[b], 0.5) / quantile(run.epochs[a], 0.5),
    "median pair": lambda run, a, b: quantile([y / x for x, y in zip(run.epochs[a], run.epochs[b])], 0.5)
    if run.paired else None,
}


def clean_pairs(share: float) -> PairEstimator:
    def estimate(run: Run, clearing: str, tree: str) -> Optional[float]:
        return clean_pairs_ratio(run.epochs[clearing], run.epochs[tree], share) if run.paired else None
    return estimate


for _share in (0.03, 0.05, 0.10, 0.25):
    RATIO_ESTIMATORS[f"clean pairs {_share * 100:g} %"] = clean_pairs(_share)
RATIO_ESTIMATORS["blocks: within 5 % of p10"] = ratio_over_blocks(cheap_typical)
RATIO_ESTIMATORS["blocks: lowest 20 %"] = ratio_over_blocks(lambda ns: lowest_share(ns, 0.20))
RATIO_ESTIMATORS["blocks: densest third"] = ratio_over_blocks(lambda ns: densest(ns, 1 / 3))
RATIO_ESTIMATORS["blocks: median pair"] = median_pair_over_blocks


def crossover(run_ratios: Sequence[Tuple[int, float]]) -> Optional[int]:
    """The fewest set bits from which every value with as many or more has
    b/a under 1."""
    for bits, _ in run_ratios:
        if all(ratio < 1 for other, ratio in run_ratios if other >= bits):
            return bits
    return None


class Figure(NamedTuple):
    label: str
    set_bits: int
    per_run: Tuple[float, ...]

    @property
    def spread(self) -> float:
        return spread_pct(self.per_run)


def trial_figures(runs: Sequence[Run], estimator: Estimator) -> Optional[List[Figure]]:
    """Per trial, every run's figure; None where some run cannot give it."""
    figures = []
    for trial in TRIALS:
        values = [estimator(run, trial) for run in runs]
        if any(value is None for value in values):
            return None
        figures.append(Figure(trial, bin(int(trial.split("/")[1], 16)).count("1"), tuple(values)))  # type: ignore
    return figures


def ratio_figures(runs: Sequence[Run], estimator: PairEstimator) -> Optional[List[Figure]]:
    """Per value, every run's b/a; None where some run cannot give it."""
    figures = []
    for clearing, tree, bits, _ in PAIRS:
        values = [estimator(run, clearing, tree) for run in runs]
        if any(value is None for value in values):
            return None
        figures.append(Figure(clearing.split("/")[1], bits, tuple(values)))  # type: ignore[arg-type]
    return figures


def crossovers(ratios: Sequence[Figure], run_count: int) -> Dict[int, List[Optional[int]]]:
    """Per width, each run's crossover."""
    found = {}
    for width, first in ((32, 0), (64, 8)):
        found[width] = [crossover([(f.set_bits, f.per_run[run]) for f in ratios[first:first + 8]])
                        for run in range(run_count)]
    return found


def summary_line(figures: Sequence[Figure]) -> str:
    spreads = [f.spread for f in figures]
    worst = max(figures, key=lambda f: f.spread)
    within = sum(1 for s in spreads if s <= 1)
    return (f"median +-{statistics.median(spreads):5.2f} %, worst +-{worst.spread:5.2f} % ({worst.label}), "
            f"within +-1 %: {within} of {len(figures)}")


def text(runs: Sequence[Run], candidates: bool = False) -> str:
    out = [f"{len(runs)} runs: " + ", ".join(run.name for run in runs) + "\n",
           "spread: (max - min) / (max + min), each run's figure within +- this of the middle\n\n"]
    columns = "".join(f" {'run ' + str(k + 1):>8}" for k in range(len(runs)))
    stated = trial_figures(runs, TRIAL_ESTIMATORS["stated"])
    trials = stated or trial_figures(runs, TRIAL_ESTIMATORS["min"])
    assert trials is not None
    out.append(f"ns per call, {'as each run states it' if stated else 'each run' + chr(39) + 's cheapest figure'}\n")
    out.append(f"{'trial':<30} {'bits':>4}{columns} {'spread':>8}\n")
    for figure in trials:
        values = "".join(f" {value:8.3f}" for value in figure.per_run)
        out.append(f"{figure.label:<30} {figure.set_bits:4d}{values} {figure.spread:7.2f}%\n")
    ratio_name = "stated" if all(run.ratios for run in runs) else "ratio of min"
    ratios = ratio_figures(runs, RATIO_ESTIMATORS[ratio_name])
    assert ratios is not None
    how = "as each run states it" if ratio_name == "stated" else "the ratio of their cheapest figures"
    out.append(f"\nb/a, the tree over the bit-clearing routine ({how})\n")
    out.append(f"{'value':<30} {'bits':>4}{columns} {'spread':>8}\n")
    for figure in ratios:
        values = "".join(f" {value:8.4f}" for value in figure.per_run)
        out.append(f"{figure.label:<30} {figure.set_bits:4d}{values} {figure.spread:7.2f}%\n")
    out.append("\ncrossover, each run's: the fewest set bits from which the tree is cheaper on every value\n")
    for width, per_run in crossovers(ratios, len(runs)).items():
        words = " ".join("none" if bits is None else str(bits) for bits in per_run)
        out.append(f"  {width}-bit: {words}\n")
    if candidates:
        out.append("\ncandidates, the spread over trials (values for b/a)\n")
        for name, trial_estimator in TRIAL_ESTIMATORS.items():
            figures = trial_figures(runs, trial_estimator)
            if figures is not None:
                out.append(f"  ns per call, {name:<26} {summary_line(figures)}\n")
        for name, pair_estimator in RATIO_ESTIMATORS.items():
            figures = ratio_figures(runs, pair_estimator)
            if figures is not None:
                out.append(f"  b/a, {name:<34} {summary_line(figures)}\n")
    return "".join(out)
