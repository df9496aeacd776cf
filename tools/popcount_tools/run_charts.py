"""The charts of a run of popcount_epochs, as SVG the tools write
themselves (svg): per width, each trial's cost per call in the fastest
state against the set bits of its value, with its interval, the
processor's own instruction and the floor (the call alone) as lines, an
unsteady figure hollow and without a bar, the crossover marked; b/a per
value, with its interval and a line at 1; and B/A per trial of a run of
popcount_epochs --versus. Several runs of one build stand side by side,
each value's figures in the runs' order.

The set-bits axis is the report chart's (chart.PLACE): linear, values of
one count side by side around it. Every mark carries what it stands for
as data- attributes (svg.data), for a reader of the file and the tests."""

import textwrap
from typing import Dict, List, Optional, Sequence, Tuple

from . import chart, run_words, svg
from .epochs_types import Crossover, Figure, Ratio, Run
from .names import printable
from .run_files import Interval
from .trials import CALL_ALONE, CLEARING, INSTRUCTION, TREE, WIDTHS, of_width, set_bits_of
from .versus import Versus

WIDTH = 760  # a drawing's width, in its own units, in a file
NARROW = 500  # and in a page, whose text a phone's screen must still show
LEFT, RIGHT = 76, 24  # room for the y axis' words, and beside the frame
PANEL_HEIGHT = 300
SHAPE = {CLEARING: "circle", TREE: "diamond", INSTRUCTION: "circle", CALL_ALONE: "circle"}
RUN_STEP = 7  # units between the runs' figures of one value


def run_line(run: Run) -> str:
    """Where and when a run ran, for a chart's heading."""
    machine = run.processor or "a machine not named"
    host = f" ({run.host})" if run.host else ""
    build = f", build {run.build}" if run.build else ""
    return f"{machine}{host}{build}, {run.date}"


def runs_line(runs: Sequence[Run]) -> str:
    if len(runs) == 1:
        return run_line(runs[0])
    return f"{len(runs)} runs, left to right: " + "; ".join(f"{k + 1}: {run.date}" for k, run in enumerate(runs))


def heading(drawing: svg.Drawing, lines: Sequence[str]) -> float:
    """The chart's heading; the height it takes."""
    y = 22.0
    for k, line in enumerate(lines):
        line = printable(line)  # as it is shown, before it is broken at its spaces
        size = 15 if k == 0 else 12
        # About 0.6 of the font's size a letter, bold a little more.
        for part in textwrap.wrap(line, int((drawing.width - 30) / (size * (0.64 if k == 0 else 0.56)))) or [""]:
            drawing.words(16, y, part, size, bold=k == 0, colour=svg.INK if k == 0 else svg.MUTED)
            y += size + 4
    return y + 4


def x_ticks(width: int) -> List[Tuple[float, str]]:
    counts = sorted({set_bits_of(value) for value in chart.VALUES[width]})
    found, named = [], None
    for bits in counts:
        room = named is None or bits - named >= chart.LABEL_ROOM * counts[-1] * 1.6
        found.append((float(bits), str(bits) if room else ""))
        named = bits if room else named
    return found


def x_range(width: int) -> Tuple[float, float]:
    most = max(set_bits_of(value) for value in chart.VALUES[width])
    return -most / 20 - 0.6, most + most / 20 + 0.6


def place(width: int, value_hex: str) -> float:
    return chart.place_of(width, value_hex, chart.PLACE)


def figure_mark(drawing: svg.Drawing, x: float, y: float, bar: Optional[Tuple[float, float]], shape: str,
                colour: str, run: int, **about: Optional[object]) -> None:
    """A figure: its marker, filled where it has an interval (its bar, with
    caps), hollow where it is unsteady."""
    drawing.add(f'<g class="figure"{svg.data(run=run, **about)}>')
    if bar is not None:
        low, high = bar
        drawing.line(x, low, x, high, colour, 1.4)
        drawing.line(x - 4, low, x + 4, low, colour, 1.4)
        drawing.line(x - 4, high, x + 4, high, colour, 1.4)
    svg.marker(drawing, x, y, shape, colour, bar is not None)
    drawing.add("</g>")


def crossover_line(drawing: svg.Drawing, panel: svg.Panel, width: int, runs: Sequence[Run]) -> None:
    """Each crossover the runs found as a dotted line, named with the runs
    that found it where they differ."""
    found: Dict[Crossover, List[int]] = {}
    for k, run in enumerate(runs):
        if width in run.crossovers:
            found.setdefault(run.crossovers[width], []).append(k + 1)
    row = 0
    for crossover, numbers in sorted(found.items(), key=lambda item: item[1]):
        words = f"crossover: {run_words.crossover_words(width, crossover).replace(' is cheaper', ' cheaper')}"
        if len(found) > 1:
            words = f"{'run' if len(numbers) == 1 else 'runs'} {', '.join(map(str, numbers))}: {words}"
        if crossover.set_bits is None:
            drawing.words(panel.left + 6, panel.top + 14 + 14 * row, words, 12, colour=svg.MUTED)
            row += 1
            continue
        at = panel.x(crossover.set_bits - 0.5)
        drawing.add(f'<g class="crossover"{svg.data(width=width, set_bits=crossover.set_bits, sure=crossover.sure)}>')
        drawing.line(at, panel.top, at, panel.top + panel.height, svg.MUTED, 1.5, "2 4")
        # Right of the line, on as many lines as the room there takes;
        # left of it where there is more room.
        right, left = panel.left + panel.width - at - 8, at - panel.left - 8
        room = max(right, left)
        for part in textwrap.wrap(words, max(int(room / (12 * svg.LETTER)), 12)):
            drawing.words(at + 5 if right >= left else at - 5, panel.top + 14 + 14 * row, part, 12,
                          "start" if right >= left else "end", colour=svg.MUTED)
            row += 1
        drawing.add("</g>")


def reference_line(drawing: svg.Drawing, panel: svg.Panel, ns: float, interval: Optional[Interval], colour: str,
                   words: str, kind: str, below: bool) -> None:
    """A line across the panel at a figure, its interval a light band."""
    y = panel.y(ns)
    drawing.add(f'<g class={svg.attribute(kind)}{svg.data(ns=ns)}>')
    if interval is not None:
        top, bottom = panel.y(interval.high), panel.y(interval.low)
        drawing.rect(panel.left, top, panel.width, bottom - top, colour, 0.15)
    drawing.line(panel.left, y, panel.left + panel.width, y, colour, 1.3, "6 4")
    drawing.words(panel.left + panel.width - 4, y + (14 if below else -5), words, 11, "end", colour)
    drawing.add("</g>")


def offsets(count: int) -> List[float]:
    return [(k - (count - 1) / 2) * RUN_STEP for k in range(count)]


def figures_chart(runs: Sequence[Run], widths: Sequence[int] = WIDTHS, size: float = WIDTH) -> List[svg.Drawing]:
    """Per width, a drawing of the runs' figures against the set bits."""
    drawings = []
    for width in widths:
        clearing, tree = of_width(width)
        title = f"{width}-bit words: the cost of one call in the fastest state, against the set bits of the value"
        lines = [title, runs_line(runs)]
        drawing = svg.Drawing(size, 0, title, "each trial's figure with its interval, from popcount_epochs --json")
        top = heading(drawing, lines)
        entries = [(SHAPE[CLEARING], svg.COLOURS[CLEARING], f"{clearing.name}, bit clearing", True),
                   (SHAPE[TREE], svg.COLOURS[TREE], f"{tree.name}, pairwise-sum tree", True),
                   ("circle", svg.MUTED, "hollow: unsteady, no interval (its cause in the table)", False)]
        if any(run.instruction_timed for run in runs):
            entries.append(("line", svg.COLOURS[INSTRUCTION], "the processor's own instruction", True))
        entries.append(("line", svg.COLOURS[CALL_ALONE], "the floor: the call alone", False))
        top += svg.key(drawing, LEFT, top + 4, entries, size - LEFT - RIGHT) + 8
        shown = [f for run in runs for f in run.figures if f.width == width]
        highest = max([f.interval.high if f.interval else f.ns for f in shown] or [1.0])
        panel = svg.Panel(drawing, LEFT, top, size - LEFT - RIGHT, PANEL_HEIGHT, x_range(width),
                          (0.0, highest * 1.08))
        panel.frame(x_ticks(width), svg.ticks(0, highest * 1.08), chart.axis_words(width, True), "ns per call")
        shifts = offsets(len(runs))
        for k, run in enumerate(runs):
            by_algorithm: Dict[str, List[Figure]] = {}
            for f in run.figures:
                if f.width == width:
                    by_algorithm.setdefault(f.algorithm, []).append(f)
            floor = by_algorithm.get(CALL_ALONE, [])
            if floor and k == 0:
                f = floor[0]
                reference_line(drawing, panel, f.ns, f.interval, svg.COLOURS[CALL_ALONE],
                               f"{f.routine}, the floor: {f.ns:.3f} ns", "floor", True)
            instruction = by_algorithm.get(INSTRUCTION, [])
            if instruction:
                points = [(panel.x(place(width, f.hex)) + shifts[k], panel.y(f.ns)) for f in instruction]
                path = "M" + "L".join(f"{svg.number(x)},{svg.number(y)}" for x, y in points)
                drawing.add(f'<path class="instruction" d="{path}" fill="none" stroke="{svg.COLOURS[INSTRUCTION]}" '
                            f'stroke-width="1.3" stroke-dasharray="6 4"'
                            f'{svg.data(run=k, routine=instruction[0].routine)}/>')
                if k == 0:
                    median = sorted(f.ns for f in instruction)[(len(instruction) - 1) // 2]
                    drawing.words(panel.left + panel.width - 4, panel.y(median) - 5,
                                  f"{instruction[0].routine}, the instruction: {median:.3f} ns (the median)", 11,
                                  "end", svg.COLOURS[INSTRUCTION])
            for algorithm in (CLEARING, TREE, INSTRUCTION):
                for f in by_algorithm.get(algorithm, []):
                    x = panel.x(place(width, f.hex)) + shifts[k]
                    bar = (panel.y(f.interval.low), panel.y(f.interval.high)) if f.interval else None
                    figure_mark(drawing, x, panel.y(f.ns), bar, SHAPE[algorithm], svg.COLOURS[algorithm], k,
                                trial=f.trial, ns=f.ns, low=f.interval.low if f.interval else None,
                                high=f.interval.high if f.interval else None, unsteady=f.unsteady)
        crossover_line(drawing, panel, width, runs)
        drawing.height = top + PANEL_HEIGHT + 66
        drawings.append(drawing)
    return drawings


def ratio_range(ratios: Sequence[Ratio]) -> Tuple[float, float]:
    low = min([0.9] + [r.interval.low if r.interval else r.ratio for r in ratios])
    high = max([1.1] + [r.interval.high if r.interval else r.ratio for r in ratios])
    margin = (high - low) * 0.06
    return max(low - margin, 0.0), high + margin


def ratios_chart(runs: Sequence[Run], widths: Sequence[int] = WIDTHS, size: float = WIDTH) -> List[svg.Drawing]:
    """Per width, b/a per value: under 1 the tree is the cheaper."""
    drawings = []
    for width in widths:
        clearing, tree = of_width(width)
        title = f"{width}-bit words: b/a, {tree.name}'s cost over {clearing.name}'s, per value (under 1: " \
                f"{tree.name} is cheaper)"
        drawing = svg.Drawing(size, 0, title, "each value's b/a with its interval, from popcount_epochs --json")
        top = heading(drawing, [title, runs_line(runs)])
        top += svg.key(drawing, LEFT, top + 4, [("diamond", svg.COLOURS[TREE], "b/a with its interval", True),
                                                ("diamond", svg.COLOURS[TREE], "hollow: unsteady, no interval",
                                                 False)], size - LEFT - RIGHT) + 8
        shown = [r for run in runs for r in run.ratios if r.width == width]
        low, high = ratio_range(shown)
        panel = svg.Panel(drawing, LEFT, top, size - LEFT - RIGHT, PANEL_HEIGHT, x_range(width), (low, high))
        panel.frame(x_ticks(width), svg.ticks(low, high), chart.axis_words(width, True), "b/a")
        drawing.line(panel.left, panel.y(1), panel.left + panel.width, panel.y(1), svg.INK, 1.2, "6 3")
        drawing.words(panel.left + panel.width - 4, panel.y(1) - 5, "1: both cost the same", 11, "end", svg.MUTED)
        shifts = offsets(len(runs))
        for k, run in enumerate(runs):
            for r in run.ratios:
                if r.width != width:
                    continue
                x = panel.x(place(width, r.hex)) + shifts[k]
                bar = (panel.y(r.interval.low), panel.y(r.interval.high)) if r.interval else None
                figure_mark(drawing, x, panel.y(r.ratio), bar, "diamond", svg.COLOURS[TREE], k, value=r.hex,
                            b_over_a=r.ratio, low=r.interval.low if r.interval else None,
                            high=r.interval.high if r.interval else None, unsteady=r.unsteady)
        crossover_line(drawing, panel, width, runs)
        drawing.height = top + PANEL_HEIGHT + 66
        drawings.append(drawing)
    return drawings


VERDICT_COLOUR = {"faster": "#009e73", "slower": "#d55e00", "within": "#e69f00", "no difference": "#666666",
                  "too few runs": "#222222"}


def versus_chart(v: Versus, a_label: str, b_label: str, size: float = WIDTH) -> List[svg.Drawing]:
    """Per width, B/A per trial of a run of two builds, coloured by its
    verdict, unsteady hollow; the threshold around 1 a band, the width's
    floor (the call alone's B/A) a line."""
    drawings = []
    for width in WIDTHS:
        title = f"{width}-bit words: B ({b_label}) over A ({a_label}), per trial (under 1: B is faster)"
        drawing = svg.Drawing(size, 0, title, "B/A per trial from popcount_epochs --versus --json")
        top = heading(drawing, [title, f"one run of {v.blocks} blocks, {v.rounds} rounds, {v.date}; a difference "
                                       f"counts beyond {v.threshold * 100:g} %"])
        entries = [("circle", colour, verdict, True) for verdict, colour in VERDICT_COLOUR.items()
                   if any(t.verdict == verdict for t in v.trials)]
        entries.append(("circle", svg.MUTED, "hollow: unsteady, no interval", False))
        entries.append(("band", svg.MUTED, f"1 +- {v.threshold * 100:g} %", True))
        top += svg.key(drawing, LEFT, top + 4, entries, size - LEFT - RIGHT) + 8
        shown = [t for t in v.trials if t.width == width]
        floor = v.floor.get(width)
        ends = [t.interval.low if t.interval else t.ratio for t in shown] + \
               [t.interval.high if t.interval else t.ratio for t in shown] + ([floor.ratio] if floor else [])
        low = min([1 - 2 * v.threshold] + ends)
        high = max([1 + 2 * v.threshold] + ends)
        margin = (high - low) * 0.06
        values = chart.VALUES[width]
        panel = svg.Panel(drawing, LEFT, top, size - LEFT - RIGHT, PANEL_HEIGHT, (-0.5, len(values) - 0.5),
                          (low - margin, high + margin))
        panel.frame([(float(k), str(set_bits_of(value))) for k, value in enumerate(values)],
                    svg.ticks(low - margin, high + margin), chart.axis_words(width, False), "B / A")
        band_top, band_bottom = panel.y(1 + v.threshold), panel.y(1 - v.threshold)
        drawing.rect(panel.left, band_top, panel.width, band_bottom - band_top, svg.MUTED, 0.12)
        drawing.line(panel.left, panel.y(1), panel.left + panel.width, panel.y(1), svg.INK, 1.2, "6 3")
        if floor is not None:
            reference_line(drawing, panel, floor.ratio, floor.interval, svg.COLOURS[CALL_ALONE],
                           f"{floor.routine}, the floor: {floor.ratio:.4f}", "floor", floor.ratio < 1)
        routines = []
        for t in shown:
            if t.routine not in routines:
                routines.append(t.routine)
        for t in shown:
            k = routines.index(t.routine)
            x = panel.x(chart.place_of(width, t.hex, chart.STEP)) + (k - (len(routines) - 1) / 2) * 12
            bar = (panel.y(t.interval.low), panel.y(t.interval.high)) if t.interval else None
            colour = VERDICT_COLOUR.get(t.verdict or "", svg.MUTED)
            figure_mark(drawing, x, panel.y(t.ratio), bar, "circle", colour, 0, trial=f"{t.routine}/{t.hex}",
                        ratio=t.ratio, low=t.interval.low if t.interval else None,
                        high=t.interval.high if t.interval else None, verdict=t.verdict, unsteady=t.unsteady)
        drawing.words(panel.left + 4, panel.top + panel.height - 6,
                      "on each value, left to right: " + ", ".join(routines), 11, colour=svg.MUTED)
        drawing.height = top + PANEL_HEIGHT + 66
        drawings.append(drawing)
    return drawings


def one_file(drawings: Sequence[svg.Drawing], title: str) -> str:
    """Drawings one under another, as one SVG file."""
    height = sum(d.height for d in drawings)
    parts, y = [], 0.0
    for d in drawings:
        inner = d.render().replace('width="100%"', f'x="0" y="{svg.number(y)}" width="{WIDTH}" '
                                   f'height="{svg.number(d.height)}"', 1)
        parts.append(inner)
        y += d.height
    return (f'<?xml version="1.0" encoding="utf-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" '
            f'viewBox="0 0 {WIDTH} {svg.number(height)}" width="{WIDTH}" height="{svg.number(height)}">\n'
            f"<title>{svg.text(title)}</title>\n" + "".join(parts) + "</svg>\n")
