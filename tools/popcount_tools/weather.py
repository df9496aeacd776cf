"""The weather chart of a run of popcount_epochs: every epoch over the
run's time, per kind of routine (bit clearing, the tree, the processor's
own instruction, the call alone), each as its cost over its trial's
figure, so that the host's speed states show as bands: the fastest state
shaded (from the lowest anchor to the highest limit of the kind's
trials), each epoch in it dark, every other usable one light, a disturbed
one apart (a cross, in its own colour); the blocks' edges marked, and each
block that saw the state (for half the kind's trials or more) tinted.

The figure is the one the run states; a format 2 file states none a
state gives, and its figure is found from its epochs as the state is
(fastest_state), which the chart says. Each trial's epochs are a path of
their own per class (in the state, outside it, disturbed), one dot a
move, with data- attributes naming them, for a reader of the file and
the tests."""

import math
import textwrap
from typing import Dict, List, Sequence, Tuple

from . import fastest_state, run_charts, svg
from .epochs_run import EPOCHS_ONLY_FORMAT
from .epochs_types import Run, slots
from .trials import CALL_ALONE, CLEARING, INSTRUCTION, TREE
from .wording import plural

KINDS = ((CLEARING, "bit clearing"), (TREE, "pairwise-sum tree"), (INSTRUCTION, "the processor's own instruction"),
         (CALL_ALONE, "the call alone, the floor"))
PANEL_HEIGHT = 210
GAP = 70
SEEN_TINT = "#e3f1e3"
CLASSES = {"in-state": ("dot", 1.0), "outside": ("dot", 0.35), "disturbed": ("cross", 0.8)}


def figure_of(run: Run, trial: str, state: fastest_state.TrialState) -> float:
    if run.format == EPOCHS_ONLY_FORMAT or not run.figures:
        return state.figure
    return run.figure(trial).ns


def block_edges(run: Run) -> List[Tuple[int, int, int]]:
    """Each block's first round, the round after its last, and its number."""
    blocks = next(iter(run.epochs.values())).block
    edges: List[Tuple[int, int, int]] = []
    start = 0
    for k in range(1, len(blocks) + 1):
        if k == len(blocks) or blocks[k] != blocks[k - 1]:
            edges.append((start, k, blocks[start]))
            start = k
    return edges


def quantile(values: Sequence[float], p: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, math.ceil(p * len(ordered)) - 1))]


def weather_chart(run: Run, width: float = run_charts.WIDTH) -> svg.Drawing:
    title = "The run's weather: every epoch over the run, as its cost over its trial's figure"
    drawing = svg.Drawing(width, 0, title, "every epoch of popcount_epochs --json, per kind of routine")
    lines = [title, run_charts.run_line(run),
             f"{run.rounds} rounds in {run.seconds:g} s, {run.blocks} blocks (each a process and a placement of "
             f"its own); {run.disturbed_epochs} of {run.epochs_total} epochs disturbed"]
    if run.format == EPOCHS_ONLY_FORMAT:
        lines.append(f"a format {EPOCHS_ONLY_FORMAT} file states no fastest state: each figure and the state are "
                     "found from the epochs by the method later files state")
    top = run_charts.heading(drawing, lines)
    margin = run.method["state_margin"] * 100
    anchor_pct = run.method["state_anchor_share"] * 100
    top += svg.key(drawing, run_charts.LEFT, top + 4, [
        ("band", "#2a7f2a", f"the fastest state: within {margin:g} % of each trial's {anchor_pct:g} % quantile", True),
        ("circle", svg.INK, "an epoch in it", True), ("circle", "#aaaaaa", "outside it", True),
        ("cross", svg.APART, "disturbed: left out", True), ("tint", SEEN_TINT, "a block that saw the state", True)],
        width - run_charts.LEFT - run_charts.RIGHT) + 10
    states = {trial.name: fastest_state.of_trial(run.epochs[trial.name], run.method)
              for trial, _ in slots(run.instruction_timed)}
    algorithm_of = {trial.name: algorithm for trial, algorithm in slots(run.instruction_timed)}
    edges = block_edges(run)
    seconds_per_round = run.seconds / run.rounds if run.rounds else 0
    for algorithm, words in KINDS:
        trials = [name for name in states if algorithm_of[name] == algorithm]
        if not trials:
            continue
        draw_kind(drawing, run, algorithm, words, trials, states, edges, top, seconds_per_round)
        top += PANEL_HEIGHT + GAP + 58
    drawing.height = top
    return drawing


def draw_epochs(drawing: svg.Drawing, panel: svg.Panel, run: Run, trials: List[str],
                states: Dict[str, fastest_state.TrialState], figures: Dict[str, float], colour: str,
                high: float) -> int:
    """Every epoch of the trials, each over its trial's figure: in the
    state, outside it, or disturbed, in a strip over the panel; how many
    stood above its top, drawn there."""
    above = 0
    for trial in trials:
        epochs, state = run.epochs[trial], states[trial]
        paths: Dict[str, List[str]] = {name: [] for name in CLASSES}
        for k, ns in enumerate(epochs.ns):
            ratio = ns / figures[trial]
            kind = "disturbed" if epochs.disturbed[k] else "in-state" if state.in_state[k] else "outside"
            # A disturbed epoch stands apart, in a strip over the panel.
            x, y = panel.x(k + 0.5), panel.top - 14 if kind == "disturbed" else panel.y(min(ratio, high))
            above += kind != "disturbed" and ratio > high
            paths[kind].append(f"M{svg.number(x)} {svg.number(y)}")
        for kind, moves in paths.items():
            if not moves:
                continue
            shape, opacity = CLASSES[kind]
            stroke = svg.APART if kind == "disturbed" else colour
            if shape == "cross":
                moves = [f"{m}m-2 -2l4 4m0 -4l-4 4" for m in moves]
            else:
                moves = [f"{m}h0.01" for m in moves]
            drawing.add(f'<path class={svg.attribute(kind)} d="{"".join(moves)}" fill="none" stroke="{stroke}" '
                        f'stroke-opacity="{opacity:g}" stroke-width="{2.6 if shape == "dot" else 1:g}" '
                        f'stroke-linecap="round"{svg.data(trial=trial, figure=figures[trial])}/>')
    return above


def draw_kind(drawing: svg.Drawing, run: Run, algorithm: str, words: str, trials: List[str],
              states: Dict[str, fastest_state.TrialState], edges: List[Tuple[int, int, int]], top: float,
              seconds_per_round: float) -> None:
    colour = svg.COLOURS[algorithm]
    figures = {trial: figure_of(run, trial, states[trial]) for trial in trials}
    ratios = [ns / figures[trial] for trial in trials for ns, off in zip(run.epochs[trial].ns,
                                                                         run.epochs[trial].disturbed) if not off]
    ratios = ratios or [1.0]
    band_low = min(states[t].anchor / figures[t] for t in trials)
    band_high = max(states[t].limit / figures[t] for t in trials)
    low = min(band_low, quantile(ratios, 0.005)) * 0.98
    high = max(band_high * 1.1, min(quantile(ratios, 0.995) * 1.05, 4.0))
    panel = svg.Panel(drawing, run_charts.LEFT, top + 80,
                      drawing.width - run_charts.LEFT - run_charts.RIGHT - HISTOGRAM_WIDTH - 6, PANEL_HEIGHT,
                      (0, run.rounds), (low, high))
    routines = []
    for trial in trials:
        routine = trial.split("/")[0]
        routines += [] if routine in routines else [routine]
    drawing.words(16, top + 14, f"{words} ({', '.join(routines)})", 13, bold=True, colour=colour)
    disturbed = sum(sum(run.epochs[t].disturbed) for t in trials)
    said = f"{plural(disturbed, 'epoch', 'epochs')} disturbed, the crosses above the panel"
    if run.state is not None and algorithm in run.state.slower:
        said = f"outside the fastest state its epochs cost {run.state.slower[algorithm]:.2f}x as much (the median " \
               f"trial's); {said}"
    for k, line in enumerate(textwrap.wrap(said, int((drawing.width - 30) / (12 * svg.LETTER)))[:2]):
        drawing.words(16, top + 30 + 15 * k, line, 12, colour=svg.MUTED)
    for start, end, block in edges:
        seen = sum(1 for t in trials if block in states[t].seen)
        if 2 * seen >= len(trials):
            drawing.rect(panel.x(start), panel.top, panel.x(end) - panel.x(start), panel.height, SEEN_TINT,
                         kind="seen-block")
    drawing.add(f'<rect class="state-band" x="{svg.number(panel.left)}" y="{svg.number(panel.y(band_high))}" '
                f'width="{svg.number(panel.width)}" height="{svg.number(panel.y(band_low) - panel.y(band_high))}" '
                f'fill="#2a7f2a" fill-opacity="0.2"{svg.data(kind=algorithm, low=band_low, high=band_high)}/>')
    tick_rounds = time_ticks(run.rounds, seconds_per_round)
    panel.frame(tick_rounds, svg.ticks(low, high, 5), "the run's time" if seconds_per_round else "round",
                "cost / figure", lambda v: f"{v:g}x")
    for start, _, block in edges:
        x = panel.x(start)
        drawing.line(x, panel.top, x, panel.top + panel.height, svg.MUTED, 0.6, "2 3", kind="block-edge")
        drawing.words(x + 2, panel.top - 24, str(block), 9, colour=svg.MUTED)
        drawing.line(x, panel.top - 20, x, panel.top, svg.MUTED, 0.6, "2 3")
    above = draw_epochs(drawing, panel, run, trials, states, figures, colour, high)
    histogram(drawing, panel, ratios)
    if above:
        drawing.words(panel.left + 4, panel.top + 12, f"{plural(above, 'epoch', 'epochs')} dearer than "
                      f"{high:.2f}x drawn at the top", 11, colour=svg.MUTED)


HISTOGRAM_WIDTH = 44
BINS = 90


def histogram(drawing: svg.Drawing, panel: svg.Panel, ratios: Sequence[float]) -> None:
    """Beside the panel, how many usable epochs fall at each height: the
    states are its peaks."""
    counts = [0] * BINS
    span = panel.y.high - panel.y.low
    for ratio in ratios:
        k = int((min(max(ratio, panel.y.low), panel.y.high) - panel.y.low) / span * BINS)
        counts[min(k, BINS - 1)] += 1
    most = max(counts) or 1
    left = panel.left + panel.width + 4
    height = panel.height / BINS
    drawing.add('<g class="histogram">')
    for k, count in enumerate(counts):
        if count:
            drawing.rect(left, panel.top + panel.height - (k + 1) * height, HISTOGRAM_WIDTH * count / most, height,
                         svg.MUTED, 0.7)
    drawing.add("</g>")


def time_ticks(rounds: int, seconds_per_round: float) -> List[Tuple[float, str]]:
    """The x axis in seconds where the run says how long it took, else in
    rounds."""
    if not seconds_per_round:
        return [(value, f"{value:g}") for value in svg.ticks(0, rounds)]
    seconds = rounds * seconds_per_round
    return [(value / seconds_per_round, f"{value:g} s") for value in svg.ticks(0, seconds, 8)]
