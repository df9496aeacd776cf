"""The charts, drawn by gnuplot: reports as nanoseconds per call against the
set bits of the value (plot-report, repeat-runs), and B/A per trial of a
comparison or of a run of popcount_epochs --versus (compare-runs).

The set-bits axis of each width gives each count of set bits of its values,
0, 1, 2, 4 and on, an equal step, so that the few set bits where the
crossovers lie are not crammed together. An SVG gets a white background, a real title and its
markers drawn in place, not as references to shared shapes, which some
converters drop.

Text reaches gnuplot one way only: every string in its commands is made by
literal(), which cannot end the string or the line, and the figures go as
data; gnuplot runs in a folder of its own, where its files have fixed
names, so that no name, label or path becomes a command of it."""

import os
import re
import subprocess
import tempfile
from typing import Dict, List, NamedTuple, Optional, Sequence, Tuple

from . import compare, outputs, stats, versus
from .errors import ToolError
from .names import printable
from .trials import BY_NAME, CLEARING, ROUTINES, TREE, TRIALS, WIDTHS, of_width

GNUPLOT_MISSING = ("gnuplot not found on PATH (Debian, Ubuntu: apt-get install gnuplot-nox; macOS: brew install "
                   "gnuplot; Windows: install it from gnuplot.info and add its bin folder to PATH)")


def literal(text: str) -> str:
    """text as a gnuplot string: single-quoted, where gnuplot expands
    nothing (no backquoted command, no @macro, no backslash escape) and a
    quote is written twice; on one line, as printable() leaves it."""
    return "'" + printable(text).replace("'", "''") + "'"


FONT = f"background rgb {literal('white')} font {literal('sans,11')}"
TERMINALS = {"png": f"pngcairo size 1200,560 {FONT}", "svg": f"svg size 1200,560 {FONT}"}
GRAY = f"rgb {literal('gray30')}"

# Per width, each count of set bits of its values at a step of its own.
SET_BITS = {width: tuple(sorted({trial.set_bits for trial in TRIALS if trial.width == width})) for width in WIDTHS}
STEP = {width: {bits: step for step, bits in enumerate(counts)} for width, counts in SET_BITS.items()}
# Each algorithm's marker, and where it stands beside its value's step
# where both routines' figures are drawn at one.
POINT = {CLEARING: 7, TREE: 5}
BESIDE = {CLEARING: -0.12, TREE: 0.12}


def xtics(width: int) -> str:
    return ", ".join(f"{literal(str(bits))} {STEP[width][bits]}" for bits in SET_BITS[width])


def block_of(routine: str) -> int:
    """The data block of a routine's trials: one per routine in the table's
    order, then one per width for its bit-clearing routine's model."""
    return [r.name for r in ROUTINES].index(routine)


def model_block(width: int) -> int:
    return len(ROUTINES) + WIDTHS.index(width)


def image_format(path: str, chosen: Optional[str] = None, format_option: bool = True) -> str:
    """png or svg: as chosen (where the path's ending does not say
    otherwise), else by the path's ending; format_option: whether the tool
    has --format to choose with."""
    ending = os.path.splitext(path)[1].lower().lstrip(".")
    if chosen:
        if ending in TERMINALS and ending != chosen:
            raise ToolError(f"{path}: a .{ending} name for an image in {chosen}: name it .{chosen}, or choose "
                            f"{ending}")
        return chosen
    if os.path.isdir(path):
        raise ToolError(f"{path}: is a folder, not a file")
    if ending not in TERMINALS:
        raise ToolError(f"{path}: the image must end in .png or .svg"
                        f"{' (or choose one with --format)' if format_option else ''}")
    return ending


class ChartError(ToolError):
    pass


REPORT_SCRIPT = """\
load {settings}
set encoding utf8
set terminal {terminal}
set termoption noenhanced
set output {chart}
# Several runs put four lines in the key: room for it above the slowest.
if (runs > 1) {{ set offsets 0, 0, graph 0.3, 0 }}
set multiplot layout 1,{panels_across} title title
set xlabel {xlabel}
set ylabel {ylabel}
set yrange [0:*]
set grid
set key top left box opaque
set style arrow 1 nohead dashtype 3 linewidth 1.5 linecolor {gray}
{panels}unset multiplot
"""

# A panel per width: from one report its two series; from several the
# medians with their bars, the bit-clearing routine's model at each of the
# table's counts, and the crossover as a dotted line, named in the key.
REPORT_PANEL = """\
set title {title}
set xrange [-0.4:{last} + 0.4]
set xtics ({xtics})
if (runs == 1) {{
  plot {data} index {first} using 1:2 with linespoints pt {clearing_point} ps 1.2 lw 2 title {clearing}, \\
       {same} index {second} using 1:2 with linespoints pt {tree_point} ps 1.2 lw 2 title {tree}
}} else {{
  crossover_title = {no_crossover}
  if (crossover{width} >= 0) {{
    set arrow 1 from crossover{width}, graph 0 to crossover{width}, graph 1 arrowstyle 1
    crossover_title = sprintf({crossover}, crossover_bits{width})
  }}
  plot {data} index {first} using 1:2:3:4 with yerrorbars pt {clearing_point} ps 1.2 lw 1.5 lc 1 \\
         title {clearing} . bars, \\
       {data} index {model} using 1:2 with lines dt 2 lw 2 lc 1 \\
         title sprintf({model_title}, fixed{width}, per_bit{width}), \\
       {same} index {second} using 1:2:3:4 with yerrorbars pt {tree_point} ps 1.2 lw 1.5 lc 2 \\
         title {tree} . bars, \\
       {same} index {second} using 1:2 with lines lw 2 lc 2 notitle, \\
       NaN with lines dashtype 3 lw 1.5 lc {gray} title crossover_title
  unset arrow 1
}}
"""

# gnuplot's files, each a fixed name in its folder.
FILES = {"data": literal("data"), "settings": literal("settings"), "chart": literal("chart"), "same": literal("")}
AXES = {"xlabel": literal("set bits in the value (each count of the table one step)"),
        "ylabel": literal("nanoseconds per call")}

REPORT_TITLE = "popcount-bench: the cost of one call against the set bits of the value"


def report_files(figures: stats.Summary) -> Tuple[str, str]:
    """gnuplot's data (a block "step median bar-low bar-high" per routine, in
    ns per call, then a block per model) and settings."""
    bars_interval = figures.runs >= 6
    blocks = []
    for name, _, _ in ROUTINES:
        rows = []
        for t in figures.trials:
            if t.routine == name:
                low, high = t.median_interval if bars_interval else (t.fastest, t.slowest)
                rows.append(f"{STEP[t.width][t.set_bits]} {stats.ns_per_call(t.median):.6f} "
                            f"{stats.ns_per_call(low):.6f} {stats.ns_per_call(high):.6f}\n")
        blocks.append("".join(rows))
    if bars_interval:
        bars = f", median and its {figures.coverage * 100:.1f} % interval"
    else:
        bars = ", median and fastest to slowest run"
    title = REPORT_TITLE + (f", median of {figures.runs} runs" if figures.runs > 1 else "")
    settings = [f"runs = {figures.runs}\n", f"bars = {literal(bars)}\n", f"title = {literal(title)}\n"]
    for m in figures.models:
        if m.clearing:
            width = BY_NAME[m.routine].width
            settings.append(f"fixed{width} = {m.fixed:.6f}\nper_bit{width} = {m.per_bit:.6f}\n")
            blocks.append("".join(f"{STEP[width][bits]} {m.fixed + m.per_bit * bits:.6f}\n"
                                  for bits in SET_BITS[width]))
    for width, crossover in figures.crossovers.items():
        bits = crossover.set_bits
        settings.append(f"crossover{width} = {-1 if bits is None else STEP[width][bits]}\n"
                        f"crossover_bits{width} = {-1 if bits is None else bits}\n")
    return "\n\n".join(blocks), "".join(settings)


def report_script(form: str) -> str:
    panels = "".join(
        REPORT_PANEL.format(
            width=width, last=len(SET_BITS[width]) - 1, xtics=xtics(width), first=block_of(clearing),
            second=block_of(tree), model=model_block(width), title=literal(f"{width}-bit words"),
            clearing=literal(clearing), tree=literal(tree), clearing_point=POINT[CLEARING], tree_point=POINT[TREE],
            no_crossover=literal(f"no crossover: {tree} is not cheaper on the most set bits"),
            crossover=literal(f"crossover: {tree} cheaper from %d set bits on"),
            model_title=literal(f"{clearing} model: %.2f ns + %.3f ns per set bit"), gray=GRAY, **FILES)
        for width, (clearing, tree) in zip(WIDTHS, ((c.name, t.name) for c, t in map(of_width, WIDTHS))))
    return REPORT_SCRIPT.format(terminal=TERMINALS[form], panels=panels, panels_across=len(WIDTHS), gray=GRAY,
                                **FILES, **AXES)


def draw_reports(figures: stats.Summary, output: str, gnuplot: str, form: Optional[str] = None) -> None:
    """The chart of a set of reports, into output."""
    form = image_format(output, form)
    data, settings = report_files(figures)
    render({"data": data, "settings": settings}, report_script(form), output, gnuplot, form, REPORT_TITLE)


VERDICT_COLOUR = {"slower": "#c0392b", "faster": "#1e8449", "within": "#b9770e", "no difference": "gray50",
                  "too few runs": "black", "unsteady": "#7d3c98"}

RATIO_SCRIPT = """\
set encoding utf8
set terminal {terminal}
set termoption noenhanced
set output {chart}
set multiplot layout 1,{panels_across} title {title}
set xlabel {xlabel}
set ylabel {ylabel}
set yrange [{low}:{high}]
set grid
set key top left box opaque
{panels}unset multiplot
"""

# The smallest range around 1 the comparison chart shows: half a per cent
# must not look like a gulf.
LEAST_SPAN = 0.05


class Point(NamedTuple):
    """A trial's B/A as a ratio chart draws it: the ratio, its interval's
    ends (the ratio itself for both where it has none) and its verdict."""
    routine: str
    set_bits: int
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
    return low - margin, high + margin * 6  # room for the key above


def ratio_chart(points: Sequence[Point], threshold: float, title: str, ylabel: str, form: str,
                floors: Optional[Dict[int, Tuple[str, float]]] = None) -> Tuple[str, str, str]:
    """gnuplot's commands and data for a chart of B/A per trial, and its
    title: a block per routine and verdict, the two routines of a width side
    by side; floors, per width, a routine's B/A drawn as a line across."""
    floors = floors or {}
    panels, blocks = [], []
    threshold_words = f"{threshold * 100:g} %"
    for width in WIDTHS:
        plots: List[str] = []
        for routine in of_width(width):
            name, shape, offset = routine.name, POINT[routine.algorithm], BESIDE[routine.algorithm]
            for verdict, colour in VERDICT_COLOUR.items():
                rows = [p for p in points if p.routine == name and p.verdict == verdict]
                if rows:
                    blocks.append("".join(f"{STEP[width][p.set_bits] + offset} {p.ratio} {p.low} {p.high}\n"
                                          for p in rows))
                    words = f"within {threshold_words}" if verdict == "within" else verdict
                    plots.append(f"{FILES['data']} index {len(blocks) - 1} using 1:2:3:4 with yerrorbars pt {shape} "
                                 f"ps 1.2 lw 1.5 lc rgb {literal(colour)} title {literal(f'{name}: {words}')}")
        light = f"rgb {literal('gray50')}"
        plots.append(f"1 with lines dashtype 2 lc {GRAY} notitle")
        plots.append(f"{1 + threshold} with lines dashtype 3 lc {light} "
                     f"title {literal(f'1 +- {threshold_words}: the smallest difference that counts')}")
        plots.append(f"{1 - threshold} with lines dashtype 3 lc {light} notitle")
        if width in floors:
            routine_name, ratio = floors[width]
            plots.append(f"{ratio} with lines dashtype 4 lw 1.5 lc rgb {literal('#2e86c1')} "
                         f"title {literal(f'{routine_name}, the floor: {ratio:.4f}')}")
        panels.append(f"set title {literal(f'{width}-bit words')}\n"
                      f"set xrange [-0.5:{len(SET_BITS[width]) - 0.5}]\n"
                      f"set xtics ({xtics(width)})\nplot {', '.join(plots)}\n")
    low, high = ratio_range(points, floors)
    axes = {"xlabel": AXES["xlabel"], "ylabel": literal(ylabel)}
    script = RATIO_SCRIPT.format(terminal=TERMINALS[form], chart=FILES["chart"], panels_across=len(WIDTHS),
                                 title=literal(title), **axes,
                                 low=f"{low:.4f}", high=f"{high:.4f}", panels="".join(panels))
    return script, "\n\n".join(blocks), printable(title)


def ratio_files(c: compare.Comparison, a_label: str, b_label: str, form: str) -> Tuple[str, str, str]:
    """The chart of a comparison of two sets of runs (compare-runs)."""
    points = [Point(t.routine, t.set_bits, t.ratio, t.ratio_interval[0], t.ratio_interval[1], t.verdict)
              for t in c.trials]
    test = "Wilcoxon signed-rank on pairs" if c.paired else "Mann-Whitney U"
    coverage = c.trials[0].coverage * 100
    title = (f"B: {b_label} over A: {a_label}, per trial, with its {coverage:.1f} % interval ({test}); "
             f"a difference counts beyond {c.threshold * 100:g} %")
    return ratio_chart(points, c.threshold, title, "B / A, the Hodges-Lehmann estimate (below 1: B is faster)", form)


def draw_comparison(c: compare.Comparison, a_label: str, b_label: str, output: str, gnuplot: str,
                    form: Optional[str] = None) -> None:
    form = image_format(output, form)
    commands, data, title = ratio_files(c, a_label, b_label, form)
    render({"data": data}, commands, output, gnuplot, form, title)


def versus_files(v: versus.Versus, a_label: str, b_label: str, form: str) -> Tuple[str, str, str]:
    """The chart of a run of popcount_epochs --versus: unsteady trials with no
    bar, each width's floor as a line across."""
    points = [Point(t.routine, t.set_bits, t.ratio, *(t.interval[:2] if t.interval else (t.ratio, t.ratio)),
                    t.verdict or "unsteady") for t in v.trials]
    stated = [t.interval.coverage_pct for t in v.trials if t.interval]
    coverage = f"its {min(stated):.1f} % interval" if stated else "no interval"
    title = (f"B: {b_label} over A: {a_label}, in one run of {v.blocks} pairs of processes, with {coverage}; "
             f"a difference counts beyond {v.threshold * 100:g} %")
    floors = {width: (ratio.routine, ratio.ratio) for width, ratio in v.floor.items()}
    return ratio_chart(points, v.threshold, title, "B / A from the pairs of epochs (below 1: B is faster)", form,
                       floors)


def draw_versus(v: versus.Versus, a_label: str, b_label: str, output: str, gnuplot: str,
                form: Optional[str] = None) -> None:
    form = image_format(output, form)
    commands, data, title = versus_files(v, a_label, b_label, form)
    render({"data": data}, commands, output, gnuplot, form, title)


def render(files: Dict[str, str], commands: str, output: str, gnuplot: str, form: str, title: str) -> None:
    """Runs gnuplot's commands in a folder of their own that holds files
    (name: text), and writes the image it draws there as 'chart' to output,
    which only a complete image replaces."""
    with tempfile.TemporaryDirectory() as work:
        for name, text in files.items():
            with open(os.path.join(work, name), "w", encoding="utf-8") as file:
                file.write(text)
        try:
            done = subprocess.run([gnuplot], input=commands.encode("utf-8"), cwd=work, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
        except OSError as error:
            raise ChartError(f"cannot run gnuplot: {error.strerror}")
        if done.returncode != 0 or not os.path.isfile(os.path.join(work, "chart")):
            said = done.stderr.decode("utf-8", "replace").strip().splitlines()[-1:]
            raise ChartError("gnuplot could not draw the chart" + (f": {said[0].strip()}" if said else ""))
        with open(os.path.join(work, "chart"), "rb") as file:
            image = file.read()
    if form == "svg":
        image = svg_as_drawn(image.decode("utf-8"), title).encode("utf-8")
    outputs.write_output(output, image)


USE = re.compile(r"<use xlink:href='#(gpPt\d+|gpDot)'([^>]*?)/>")
SHAPE = re.compile(r"\t<(path|rect|circle) id='(gpPt\d+|gpDot)'([^>]*?)/>")
DERIVED = re.compile(r"\t<use xlink:href='#(gpPt\d+|gpDot)' id='(gpPt\d+)'([^>]*?)/>")


def svg_as_drawn(svg: str, title: str) -> str:
    """gnuplot's SVG with a real title and every marker drawn in place of its
    reference to a shared shape: a group with the reference's attributes
    around the shape, as the reference means it."""
    shapes = {name: f"<{tag}{attributes}/>" for tag, name, attributes in SHAPE.findall(svg)}
    derived = {name: (base, attributes) for base, name, attributes in DERIVED.findall(svg)}

    def drawn(name: str) -> str:
        if name in derived:
            base, attributes = derived[name]
            return f"<g{attributes}>{drawn(base)}</g>"
        return shapes[name]

    svg = DERIVED.sub("", svg)
    svg = USE.sub(lambda use: f"<g{use.group(2)}>{drawn(use.group(1))}</g>", svg)
    escaped = title.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return svg.replace("<title>Gnuplot</title>", f"<title>{escaped}</title>", 1)
