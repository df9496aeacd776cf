"""The chart of reports, drawn by gnuplot (chart): nanoseconds per call
against the set bits of the value, a panel per width, from one report its
two series, from several the medians with their bars, the bit-clearing
routine's model and the crossover (plot-report, repeat-runs)."""

from typing import Dict, Optional, Tuple

from . import context, stats
from .chart import (FILES, GRAY, NEWLINE, PLACE, POINT, TERMINALS, VALUES, axis_words, block_of, heading,
                    image_format, literal, place_of, render, series_name, xtics)
from .trials import BY_NAME, CLEARING, ROUTINES, TREE, WIDTHS, of_width, set_bits_of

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
