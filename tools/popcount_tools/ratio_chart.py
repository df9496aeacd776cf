"""The chart of B/A per trial, drawn by gnuplot (chart): of a comparison
of two sets of runs, or of a run of popcount_epochs --versus (compare-runs),
a panel per width, each value a step of its own, the two routines of a
value side by side, coloured by their verdict."""

from typing import Dict, List, NamedTuple, Optional, Sequence, Tuple

from . import baseline, compare, context, versus
from .chart import (BESIDE, FILES, GRAY, POINT, STEP, TERMINALS, VALUES, axis_words, heading, image_format,
                    literal, place_of, render, series_name, xtics)
from .names import printable
from .trials import TABLE, WIDTHS, of_width

VERDICT_COLOUR = {"slower": "#c0392b", "faster": "#1e8449", "within": "#b9770e", "no difference": "gray50",
                  "too few runs": "black", "unsteady": "#7d3c98"}

RATIO_SCRIPT = """\
set encoding utf8
set terminal {terminal}
set termoption noenhanced
set output {chart}
set multiplot layout 1,{panels_across} title {title}
set ylabel {ylabel}
set yrange [{low}:{high}]
set grid
set tmargin {key_rows} + 3
set key at graph 0, graph 1 left bottom Left reverse box vertical maxcols 1 width -2
set title offset 0, {key_rows}
{panels}unset multiplot
"""

# The smallest range around 1 the comparison chart shows: half a per cent
# must not look like a gulf.
LEAST_SPAN = 0.05


class Point(NamedTuple):
    """A trial's B/A as a ratio chart draws it: the ratio, its interval's
    ends (the ratio itself for both where it has none) and its verdict."""
    routine: str
    hex: str
    ratio: float
    low: float
    high: float
    verdict: str


def ratio_range(points: Sequence[Point], floors: Dict[int, Tuple[str, float]]) -> Tuple[float, float]:
    """One range for both panels, at least 1 +- LEAST_SPAN, with room for
    every interval and floor."""
    low = min([1 - LEAST_SPAN] + [p.low for p in points] + [ratio for _, ratio in floors.values()])
    high = max([1 + LEAST_SPAN] + [p.high for p in points] + [ratio for _, ratio in floors.values()])
    margin = (high - low) * 0.05
    return low - margin, high + margin


def comparison_subtitle(a_facts: Optional[Dict], b_facts: Optional[Dict]) -> List[str]:
    """The lines that name where A and B ran, where their contexts are known:
    one where they say the same."""
    a, b = (context.line(facts) if facts else "not known" for facts in (a_facts, b_facts))
    if not (a_facts or b_facts):
        return []
    return [f"A and B: {a}"] if a == b else [f"A: {a}", f"B: {b}"]


def ratio_chart(points: Sequence[Point], threshold: float, title: str, ylabel: Sequence[str], form: str,
                subtitle: Sequence[str] = (),
                floors: Optional[Dict[int, Tuple[str, float]]] = None) -> Tuple[str, str, str]:
    """gnuplot's commands and data for a chart of B/A per trial, and its
    title: a block per routine and verdict, the two routines of a value side
    by side on its step; ylabel, the lines of the axis' name; floors, per
    width, a routine's B/A drawn as a line across. The key stands above each
    panel, where it covers no figure, as tall as the tallest panel's."""
    floors = floors or {}
    panels, blocks = [], []
    key_rows = 0
    threshold_words = f"{threshold * 100:g} %"
    for width in WIDTHS:
        plots: List[str] = []
        for routine in of_width(width):
            shape, offset = POINT[routine.algorithm], BESIDE[routine.algorithm]
            for verdict, colour in VERDICT_COLOUR.items():
                rows = [p for p in points if p.routine == routine.name and p.verdict == verdict]
                if rows:
                    blocks.append("".join(f"{place_of(width, p.hex, STEP) + offset:g} {p.ratio} {p.low} {p.high}\n"
                                          for p in rows))
                    words = f"within {threshold_words}" if verdict == "within" else verdict
                    plots.append(f"{FILES['data']} index {len(blocks) - 1} using 1:2:3:4 with yerrorbars pt {shape} "
                                 f"ps 1.2 lw 1.5 lc rgb {literal(colour)} "
                                 f"title {literal(f'{series_name(routine.name)}: {words}')}")
        light = f"rgb {literal('gray50')}"
        plots.append(f"1 with lines dashtype 2 lc {GRAY} notitle")
        plots.append(f"{1 + threshold} with lines dashtype 3 lc {light} "
                     f"title {literal(f'1 +- {threshold_words}: the smallest difference that counts')}")
        plots.append(f"{1 - threshold} with lines dashtype 3 lc {light} notitle")
        if width in floors:
            routine_name, ratio = floors[width]
            plots.append(f"{ratio} with lines dashtype 4 lw 1.5 lc rgb {literal('#2e86c1')} "
                         f"title {literal(f'{routine_name}, the floor: {ratio:.4f}')}")
        key_rows = max(key_rows, sum(1 for plot in plots if not plot.endswith("notitle")))
        panels.append(f"set title {literal(f'{width}-bit words')}\nset xlabel {literal(axis_words(width, False))}\n"
                      f"set xrange [-0.5:{len(VALUES[width]) - 0.5}]\nset xtics ({xtics(width, STEP, False)})\n"
                      f"plot {', '.join(plots)}\n")
    low, high = ratio_range(points, floors)
    script = RATIO_SCRIPT.format(terminal=TERMINALS[form], chart=FILES["chart"], title=heading([title, *subtitle]),
                                 panels_across=len(WIDTHS), ylabel=heading(ylabel), key_rows=key_rows,
                                 low=f"{low:.4f}", high=f"{high:.4f}", panels="".join(panels))
    return script, "\n\n".join(blocks), printable(title)


def ratio_files(c: compare.Comparison, a_label: str, b_label: str, form: str, a_facts: Optional[Dict] = None,
                b_facts: Optional[Dict] = None) -> Tuple[str, str, str]:
    """The chart of a comparison of two sets of runs (compare-runs)."""
    points = [Point(t.routine, t.hex, t.ratio, t.ratio_interval[0], t.ratio_interval[1], t.verdict)
              for t in c.trials]
    test = "Wilcoxon signed-rank on pairs" if c.paired else "Mann-Whitney U"
    coverage = c.trials[0].coverage * 100
    title = (f"B: {b_label} over A: {a_label}, per trial, with its {coverage:.1f} % interval ({test}); "
             f"a difference counts beyond {c.threshold * 100:g} %")
    return ratio_chart(points, c.threshold, title, ["B / A, the Hodges-Lehmann estimate", "(below 1: B is faster)"],
                       form, comparison_subtitle(a_facts, b_facts))


def draw_comparison(c: compare.Comparison, a_label: str, b_label: str, output: str, gnuplot: str,
                    form: Optional[str] = None, a_facts: Optional[Dict] = None, b_facts: Optional[Dict] = None) -> None:
    """The chart of a comparison, into output; a_facts and b_facts, where the
    two sets ran, where known."""
    form = image_format(output, form)
    commands, data, title = ratio_files(c, a_label, b_label, form, a_facts, b_facts)
    render({"data": data}, commands, output, gnuplot, form, title)


def versus_files(v: versus.Versus, a_label: str, b_label: str, form: str) -> Tuple[str, str, str]:
    """The chart of a run of popcount_epochs --versus: unsteady trials with no
    bar, each width's floor as a line across."""
    points = [Point(t.routine, t.hex, t.ratio, *(t.interval[:2] if t.interval else (t.ratio, t.ratio)),
                    t.verdict or "unsteady") for t in v.trials]
    stated = [t.interval.coverage_pct for t in v.trials if t.interval]
    coverage = f"its {min(stated):.1f} % interval" if stated else "no interval"
    title = (f"B: {b_label} over A: {a_label}, in one run of {v.blocks} pairs of processes, with {coverage}; "
             f"a difference counts beyond {v.threshold * 100:g} %")
    floors = {width: (ratio.routine, ratio.ratio) for width, ratio in v.floor.items()}
    return ratio_chart(points, v.threshold, title, ["B / A from the pairs of epochs", "(below 1: B is faster)"], form,
                       floors=floors)


def draw_versus(v: versus.Versus, a_label: str, b_label: str, output: str, gnuplot: str,
                form: Optional[str] = None) -> None:
    form = image_format(output, form)
    commands, data, title = versus_files(v, a_label, b_label, form)
    render({"data": data}, commands, output, gnuplot, form, title)


def draw_baseline(c: "baseline.Comparison", a_label: str, b_label: str, output: str, gnuplot: str,
                  form: Optional[str] = None) -> None:
    """The chart of a later run of popcount_epochs against a baseline:
    unsteady trials with no bar, each width's call alone as a line."""
    form = image_format(output, form)
    points = []
    for change in c.changes:
        routine, value = change.trial.split("/")
        low, high = change.interval[:2] if change.interval else (change.ratio, change.ratio)
        points.append(Point(routine, value, change.ratio, low, high, change.verdict or "unsteady"))
    floors = {width.width: (width.call_alone.name, change.ratio) for width in TABLE for change in c.changes
              if change.trial.split("/")[0] == width.call_alone.name}
    title = (f"B: {b_label} over A: {a_label}, two runs of popcount_epochs apart, each B/A's interval holding the "
             f"machine's move of +-{c.drift * 100:.2f} % besides; a difference counts beyond {c.threshold * 100:g} %")
    commands, data, title = ratio_chart(points, c.threshold, title, ["B / A, the later run over the baseline",
                                                                     "(below 1: B is faster)"], form, floors=floors)
    render({"data": data}, commands, output, gnuplot, form, title)
