"""plot-report: reports drawn by gnuplot as nanoseconds per call against the
set bits of the value."""

import os
import shutil
import subprocess
import tempfile
from typing import Dict

from . import report, stats
from .cli import Parser, fail, write_whole

TOOL = "plot-report"

USAGE = """\
usage: plot-report -o FILE [REPORT...]

Reads reports exactly as popcount_bench writes them, from the REPORT files
or else one from standard input ("-" names it too), and draws them with
gnuplot into FILE: a PNG or an SVG image, chosen by FILE's ending (.png or
.svg).

The chart has one panel per word width: the number of set bits of each value
across, nanoseconds per call (a trial's seconds / 256,000,000) up, and one
series per routine. From one report it draws each trial's figure; from
several (runs of the same program, see repeat-runs), each trial's median
with a bar, the fitted cost line of each bit-clearing routine, and the
crossover, from where on the tree is cheaper, as a dotted line. The bar is
the median's interval from 6 runs on (see summarize-runs), and from the
fastest to the slowest run below that; the key says which.

  -o FILE    the image to write; it is replaced only by a complete chart
  -h, --help this text

examples: popcount_bench | plot-report -o chart.png
          plot-report -o chart.svg runs/run-*.txt
"""

GNUPLOT_MISSING = ("gnuplot not found on PATH (Debian, Ubuntu: apt-get install gnuplot-nox; macOS: brew install "
                   "gnuplot; Windows: install it from gnuplot.info and add its bin folder to PATH)")

TERMINALS = {
    ".png": "pngcairo size 1200,520 font 'sans,11'",
    ".svg": "svg size 1200,520 dynamic font 'sans,11'",
}

# gnuplot works in a folder of its own with fixed file names, so no name
# given on the command line ever becomes part of its commands.
SCRIPT = """\
load 'settings'
set terminal {terminal}
set termoption noenhanced
set output 'chart'
title = "popcount-bench: the cost of one call against the set bits of the value"
# Several runs put four lines in the key: room for it above the slowest.
if (runs > 1) {{ title = title . sprintf(", median of %d runs", runs); set offsets 0, 0, graph 0.3, 0 }}
set multiplot layout 1,2 title title
set xlabel "set bits in the value"
set ylabel "nanoseconds per call"
set yrange [0:*]
set grid
set key top left box opaque
set style arrow 1 nohead dashtype 3 linewidth 1.5 linecolor rgb "gray30"
{panels}unset multiplot
"""

# A panel per width: from one report its two series; from several the
# medians with their bars, the bit-clearing routine's model, and the
# crossover as a dotted line, named in the key.
PANEL = """\
set title "{width}-bit words"
set xrange [{low}:{high}]
set xtics 0,{step},{width}
if (runs == 1) {{
  plot 'data' index {first} using 1:2 with linespoints pt 7 ps 1.2 lw 2 title "{clearing}", \\
       '' index {second} using 1:2 with linespoints pt 5 ps 1.2 lw 2 title "{tree}"
}} else {{
  crossover_title = "no crossover: {tree} is not cheaper on the most set bits"
  if (crossover{width} >= 0) {{
    set arrow 1 from crossover{width}, graph 0 to crossover{width}, graph 1 arrowstyle 1
    crossover_title = sprintf("crossover: {tree} cheaper from %d set bits on", crossover{width})
  }}
  plot 'data' index {first} using 1:2:3:4 with yerrorbars pt 7 ps 1.2 lw 1.5 lc 1 title "{clearing}" . bars, \\
       fixed{width} + per_bit{width} * x with lines dt 2 lw 2 lc 1 \\
         title sprintf("{clearing} model: %.2f + %.3f ns per set bit", fixed{width}, per_bit{width}), \\
       '' index {second} using 1:2:3:4 with yerrorbars pt 5 ps 1.2 lw 1.5 lc 2 title "{tree}" . bars, \\
       '' index {second} using 1:2 with lines lw 2 lc 2 notitle, \\
       NaN with lines dashtype 3 lw 1.5 lc rgb "gray30" title crossover_title
  unset arrow 1
}}
"""


def chart_files(figures: stats.Summary):
    """gnuplot's data (a block "set-bits median bar-low bar-high" per routine,
    in ns per call) and settings."""
    bars_interval = figures.runs >= 6
    blocks = []
    for name, _ in report.ROUTINES:
        rows = []
        for t in figures.trials:
            if t.routine == name:
                low, high = t.interval if bars_interval else (t.low, t.high)
                rows.append(f"{t.set_bits} {stats.ns_per_call(t.median):.6f} {stats.ns_per_call(low):.6f} "
                            f"{stats.ns_per_call(high):.6f}\n")
        blocks.append("".join(rows))
    if bars_interval:
        bars = f", median and its {figures.coverage * 100:.1f} % interval"
    else:
        bars = ", median and fastest to slowest run"
    settings = [f"runs = {figures.runs}\n", f'bars = "{bars}"\n']
    for m in figures.models:
        if m.clearing:
            width = 64 if "64" in m.routine else 32
            settings.append(f"fixed{width} = {m.fixed:.6f}\nper_bit{width} = {m.per_bit:.6f}\n")
    for width, crossover in figures.crossovers.items():
        settings.append(f"crossover{width} = {-1 if crossover.set_bits is None else crossover.set_bits}\n")
    return "\n\n".join(blocks), "".join(settings)


def script(terminal: str) -> str:
    panels = "".join(
        PANEL.format(width=width, low=-width // 32, high=width + width // 32 * 2, step=width // 8, first=first,
                     second=first + 1, clearing=clearing, tree=tree)
        for width, first, clearing, tree in ((32, 0, "popcnt_a", "popcnt_b"), (64, 2, "popcnt64_a", "popcnt64_b")))
    return SCRIPT.format(terminal=terminal, panels=panels)


class ChartError(Exception):
    pass


def render(files: Dict[str, str], commands: str, output: str, gnuplot: str) -> None:
    """Runs gnuplot's commands in a folder of their own that holds files (name:
    text), and puts the image it draws there as 'chart' into output, which
    only a complete image replaces."""
    with tempfile.TemporaryDirectory() as work:
        for name, text in files.items():
            with open(os.path.join(work, name), "w", encoding="ascii") as file:
                file.write(text)
        try:
            done = subprocess.run([gnuplot], input=commands.encode(), cwd=work)
        except OSError as error:
            raise ChartError(f"cannot run gnuplot: {error.strerror}")
        if done.returncode != 0 or not os.path.isfile(os.path.join(work, "chart")):
            raise ChartError("gnuplot could not draw the chart")
        with open(os.path.join(work, "chart"), "rb") as file:
            image = file.read()
    try:
        write_whole(output, image)
    except OSError as error:
        raise ChartError(f"{output}: cannot write: {error.strerror}")


def draw(figures: stats.Summary, output: str, gnuplot: str) -> None:
    """Draws the chart of a set of reports into output."""
    data, settings = chart_files(figures)
    render({"data": data, "settings": settings}, script(TERMINALS[os.path.splitext(output)[1].lower()]), output,
           gnuplot)


def main(argv=None) -> None:
    parser = Parser(TOOL, USAGE)
    parser.add_argument("-o", dest="output")
    parser.add_argument("reports", nargs="*")
    options = parser.parse(argv)
    if not options.output:
        fail(TOOL, "no output file: give -o FILE (see --help)")
    if os.path.splitext(options.output)[1].lower() not in TERMINALS:
        fail(TOOL, f"{options.output}: the output must end in .png or .svg")
    paths = options.reports or ["-"]
    for path in paths:
        if path != "-" and not os.access(path, os.R_OK):
            fail(TOOL, f"{path}: cannot read")
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        fail(TOOL, GNUPLOT_MISSING)
    try:
        figures = stats.summarise(report.read_files(paths))
    except report.ReportError as error:
        fail(TOOL, str(error))
    except OSError as error:
        fail(TOOL, f"{error.filename}: cannot read: {error.strerror}")
    try:
        draw(figures, options.output, gnuplot)
    except ChartError as error:
        fail(TOOL, str(error))
