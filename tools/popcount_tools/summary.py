"""A set of reports' figures as text, as JSON, as plain columns for other
tools, and as a report in the program's own form of the median seconds."""

import json
from typing import Dict, List, Optional

from .report import CALLS, Report, masked
from .stats import CONFIDENCE, FIT_R2, MOST_RUNS, TARGET, UNSTEADY_SPREAD_PCT, Crossover, Summary, ns_per_call
from .trials import BY_NAME, of_width
from .wording import ROUTINE_COLUMN, plural, routine_and_value


def ordinal(k: int) -> str:
    return f"{k}{'th' if 10 <= k % 100 <= 20 else {1: 'st', 2: 'nd', 3: 'rd'}.get(k % 10, 'th')}"


def runs_needed_text(needed) -> str:
    if needed is None:
        return "-"
    return f">{MOST_RUNS}" if needed > MOST_RUNS else str(needed)


def interval_words(summary: Summary) -> str:
    if summary.runs == 1:
        return "interval: none, from one run\n"
    rank = summary.rank
    ends = "the fastest to the slowest run" if rank == 1 else \
        f"the {ordinal(rank)} fastest to the {ordinal(rank)} slowest run"
    under = f" (under {CONFIDENCE * 100:.0f} %: fewer than 6 runs)" if summary.coverage < CONFIDENCE else ""
    return f"interval: the median's {summary.coverage * 100:.1f} % interval, from {ends}{under}\n"


def interval_column(summary: Summary, trial) -> str:
    low, high = trial.median_interval
    return "-" if summary.runs == 1 else f"{low:.4f}-{high:.4f}"


def crossover_words(width: int, crossover: Crossover) -> str:
    clearing, tree = (routine.name for routine in of_width(width))
    bits = crossover.set_bits
    if bits is None:
        words = f"{tree} is not cheaper than {clearing} on the values with the most set bits"
    else:
        words = f"{tree} is cheaper from {plural(bits, 'set bit', 'set bits')} on"
    agree = f"{crossover.agreeing} of {plural(len(crossover.per_run), 'run agrees', 'runs agree')}"
    others = ", ".join(f"{count} {'says' if count == 1 else 'say'} {'none' if other is None else other}"
                       for other, count in crossover.others())
    return f"{words} ({agree}{'; ' + others if others else ''})"


def pinning_advice(context: Optional[Dict]) -> str:
    """The advice on pinning, by the runs' context (its pinned_cpu); without
    one, whether they were pinned is not known."""
    if context is None:
        return "pinned to one core if they were not (repeat-runs --cpu N)"
    if context["pinned_cpu"] is None:
        return "pinned to one core (repeat-runs --cpu N)"
    return f"pinned as these were (to core {context['pinned_cpu']})"


def text(summary: Summary, context: Optional[Dict] = None) -> str:
    """The figures as summarize-runs prints them; context, the runs' where
    known (repeat-runs), for the advice."""
    out: List[str] = []
    out.append(f"{plural(summary.runs, 'run', 'runs')}; seconds for {CALLS:,} calls; ns/call: the median's; "
               "spread: (max - min) / (max + min)\n")
    out.append(interval_words(summary))
    out.append(f"runs for 1%: the runs that would put that interval within +-{TARGET * 100:.0f} % of the median at "
               f"{CONFIDENCE * 100:.0f} % (>{MOST_RUNS}: none; -: too few runs to tell)\n\n")
    out.append(f"{routine_and_value('routine', 'value')} {'bits':>4} {'runs':>4} {'median s':>9} {'min s':>9} "
               f"{'max s':>9} {'ns/call':>8} {'spread':>7} {'interval s':>15} {'runs for 1%':>11}\n")
    for t in summary.trials:
        interval = interval_column(summary, t)
        out.append(f"{routine_and_value(t.routine, t.hex)} {t.set_bits:4d} {summary.runs:4d} {t.median:9.4f} "
                   f"{t.fastest:9.4f} {t.slowest:9.4f} {ns_per_call(t.median):8.3f} {t.spread_pct:6.1f}% "
                   f"{interval:>15} {runs_needed_text(t.runs_needed):>11}{'  unsteady' if t.unsteady else ''}\n")
    out.append("\ncost model (least squares of the median ns per call on the set bits)\n")
    for m in summary.models:
        if not m.clearing:
            out.append(f"  {m.routine:<{ROUTINE_COLUMN}} {m.mean:6.3f} ns on average, slowest / fastest "
                       f"{m.flatness:.3f}\n")
            continue
        out.append(f"  {m.routine:<{ROUTINE_COLUMN}} {m.fixed:6.3f} ns + {m.per_bit:6.3f} ns per set bit   "
                   f"R^2 {m.r2:.4f}\n")
        steps = ", ".join(f"{low}-{high} {per_bit:.3f}" for low, high, per_bit in m.steps)
        out.append(f"  {'':<{ROUTINE_COLUMN}} ns per added set bit: {steps}\n")
        jump = m.jump()
        if not m.fits and jump:
            (low0, high0, per_bit0), (low1, high1, per_bit1) = jump
            out.append(f"  warning: one line does not fit {m.routine} (R^2 {m.r2:.4f}, under {FIT_R2}): its cost per "
                       f"set bit\n  goes from {per_bit0:.3f} ns ({low0} to {high0} set bits) to {per_bit1:.3f} ns "
                       f"({low1} to {high1} set bits)\n")
    out.append("\ncrossover\n")
    for width, crossover in summary.crossovers.items():
        out.append(f"  {width}-bit: {crossover_words(width, crossover)}\n")
    if summary.unsteady:
        out.append(f"\n{plural(summary.unsteady, 'trial is', 'trials are')} unsteady (spread over "
                   f"+-{UNSTEADY_SPREAD_PCT:g} %): run again with less else running,\n"
                   f"{pinning_advice(context)},\nand with more runs (-n) for steadier medians.\n")
    known = [(t.runs_needed, t) for t in summary.trials if t.runs_needed is not None]
    if known:
        needed, most = max(known, key=lambda pair: pair[0])
        if needed > MOST_RUNS:
            out.append(f"\nNo practical number of runs puts every median within +-1 % at this noise: {most.routine} "
                       f"on {most.hex}\nwould need over {MOST_RUNS}; lower the noise instead.\n")
        elif needed > summary.runs or summary.coverage < CONFIDENCE:
            out.append(f"\nFor every median within +-1 % at {CONFIDENCE * 100:.0f} %: about {needed} runs "
                       f"({most.routine} on {most.hex} needs the most).\n")
    return "".join(out)


FORMAT = 2  # of summary.json; docs/formats.md defines every field


def runs_for_1pct(needed) -> dict:
    if needed is None:
        return {"runs": None, "state": "too few runs"}
    if needed > MOST_RUNS:
        return {"runs": None, "state": f"over {MOST_RUNS}"}
    return {"runs": needed, "state": "estimated"}


def json_data(summary: Summary) -> dict:
    """summary.json's content."""
    trials = [{
        "routine": t.routine, "value": t.hex, "set_bits": t.set_bits, "runs": summary.runs,
        "median_s": round(t.median, 4), "fastest_s": round(t.fastest, 4), "slowest_s": round(t.slowest, 4),
        "ns_per_call": round(ns_per_call(t.median), 4), "spread_pct": round(t.spread_pct, 2), "unstable": t.unsteady,
        "median_interval": {"low": round(t.median_interval[0], 4), "high": round(t.median_interval[1], 4),
                            "coverage_pct": round(summary.coverage * 100, 2)},
        "runs_for_1pct": runs_for_1pct(t.runs_needed),
    } for t in summary.trials]
    models = []
    for m in summary.models:
        if m.clearing:
            models.append({"routine": m.routine, "algorithm": BY_NAME[m.routine].algorithm,
                           "fixed_ns": round(m.fixed, 4), "ns_per_set_bit": round(m.per_bit, 4),
                           "r2": round(m.r2, 4), "fits": m.fits,
                           "steps": [{"from_bits": low, "to_bits": high, "ns_per_set_bit": round(per_bit, 4)}
                                     for low, high, per_bit in m.steps]})
        else:
            models.append({"routine": m.routine, "algorithm": BY_NAME[m.routine].algorithm,
                           "mean_ns": round(m.mean, 4), "slowest_over_fastest": round(m.flatness, 4)})
    crossover = {str(width): {"set_bits": c.set_bits, "runs_agreeing": c.agreeing, "per_run": list(c.per_run)}
                 for width, c in summary.crossovers.items()}
    return {"format": FORMAT, "runs": summary.runs, "median_interval_rank": summary.rank, "trials": trials,
            "models": models, "crossover": crossover}


def json_text(summary: Summary) -> str:
    return json.dumps(json_data(summary), indent=2) + "\n"


def table(summary: Summary) -> str:
    """One trial a line, then the models and the crossovers, for other tools:
    plain columns, named in the header lines."""
    out = [f"# runs {summary.runs}\n",
           "# trial WIDTH ROUTINE VALUE SET_BITS MEDIAN_NS MIN_NS MAX_NS  (ns per call)\n",
           "# fit WIDTH ROUTINE FIXED_NS NS_PER_SET_BIT\n",
           "# crossover WIDTH SET_BITS  (none: the tree is not cheaper on the most set bits)\n"]
    for t in summary.trials:
        out.append(f"trial {t.width} {t.routine} {t.hex} {t.set_bits} {ns_per_call(t.median):.6f} "
                   f"{ns_per_call(t.fastest):.6f} {ns_per_call(t.slowest):.6f}\n")
    for m in summary.models:
        if m.clearing:
            out.append(f"fit {BY_NAME[m.routine].width} {m.routine} {m.fixed:.6f} {m.per_bit:.6f}\n")
    for width, crossover in summary.crossovers.items():
        out.append(f"crossover {width} {'none' if crossover.set_bits is None else crossover.set_bits}\n")
    return "".join(out)


def median_report(summary: Summary, reports: List[Report]) -> bytes:
    """The report in the program's own form, every trial's seconds those of
    its median run; its line ends those of the first report."""
    first = reports[0]
    lines = list(first.lines)
    for index, t in enumerate(summary.trials):
        trial = reports[t.median_run].trials[index]
        lines[trial.line - 1] = masked(first.lines, trial.line) + b":" + trial.seconds_field
    end = b"\r\n" if first.crlf else b"\n"
    return b"".join(line + end for line in lines)
