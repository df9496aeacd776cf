"""A run of popcount_epochs as a table to paste or load, and as a summary
small enough to read by eye: CSV and Markdown, a trial a row (routine,
value, set bits, ns per call, interval, unsteady and why), and the summary
JSON (docs/formats/run-summary.schema.json): the answer, b/a per value,
the crossovers, every figure, the state and the record's comparison, one
entry a line. The summary is what compare-runs takes as a baseline."""

import csv
import io
import json
from typing import Any, Dict, List, Optional

from . import ending, run_words
from .epochs_types import Run
from .names import printable
from .run_files import Interval
from .trials import CALL_ALONE

FORMAT = 1
SUMMARY_OF = "popcount_epochs --json"
COLUMNS = ("routine", "value", "set_bits", "ns_per_call", "interval_low", "interval_high", "coverage_pct",
           "unsteady", "why")


def interval_json(interval: Optional[Interval]) -> Optional[Dict[str, float]]:
    return None if interval is None else {"low": interval.low, "high": interval.high,
                                          "coverage_pct": interval.coverage_pct}


def rows(run: Run) -> List[List[str]]:
    found = []
    for f in run.figures:
        low, high, coverage = (("", "", "") if f.interval is None else
                               (f"{f.interval.low:.6f}", f"{f.interval.high:.6f}", f"{f.interval.coverage_pct:g}"))
        found.append([f.routine, f.hex, "" if f.algorithm == CALL_ALONE else str(f.set_bits), f"{f.ns:.6f}", low,
                      high, coverage, "true" if f.unsteady else "false", f.unsteady or ""])
    return found


def csv_text(run: Run) -> str:
    """Every trial a row, under a header of COLUMNS; the calls alone, which
    count no bits, with no set bits."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(COLUMNS)
    writer.writerows(rows(run))
    return out.getvalue()


MARKDOWN_SPECIAL = "\\`*_[]<>|&"


def markdown_words(text: str) -> str:
    """Text from a file in Markdown: printable, every character Markdown
    or HTML would take for more than text escaped."""
    return "".join("\\" + c if c in MARKDOWN_SPECIAL else c for c in printable(text))


def ended(run: Run) -> str:
    said = ending.words(run.ended_by, run.precision_pct, run.max_seconds)
    return "" if said is None else f"; {markdown_words(said)}"


def markdown_text(run: Run) -> str:
    """The answer, b/a per value and every trial, as Markdown tables."""
    lines = [f"Run of popcount_epochs, {markdown_words(run.date)}: {markdown_words(run.processor or '')} "
             f"({markdown_words(run.host or '')}), build {markdown_words(run.build or '')}; {run.rounds} rounds "
             f"in {run.seconds:g} s, {run.blocks} blocks{ended(run)}.", "",
             f"**Answer:** {markdown_words(run_words.answer(run))}", "",
             "| tree | clearing | value | set bits | b/a | interval | unsteady |",
             "|---|---|---|---:|---:|---|---|"]
    for r in run.ratios:
        interval = "" if r.interval is None else f"{r.interval.low:.4f} to {r.interval.high:.4f}"
        lines.append(f"| {r.tree} | {r.clearing} | {r.hex} | {r.set_bits} | {r.ratio:.4f} | {interval} | "
                     f"{markdown_words(run_words.short(r.unsteady))} |")
    lines += ["", "| routine | value | set bits | ns per call | interval | unsteady | why |",
              "|---|---|---:|---:|---|---|---|"]
    for row in rows(run):
        routine, value, bits, ns, low, high, coverage, unsteady, why = row
        interval = f"{float(low):.3f} to {float(high):.3f} ({coverage} %)" if low else ""
        lines.append(f"| {routine} | {value} | {bits} | {float(ns):.3f} | {interval} | "
                     f"{'yes' if unsteady == 'true' else ''} | {markdown_words(why)} |")
    return "\n".join(lines) + "\n"


def summary(run: Run) -> Dict[str, Any]:
    found: Dict[str, Any] = {
        "format": FORMAT, "summary_of": SUMMARY_OF, "date": run.date,
        "machine": {"processor": run.processor, "host": run.host}, "build": run.build}
    if run.seed is not None:
        found["seed"] = run.seed
    if run.ended_by is not None:
        found.update(precision_pct=run.precision_pct, max_seconds=run.max_seconds, ended_by=run.ended_by)
    found.update({
        "rounds": run.rounds, "seconds": run.seconds, "blocks": run.blocks, "answer": run_words.answer(run),
        "crossover": {str(width): {"set_bits": c.set_bits, "sure": c.sure} for width, c in run.crossovers.items()},
        "b_over_a": [{"tree": r.tree, "clearing": r.clearing, "value": r.hex, "set_bits": r.set_bits,
                      "b_over_a": r.ratio, "interval": interval_json(r.interval), "unsteady": r.unsteady}
                     for r in run.ratios],
        "figures": [{"routine": f.routine, "value": f.hex,
                     "set_bits": None if f.algorithm == CALL_ALONE else f.set_bits, "ns_per_call": f.ns,
                     "interval": interval_json(f.interval), "unsteady": f.unsteady} for f in run.figures],
        "state": None if run.state is None else {"share_pct": run.state.share_pct,
                                                 "seen_blocks": run.state.seen_blocks, "blocks": run.state.blocks},
        "record": None if run.record is None else run.record._asdict(),
        "warnings": list(run.warnings)})
    return found


def summary_text(run: Run) -> str:
    """The summary as JSON, a field a line and a list's entry a line."""
    lines = ["{"]
    fields = list(summary(run).items())
    for k, (name, value) in enumerate(fields):
        end = "," if k < len(fields) - 1 else ""
        if isinstance(value, list) and value and isinstance(value[0], dict):
            entries = [f"    {json.dumps(entry)}" for entry in value]
            lines.append(f"  {json.dumps(name)}: [\n" + ",\n".join(entries) + f"\n  ]{end}")
        else:
            lines.append(f"  {json.dumps(name)}: {json.dumps(value)}{end}")
    return "\n".join(lines + ["}"]) + "\n"
