"""A later run of popcount_epochs against a baseline, a run kept before (its
--json file, or summarize-runs --json of it), as criterion.rs compares a
run with a saved baseline and pyperf with saved results: per trial B/A,
the later run's figure over the baseline's, with an interval and a verdict
in compare-runs' words.

The two runs ran apart, at hours of the host's weather from each other,
and a run's own interval cannot see how far the machine's fastest state
moves from run to run; popcount_epochs widens each ns per call's interval
by that, from its record (the calls alone's spread over the runs, (max -
min) / (max + min)). The same idea from the runs at hand: B/A's interval
is made from the two figures' own intervals (each with the record's term
taken out again), and widened by the machine's drift between them, the
largest of the calls alone's spread over the two runs and each run's
record's spread, so that it holds the machine's move as well as the
runs' own scatter. A verdict is "no difference" where that interval holds
1; "faster" or "slower" where it does not and B/A is more than the
threshold from 1; "within" else. A trial unsteady in either run has none.

popcount_epochs --versus times two builds epoch against epoch in one run,
where the machine's move falls on both alike: where both builds are at
hand it is the sharper tool, and the text says so."""

import math
import textwrap
from typing import Any, Dict, List, NamedTuple, Optional, Tuple

from . import ending, schema, verdicts
from .epochs_types import Run
from .errors import ToolError
from .names import printable
from .run_exports import SUMMARY_OF
from .run_files import LEAST_NS, MOST_NS, Interval, interval_of
from .run_words import short
from .trials import TABLE
from .wording import routine_and_value

SCHEMA = "run-summary"


class Kept(NamedTuple):
    """What a comparison takes of a run: its figures, and what says how far
    the machine moved."""
    name: str
    date: str
    processor: Optional[str]
    host: Optional[str]
    build: Optional[str]
    figures: Dict[str, Tuple[float, Optional[Interval], Optional[str]]]  # by trial: ns, interval, unsteady
    calls_alone: Dict[str, float]  # by trial
    spread_pct: float  # the record's spread of the calls alone, by which each interval was widened


CALLS_ALONE = [f"{width.call_alone.name}/0x{0:0{width.width // 4}x}" for width in TABLE]


def of_run(run: Run) -> Kept:
    figures = {f.trial: (f.ns, f.interval, f.unsteady) for f in run.figures}
    return Kept(run.name, run.date, run.processor, run.host, run.build, figures,
                {trial: figures[trial][0] for trial in CALLS_ALONE if trial in figures},
                run.record.machine_spread_pct if run.record else 0.0)


def is_summary(document: Any) -> bool:
    return isinstance(document, dict) and document.get("summary_of") == SUMMARY_OF


def of_summary(document: dict, name: str) -> Kept:
    """A summary (run_exports.summary), checked against its schema."""
    problem = schema.first_problem(document, schema.load(SCHEMA)) or ending.problem(document, "")
    if problem:
        raise ToolError(f"{name}: {problem[0] or 'the file'}: {problem[1]} (as summarize-runs --json of a run of "
                        "popcount_epochs)")
    figures = {}
    for k, entry in enumerate(document["figures"]):
        trial = f"{entry['routine']}/{entry['value']}"
        if not LEAST_NS <= entry["ns_per_call"] <= MOST_NS:
            raise ToolError(f"{name}: figures[{k}].ns_per_call: {entry['ns_per_call']:g}, outside the {LEAST_NS:g} "
                            f"to {MOST_NS:g} ns of any run")
        if trial in figures:
            raise ToolError(f"{name}: figures[{k}]: {printable(trial)} twice")
        figures[trial] = (entry["ns_per_call"], interval_of(entry["interval"]) if entry["interval"] else None,
                          entry["unsteady"])
    record = document["record"]
    return Kept(name, document["date"], document["machine"]["processor"], document["machine"]["host"],
                document["build"], figures, {trial: figures[trial][0] for trial in CALLS_ALONE if trial in figures},
                record["machine_spread_pct"] if record else 0.0)


class Change(NamedTuple):
    trial: str
    a_ns: float
    b_ns: float
    ratio: float  # B/A
    interval: Optional[Interval]  # None where either figure is unsteady
    unsteady: str  # why there is no interval, "" where there is
    verdict: Optional[str]


class Comparison(NamedTuple):
    a: Kept
    b: Kept
    drift: float  # the machine's spread between the runs, as a share
    calls_alone_change: Optional[float]  # B's calls alone over A's, the median over the widths
    threshold: float
    changes: Tuple[Change, ...]
    geometric_means: Dict[str, float]
    only_one: Tuple[str, ...]  # trials one run has and the other not


def own(ns: float, interval: Interval, spread: float) -> Tuple[float, float]:
    """An interval with the record's term taken out again, never past its
    figure (where a file states one narrower than its term)."""
    return min(interval.low / (1 - spread), ns), max(interval.high / (1 + spread), ns)


def drift_between(a: Kept, b: Kept) -> float:
    """How far the machine moved between the runs, as a spread: the larger
    of the calls alone's over the two runs (per width, the larger) and each
    run's record's."""
    found = [a.spread_pct / 100, b.spread_pct / 100]
    for trial in CALLS_ALONE:
        if trial in a.calls_alone and trial in b.calls_alone:
            low, high = sorted((a.calls_alone[trial], b.calls_alone[trial]))
            found.append((high - low) / (high + low))
    return max(found)


def compare(a: Kept, b: Kept, threshold: float = verdicts.THRESHOLD) -> Comparison:
    drift = drift_between(a, b)
    widen = (1 + drift) / (1 - drift)
    changes = []
    for trial, (a_ns, a_interval, a_unsteady) in a.figures.items():
        if trial not in b.figures:
            continue
        b_ns, b_interval, b_unsteady = b.figures[trial]
        ratio = b_ns / a_ns
        if a_interval is None or b_interval is None:
            causes: Dict[str, List[str]] = {}
            for side, cause in (("A", a_unsteady), ("B", b_unsteady)):
                if cause:
                    causes.setdefault(short(cause), []).append(side)
            why = "; ".join(f"{cause} ({', '.join(sides)})" for cause, sides in causes.items())
            changes.append(Change(trial, a_ns, b_ns, ratio, None, why or "unsteady", None))
            continue
        (a_low, a_high) = own(a_ns, a_interval, a.spread_pct / 100)
        (b_low, b_high) = own(b_ns, b_interval, b.spread_pct / 100)
        low, high = b_low / a_high / widen, b_high / a_low * widen
        # Each interval misses its figure at most 100 - coverage % of the time.
        coverage = max(0.0, a_interval.coverage_pct + b_interval.coverage_pct - 100)
        interval = Interval(min(low, ratio), max(high, ratio), coverage)
        holds_one = interval.low <= 1 <= interval.high
        said = verdicts.verdict(1.0 if holds_one else 0.0, ratio, threshold, False)
        changes.append(Change(trial, a_ns, b_ns, ratio, interval, "", said))
    logs: Dict[str, List[float]] = {"all": []}
    for change in changes:
        if change.trial not in CALLS_ALONE:
            logs.setdefault(change.trial.split("/")[0], []).append(math.log(change.ratio))
            logs["all"].append(math.log(change.ratio))
    means = {routine: math.exp(sum(each) / len(each)) for routine, each in logs.items() if each}
    alone = sorted(b.calls_alone[t] / a.calls_alone[t] for t in CALLS_ALONE if t in a.calls_alone and
                   t in b.calls_alone)
    only = tuple(sorted(set(a.figures) ^ set(b.figures)))
    return Comparison(a, b, drift, alone[(len(alone) - 1) // 2] if alone else None, threshold, tuple(changes),
                      means, only)


ADVICE = ("where both builds are at hand, popcount_epochs --versus PROGRAM is the sharper tool: it times them epoch "
          "against epoch in one run, where the machine's moves fall on both alike (docs/comparing.md)")


def side_words(kept: Kept) -> str:
    return printable(f"{kept.name}: {kept.date}, {kept.processor or 'a machine not named'} ({kept.host or ''}), "
                     f"build {kept.build or 'not named'}")


def prose(words: str) -> List[str]:
    """A sentence on lines of at most 100 columns, the next ones indented."""
    return textwrap.wrap(words, 100, subsequent_indent="  ", break_on_hyphens=False)


def text(c: Comparison) -> str:
    lines = [f"A (the baseline) {side_words(c.a)}", f"B (the later run) {side_words(c.b)}"]
    if (c.a.processor, c.a.host) != (c.b.processor, c.b.host):
        lines.append("warning: the two runs ran on different machines: their figures say little of each other")
    moved = "" if c.calls_alone_change is None else f"the calls alone {(c.calls_alone_change - 1) * 100:+.2f} %; "
    lines += prose(f"the machine between the runs: {moved}each B/A's interval holds a move of "
                   f"+-{c.drift * 100:.2f} % besides (the larger of the calls alone's spread over the two runs and "
                   "each run's record's)")
    lines.append("")
    lines.append(f"{routine_and_value('routine', 'value')}  A ns/c.  B ns/c.      B/A       interval  verdict")
    for change in c.changes:
        routine, value = change.trial.split("/")
        interval = "" if change.interval is None else f"{change.interval.low:.4f}-{change.interval.high:.4f}"
        verdict = change.verdict or f"unsteady: {change.unsteady}"
        lines.append(f"{routine_and_value(routine, value)}  {change.a_ns:7.3f}  {change.b_ns:7.3f}  "
                     f"{change.ratio:7.4f}  {interval:>13}  {verdict}")
    lines.append("")
    lines.append("geometric mean of B/A: " + ", ".join(f"{name} {mean:.4f}" for name, mean in
                                                       c.geometric_means.items()))
    counts: Dict[str, int] = {}
    for change in c.changes:
        counts[change.verdict or "unsteady"] = counts.get(change.verdict or "unsteady", 0) + 1
    lines.append(f"verdicts, a difference counting beyond {c.threshold * 100:g} %: " +
                 ", ".join(f"{name} {count}" for name, count in counts.items()))
    if c.only_one:
        lines.append(f"in one run only, not compared: {', '.join(c.only_one)}")
    lines += prose(f"note: {ADVICE}")
    return "\n".join(lines) + "\n"
