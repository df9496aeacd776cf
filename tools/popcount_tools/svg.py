"""SVG written by the tools themselves, for the charts of popcount_epochs'
runs and the report page that holds them: a few shapes, axes with their
ticks, and text. Every text and attribute value goes through text() or
attribute(): escaped for XML, on one line and with every control or
invisible character written as an escape (names.printable), so that no
label, path or name from a file becomes markup.

A chart is a drawing of its own size (its viewBox), scaled to the width
it is given: the page's column, a phone's screen."""

import math
import textwrap
from typing import Iterable, List, Optional, Sequence, Tuple

from .names import printable

FONT = "font-family=\"DejaVu Sans, Verdana, sans-serif\""
INK, MUTED, GRID = "#222", "#666", "#ddd"
# Colour-blind safe (Okabe and Ito): by kind of routine, and for what is
# apart (unsteady, disturbed).
COLOURS = {"clearing lowest bit": "#0072b2", "pairwise-sum tree": "#d55e00", "instruction": "#009e73",
           "call alone": "#6a3d9a"}
APART = "#cc79a7"
LETTER = 0.56  # about how wide a letter is, as a share of its font's size


def text(value: str) -> str:
    """Text as XML character data: printable, and &, < and > escaped."""
    return printable(value).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def attribute(value: str) -> str:
    """A value as a double-quoted XML attribute, quotes included."""
    return '"' + text(value).replace('"', "&quot;") + '"'


def number(value: float) -> str:
    """A coordinate, to a tenth of a unit."""
    return f"{value:.1f}".rstrip("0").rstrip(".") if math.isfinite(value) else "0"


class Scale:
    """A linear map from figures to drawing units."""

    def __init__(self, low: float, high: float, start: float, end: float):
        self.low, self.high, self.start, self.end = low, high if high > low else low + 1, start, end

    def __call__(self, value: float) -> float:
        return self.start + (value - self.low) * (self.end - self.start) / (self.high - self.low)


def ticks(low: float, high: float, most: int = 6) -> List[float]:
    """Round figures from low to high, at most most of them, a step of 1, 2
    or 5 times a power of ten."""
    span = high - low if high > low else 1.0
    raw = span / max(most - 1, 1)
    power = 10 ** math.floor(math.log10(raw))
    step = next(k * power for k in (1, 2, 5, 10) if k * power >= raw)
    first = math.ceil(low / step - 1e-9)
    found = []
    k = first
    while k * step <= high + step * 1e-9:
        found.append(round(k * step, 12))
        k += 1
    return found


def tick_words(value: float) -> str:
    return f"{value:g}"


class Drawing:
    """The elements of one chart, in the order they are drawn."""

    def __init__(self, width: float, height: float, title: str, description: str = ""):
        self.width, self.height = width, height
        self.title, self.description = title, description
        self.parts: List[str] = []

    def add(self, element: str) -> None:
        self.parts.append(element)

    def line(self, x1: float, y1: float, x2: float, y2: float, colour: str = INK, width: float = 1,
             dash: str = "", kind: str = "") -> None:
        self.add(f'<line x1="{number(x1)}" y1="{number(y1)}" x2="{number(x2)}" y2="{number(y2)}" '
                 f'stroke="{colour}" stroke-width="{width:g}"{dashed(dash)}{classed(kind)}/>')

    def rect(self, x: float, y: float, width: float, height: float, fill: str, opacity: float = 1,
             kind: str = "") -> None:
        self.add(f'<rect x="{number(x)}" y="{number(y)}" width="{number(max(width, 0))}" '
                 f'height="{number(max(height, 0))}" fill="{fill}"'
                 f'{"" if opacity == 1 else f" fill-opacity={chr(34)}{opacity:g}{chr(34)}"}{classed(kind)}/>')

    def words(self, x: float, y: float, value: str, size: float = 13, anchor: str = "start", colour: str = INK,
              bold: bool = False, kind: str = "", rotate: bool = False) -> None:
        turn = f' transform="rotate(-90 {number(x)} {number(y)})"' if rotate else ""
        self.add(f'<text x="{number(x)}" y="{number(y)}" font-size="{size:g}" text-anchor="{anchor}" '
                 f'fill="{colour}"{" font-weight=" + chr(34) + "bold" + chr(34) if bold else ""}{turn}'
                 f'{classed(kind)}>{text(value)}</text>')

    def render(self) -> str:
        """The drawing as an <svg> element, for a page or a file."""
        return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {number(self.width)} {number(self.height)}" '
                f'width="100%" role="img" {FONT}>\n<title>{text(self.title)}</title>\n'
                + (f"<desc>{text(self.description)}</desc>\n" if self.description else "")
                + '<rect width="100%" height="100%" fill="white"/>\n' + "\n".join(self.parts) + "\n</svg>\n")


def dashed(dash: str) -> str:
    return f' stroke-dasharray="{dash}"' if dash else ""


def classed(kind: str) -> str:
    return f" class={attribute(kind)}" if kind else ""


def data(**fields: Optional[object]) -> str:
    """data- attributes for what a mark stands for, as a test or a reader
    of the file takes it back."""
    return "".join(f" data-{name.replace('_', '-')}={attribute(str(value))}" for name, value in fields.items()
                   if value is not None)


class Panel:
    """A plot's frame in a drawing: its place, its two scales, its axes."""

    def __init__(self, drawing: Drawing, left: float, top: float, width: float, height: float,
                 x: Tuple[float, float], y: Tuple[float, float]):
        self.drawing = drawing
        self.left, self.top, self.width, self.height = left, top, width, height
        self.x = Scale(x[0], x[1], left, left + width)
        self.y = Scale(y[0], y[1], top + height, top)

    def frame(self, x_ticks: Iterable[Tuple[float, str]], y_ticks: Iterable[float], x_label: str, y_label: str,
              y_words=tick_words) -> None:
        d = self.drawing
        for value in y_ticks:
            at = self.y(value)
            d.line(self.left, at, self.left + self.width, at, GRID)
            d.words(self.left - 6, at + 4, y_words(value), 12, "end", MUTED, kind="tick-y")
        for value, words in x_ticks:
            at = self.x(value)
            d.line(at, self.top + self.height, at, self.top + self.height + 5, MUTED)
            if words:
                d.words(at, self.top + self.height + 19, words, 12, "middle", MUTED, kind="tick-x")
        d.add(f'<rect x="{number(self.left)}" y="{number(self.top)}" width="{number(self.width)}" '
              f'height="{number(self.height)}" fill="none" stroke="{MUTED}"/>')
        # The axis' name on as many lines as the frame's width takes (two at most).
        for k, part in enumerate(textwrap.wrap(x_label, max(int(self.width / (13 * LETTER)), 20))[:2]):
            d.words(self.left + self.width / 2, self.top + self.height + 38 + 16 * k, part, 13, "middle")
        d.words(self.left - 48, self.top + self.height / 2, y_label, 13, "middle", rotate=True)

    def clip(self, value: float) -> float:
        """A y figure held inside the frame."""
        return min(max(value, self.y.low), self.y.high)


def marker(drawing: Drawing, x: float, y: float, shape: str, colour: str, filled: bool, size: float = 5,
           extra: str = "") -> None:
    """A point: a circle or a diamond, filled or hollow (what is apart)."""
    fill = colour if filled else "white"
    if shape == "diamond":
        s = size * 1.25
        drawing.add(f'<path d="M{number(x)},{number(y - s)}L{number(x + s)},{number(y)}L{number(x)},'
                    f'{number(y + s)}L{number(x - s)},{number(y)}Z" fill="{fill}" stroke="{colour}" '
                    f'stroke-width="1.6"{extra}/>')
    else:
        drawing.add(f'<circle cx="{number(x)}" cy="{number(y)}" r="{number(size)}" fill="{fill}" '
                    f'stroke="{colour}" stroke-width="1.6"{extra}/>')


def key(drawing: Drawing, left: float, top: float, entries: Sequence[Tuple[str, str, str, bool]],
        width: float) -> float:
    """A key of (shape, colour, words, filled) entries in rows across width
    from left, top; the height it takes."""
    x, y, row = left, top, 18
    for shape, colour, words, filled in entries:
        room = 24 + len(words) * 6.6
        if x > left and x + room > left + width:
            x, y = left, y + row
        if shape == "line":
            drawing.line(x, y - 4, x + 16, y - 4, colour, 2, "5 3" if not filled else "")
        elif shape == "band":
            drawing.rect(x, y - 10, 16, 10, colour, 0.25)
        elif shape == "tint":
            drawing.rect(x, y - 10, 16, 10, colour)
        elif shape == "cross":
            drawing.add(f'<path d="M{number(x + 4)} {number(y - 8)}l8 8m0 -8l-8 8" stroke="{colour}" '
                        'stroke-width="1.5"/>')
        else:
            marker(drawing, x + 8, y - 4, shape, colour, filled, 4.5)
        drawing.words(x + 22, y, words, 12)
        x += room + 14
    return y - top + row
