"""What the charts share, drawn by gnuplot: gnuplot found and run, its
text made safe, headings fitted, SVG mended, and the axis of a width's
values. The charts themselves: reports (report_chart: plot-report,
repeat-runs) and B/A per trial (ratio_chart: compare-runs).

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
from typing import Dict, List, Optional, Sequence, Tuple

from . import outputs
from .errors import ToolError
from .names import printable
from .trials import BY_NAME, CLEARING, ROUTINES, TABLE, TREE, hex_of, set_bits_of

GNUPLOT_MISSING = ("gnuplot not found on PATH (Debian, Ubuntu: apt-get install gnuplot-nox; macOS: brew install "
                   "gnuplot; Windows: install it from gnuplot.info and add its bin folder to PATH)")


def find_gnuplot() -> Optional[str]:
    """gnuplot as PATH finds it, by its full path (None where it finds
    none): it runs in a folder of its own, where a relative entry of PATH
    (.) does not lead to it."""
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


# gnuplot's files, each a fixed name in its folder.
FILES = {"data": literal("data"), "settings": literal("settings"), "chart": literal("chart"), "same": literal("")}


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
