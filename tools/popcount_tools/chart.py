"""The charts, drawn by gnuplot: reports as nanoseconds per call against the
set bits of the value (plot-report, repeat-runs), and B/A per trial of a
comparison or of a run of popcount_epochs --versus (compare-runs).

A report's set-bits axis is linear, so that a cost that grows by a fixed
amount a set bit is a straight line, with the table's counts marked; the
values that share a count (0x00000001 and 0x80000000) stand apart around
it, left to right in the table's order, as the axis says. A comparison has
no line to keep straight: it gives each value a step of its own, so that
every trial is seen. A series is named by its routine and its algorithm, as
the trial table gives them, and a chart by the machine, the compiler and
the date of its runs where their context is known. An SVG gets a white
background, a real title and its markers drawn in place, not as
references to shared shapes, which some converters drop.

Text reaches gnuplot one way only: every string in its commands is made by
literal(), which cannot end the string or the line, and the figures go as
data; gnuplot runs in a folder of its own, where its files have fixed
names, so that no name, label or path becomes a command of it."""

import os
import re
import shutil
import subprocess
import tempfile
import textwrap
from typing import Dict, List, NamedTuple, Optional, Sequence, Tuple

from . import baseline, compare, context, outputs, stats, versus
from .errors import ToolError
from .names import printable
from .trials import BY_NAME, CLEARING, ROUTINES, TABLE, TREE, WIDTHS, hex_of, of_width, set_bits_of

GNUPLOT_MISSING = ("gnuplot not found on PATH (Debian, Ubuntu: apt-get install gnuplot-nox; macOS: brew install "
                   "gnuplot; Windows: install it from gnuplot.info and add its bin folder to PATH)")


def find_gnuplot() -> Optional[str]:
    """gnuplot as PATH finds it, by its full path (None where it finds
    none): it runs in a folder of its own, where a relative entry of PATH
    (.) no longer leads to it."""
    found = shutil.which("gnuplot")
    return None if found is None else os.path.abspath(found)


def literal(text: str) -> str:
    """text as a gnuplot string: single-quoted, where gnuplot expands
    nothing (no backquoted command, no @macro, no backslash escape) and a
    quote is written twice; on one line, as printable() leaves it."""
    return "'" + printable(text).replace("'", "''") + "'"


FONT = f"background rgb {literal('white')} font {literal('sans,11')}"
TERMINALS = {"png": f"pngcairo size 1200,600 {FONT}", "svg": f"svg size 1200,600 {FONT}"}
GRAY = f"rgb {literal('gray30')}"
# A line break in a title, made in gnuplot itself: no string of ours holds one.
NEWLINE = "sprintf('%c', 10)"
# The most characters a line of a chart's heading holds across its 1200
# pixels at 11 points, with room for wide letters: a longer one is cut at
# both edges of a PNG.
HEADING_WIDTH = 120


def fitted(line: str) -> List[str]:
    """A line of a heading as the fewest lines that fit across the chart,
    about equally long: broken after a "; " or a ", " where its parts fit,
    else at spaces (and inside a word longer than a line)."""
    if len(line) <= HEADING_WIDTH:
        return [line]
    for separator in ("; ", ", ", " "):
        parts = line.split(separator)
        if max(map(len, parts)) <= HEADING_WIDTH:
            break
    else:
        return textwrap.wrap(line, HEADING_WIDTH)
    fewest = len(packed(parts, separator, HEADING_WIDTH))
    width = max(map(len, parts))
    while len(packed(parts, separator, width)) > fewest:
        width += 1
    return packed(parts, separator, width)


def packed(parts: Sequence[str], separator: str, width: int) -> List[str]:
    """parts joined by separator into lines of at most width characters
    (a part wider alone on its line), a line broken after the separator's
    mark."""
    lines: List[str] = []
    for part in parts:
        if lines and len(lines[-1]) + len(separator) + len(part) <= width:
            lines[-1] += separator + part
        else:
            lines.append(part)
    mark = separator.rstrip()
    return [line + mark for line in lines[:-1]] + lines[-1:]


def heading(lines: Sequence[str]) -> str:
    """A chart's heading as one gnuplot string expression, each line fitted
    across the chart; '' for none."""
    return f" . {NEWLINE} . ".join(literal(part) for line in lines for part in fitted(line)) or literal("")


SHARED = 0.8  # set bits: the width across which values of one count stand apart
# Each algorithm's marker, and where it stands beside its value's step
# where both routines' figures are drawn at one.
POINT = {CLEARING: 7, TREE: 5}
BESIDE = {CLEARING: -0.12, TREE: 0.12}


def places(values) -> Dict[int, float]:
    """Each value's place on a report's set-bits axis: its set bits, those
    that share a count spread across SHARED around it, in their order."""
    shared: Dict[int, List[int]] = {}
    for value in values:
        shared.setdefault(set_bits_of(value), []).append(value)
    found = {}
    for bits, alike in shared.items():
        for k, value in enumerate(alike):
            found[value] = bits + (k / (len(alike) - 1) - 0.5) * SHARED if len(alike) > 1 else float(bits)
    return found


PLACE = {width.width: places(width.values) for width in TABLE}
STEP = {width.width: {value: float(k) for k, value in enumerate(width.values)} for width in TABLE}
VALUES = {width.width: width.values for width in TABLE}


def place_of(width: int, value_hex: str, axis: Dict[int, Dict[int, float]]) -> float:
    return axis[width][int(value_hex, 16)]


def counts_alike(width: int) -> List[Tuple[int, List[int]]]:
    """The counts of set bits that values of the width share, with them."""
    shared: Dict[int, List[int]] = {}
    for value in VALUES[width]:
        shared.setdefault(set_bits_of(value), []).append(value)
    return [(bits, alike) for bits, alike in shared.items() if len(alike) > 1]


def axis_words(width: int, linear: bool) -> str:
    words = "set bits in the value" if linear else "set bits of each value, one step a value"
    for bits, alike in counts_alike(width):
        names = ", ".join(hex_of(value, width) for value in alike)
        words += f"; at {bits}, from the left: {names}"
    return words


# On a linear axis a count is named where it stands at least this share of
# the axis from the one named before it, and only marked where closer: at
# 1 and 2 set bits of 64 the names would run into each other.
LABEL_ROOM = 1 / 40


def xtics(width: int, axis: Dict[int, Dict[int, float]], linear: bool) -> str:
    """The table's counts on a linear axis; each value's count on a step axis."""
    if not linear:
        return ", ".join(f"{literal(str(set_bits_of(value)))} {axis[width][value]:g}" for value in VALUES[width])
    counts = sorted({set_bits_of(value) for value in VALUES[width]})
    tics, named = [], None
    for bits in counts:
        room = named is None or bits - named >= LABEL_ROOM * counts[-1]
        tics.append(f"{literal(str(bits) if room else '')} {bits}")
        named = bits if room else named
    return ", ".join(tics)


def block_of(routine: str) -> int:
    """The data block of a routine's trials: one per routine in the table's
    order, then one per width for its bit-clearing routine's model."""
    return [r.name for r in ROUTINES].index(routine)


def series_name(routine: str) -> str:
    """A routine as a key names it: its name and its algorithm, from the
    trial table."""
    return f"{routine}, {BY_NAME[routine].algorithm}"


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
heading = title
if (strlen(subtitle) > 0) {{ heading = title . {newline} . subtitle }}
set multiplot layout 1,{panels_across} title heading
set ylabel {ylabel}
set yrange [0:*]
set grid
set key top left box opaque
set style arrow 1 nohead dashtype 3 linewidth 1.5 linecolor {gray}
{panels}unset multiplot
"""

# A panel per width: from one report its two series; from several the
# medians with their bars, the bit-clearing routine's model, a straight
# line, and the crossover as a dotted line, named in the key.
REPORT_PANEL = """\
set title {title}
set xlabel {xlabel}
set xrange [{low}:{high}]
set xtics ({xtics})
if (runs == 1) {{
  plot {data} index {first} using 1:2 with linespoints pt {clearing_point} ps 1.2 lw 2 title {clearing}, \\
       {same} index {second} using 1:2 with linespoints pt {tree_point} ps 1.2 lw 2 title {tree}
}} else {{
  crossover_title = {no_crossover}
  if (crossover{width} >= 0) {{
    set arrow 1 from crossover{width}, graph 0 to crossover{width}, graph 1 arrowstyle 1
    crossover_title = sprintf({crossover}, crossover{width})
  }}
  plot {data} index {first} using 1:2:3:4 with yerrorbars pt {clearing_point} ps 1.2 lw 1.5 lc 1 title {clearing}, \\
       {data} index {model} using 1:2 with lines dt 2 lw 2 lc 1 \\
         title sprintf({model_title}, fixed{width}, per_bit{width}), \\
       {same} index {second} using 1:2:3:4 with yerrorbars pt {tree_point} ps 1.2 lw 1.5 lc 2 title {tree}, \\
       {same} index {second} using 1:2 with lines lw 2 lc 2 notitle, \\
       NaN with lines dashtype 3 lw 1.5 lc {gray} title crossover_title
  unset arrow 1
}}
"""

# gnuplot's files, each a fixed name in its folder.
FILES = {"data": literal("data"), "settings": literal("settings"), "chart": literal("chart"), "same": literal("")}
REPORT_Y = literal("nanoseconds per call")

REPORT_TITLE = "popcount-bench: the cost of one call against the set bits of the value"


def report_files(figures: stats.Summary, facts: Optional[Dict] = None) -> Tuple[str, str]:
    """gnuplot's data (a block "set-bits median bar-low bar-high" per
    routine, in ns per call, then a block per model, at the fewest and the
    most set bits of the table) and settings; facts, the runs' context,
    where known, for the subtitle."""
    bars_interval = figures.runs >= 6
    blocks = []
    for name, width, _ in ROUTINES:
        rows = []
        for t in figures.trials:
            if t.routine == name:
                low, high = t.median_interval if bars_interval else (t.fastest, t.slowest)
                rows.append(f"{place_of(width, t.hex, PLACE):g} {stats.ns_per_call(t.median):.6f} "
                            f"{stats.ns_per_call(low):.6f} {stats.ns_per_call(high):.6f}\n")
        blocks.append("".join(rows))
    bars = f"its {figures.coverage * 100:.1f} % interval" if bars_interval else "the fastest to the slowest run"
    title = REPORT_TITLE + (f", each trial's median of {figures.runs} runs with {bars}" if figures.runs > 1 else "")
    subtitle = context.line(facts) if facts else ""
    settings = [f"runs = {figures.runs}\n", f"title = {heading([title])}\n",
                f"subtitle = {heading([subtitle] if subtitle else [])}\n"]
    for m in figures.models:
        if m.clearing:
            width = BY_NAME[m.routine].width
            settings.append(f"fixed{width} = {m.fixed:.6f}\nper_bit{width} = {m.per_bit:.6f}\n")
            ends = sorted({set_bits_of(value) for value in VALUES[width]})
            blocks.append("".join(f"{bits} {m.fixed + m.per_bit * bits:.6f}\n" for bits in (ends[0], ends[-1])))
    for width, crossover in figures.crossovers.items():
        settings.append(f"crossover{width} = {-1 if crossover.set_bits is None else crossover.set_bits}\n")
    return "\n\n".join(blocks), "".join(settings)


def report_script(form: str) -> str:
    panels = []
    for k, width in enumerate(WIDTHS):
        clearing, tree = (routine.name for routine in of_width(width))
        most = max(set_bits_of(value) for value in VALUES[width])
        margin = most / 32
        panels.append(REPORT_PANEL.format(
            width=width, low=f"{-margin:g}", high=f"{most + margin:g}", xtics=xtics(width, PLACE, True),
            xlabel=literal(axis_words(width, True)), first=block_of(clearing), second=block_of(tree),
            model=len(ROUTINES) + k, clearing_point=POINT[CLEARING], tree_point=POINT[TREE],
            title=literal(f"{width}-bit words"), clearing=literal(series_name(clearing)),
            tree=literal(series_name(tree)),
            no_crossover=literal(f"no crossover: {tree} is not cheaper on the most set bits"),
            crossover=literal(f"crossover: {tree} cheaper from %d set bits on"),
            model_title=literal(f"{clearing} model: %.2f ns + %.3f ns per set bit"), gray=GRAY, **FILES))
    return REPORT_SCRIPT.format(terminal=TERMINALS[form], panels="".join(panels), panels_across=len(WIDTHS),
                                gray=GRAY, newline=NEWLINE, ylabel=REPORT_Y, **FILES)


def draw_reports(figures: stats.Summary, output: str, gnuplot: str, form: Optional[str] = None,
                 facts: Optional[Dict] = None) -> None:
    """The chart of a set of reports, into output; facts, their context where
    known."""
    form = image_format(output, form)
    data, settings = report_files(figures, facts)
    render({"data": data, "settings": settings}, report_script(form), output, gnuplot, form, REPORT_TITLE)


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
    around the shape, as the reference means it. gnuplot escapes & and < in
    the text it writes, not >, so that a label holding "]]>" (which XML
    text cannot) would leave a file no browser shows: it is escaped."""
    shapes = {name: f"<{tag}{attributes}/>" for tag, name, attributes in SHAPE.findall(svg)}
    derived = {name: (base, attributes) for base, name, attributes in DERIVED.findall(svg)}

    def drawn(name: str) -> str:
        if name in derived:
            base, attributes = derived[name]
            return f"<g{attributes}>{drawn(base)}</g>"
        return shapes[name]

    svg = DERIVED.sub("", svg).replace("]]>", "]]&gt;")
    svg = USE.sub(lambda use: f"<g{use.group(2)}>{drawn(use.group(1))}</g>", svg)
    escaped = title.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return svg.replace("<title>Gnuplot</title>", f"<title>{escaped}</title>", 1)
