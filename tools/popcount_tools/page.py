"""The report page of a run of popcount_epochs (or of --versus): one HTML
file that needs nothing else to be read, no script, no network, no other
file: the answer first, what the figures mean, the charts as inline SVG
(run_charts, weather), every figure of the run in tables, the causes of
its unsteady figures and its warnings, the record, the machine and the
method. Every text from the file goes through words() (or svg's own):
escaped, on one line, its controls shown as escapes."""

import html
from typing import Iterable, List, Optional, Sequence, Tuple

from . import ending, run_charts, run_words, svg, weather
from .epochs_types import Run
from .names import printable
from .run_files import Interval
from .trials import CALL_ALONE, WIDTHS, of_width
from .versus import Versus
from .wording import plural

STYLE = """
body { font-family: "DejaVu Sans", Verdana, sans-serif; color: #222; margin: 0; line-height: 1.45; }
main { max-width: 62rem; margin: 0 auto; padding: 0.8rem 1rem 3rem; }
h1 { font-size: 1.45rem; margin: 0.6rem 0 0.2rem; } h2 { font-size: 1.2rem; margin: 1.8rem 0 0.4rem; }
.where { color: #555; margin-top: 0; }
.answer { background: #eef5fb; border-left: 5px solid #0072b2; padding: 0.4rem 1rem; }
.answer p.line { font-size: 1.12rem; font-weight: bold; margin: 0.4rem 0; }
.unsteady { color: #8a2b62; } .apart { background: #fbeef5; }
.scroll { overflow-x: auto; } table { border-collapse: collapse; font-size: 0.86rem; white-space: nowrap; }
th, td { padding: 0.15rem 0.5rem; border-bottom: 1px solid #ddd; text-align: right; }
th { background: #f3f3f3; position: sticky; top: 0; } td.name, th.name { text-align: left; }
figure { margin: 0.6rem 0; max-width: 44rem; } svg { display: block; max-width: 100%; height: auto; }
dl { display: grid; grid-template-columns: minmax(8rem, max-content) 1fr; gap: 0.1rem 1rem; }
dt { color: #555; } dd { margin: 0; overflow-wrap: anywhere; }
code { font-size: 0.92em; overflow-wrap: anywhere; }
"""


def words(value: str) -> str:
    """Text from a file as page text: printable, and escaped for HTML."""
    return html.escape(printable(value), quote=True)


def page(title: str, body: Iterable[str]) -> str:
    return ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            f"<title>{words(title)}</title>\n<style>{STYLE}</style>\n</head>\n<body>\n<main>\n"
            + "\n".join(body) + "\n</main>\n</body>\n</html>\n")


def table(headings: Sequence[str], rows: Iterable[Tuple[str, Sequence[str]]], names: int = 1) -> str:
    """A table: headings, and rows of (the row's attributes, its cells, each
    already escaped); the first names columns to the left."""
    named = ' class="name"'
    head = "".join(f"<th{named if k < names else ''}>{words(h)}</th>" for k, h in enumerate(headings))
    body = "".join(f"<tr{attributes}>" + "".join(f"<td{named if k < names else ''}>{cell}</td>"
                                                 for k, cell in enumerate(cells)) + "</tr>\n"
                   for attributes, cells in rows)
    return f'<div class="scroll"><table>\n<thead><tr>{head}</tr></thead>\n<tbody>\n{body}</tbody></table></div>'


def facts(pairs: Iterable[Tuple[str, str]]) -> str:
    return "<dl>\n" + "".join(f"<dt>{words(term)}</dt><dd>{value}</dd>\n" for term, value in pairs) + "</dl>"


def ending_facts(ended_by: Optional[str], precision_pct: Optional[float],
                 max_seconds: Optional[float]) -> List[Tuple[str, str]]:
    """How the run ended, where its file says."""
    said = ending.words(ended_by, precision_pct, max_seconds)
    return [] if said is None else [("how it ended", words(said))]


def figures(drawings: Iterable[svg.Drawing]) -> str:
    return "\n".join(f"<figure>\n{drawing.render()}</figure>" for drawing in drawings)


def ns(value: Optional[float], digits: int = 3) -> str:
    return "" if value is None else f"{value:.{digits}f}"


def interval_cells(interval: Optional[Interval], cause: Optional[str], digits: int) -> List[str]:
    if interval is None:
        return [f'<span class="unsteady">unsteady: {words(run_words.short(cause))}</span>', ""]
    return [f"{interval.low:.{digits}f} to {interval.high:.{digits}f}", f"{interval.coverage_pct:g} %"]


def change(value: Optional[float]) -> str:
    return "" if value is None else f"{value:+.1f} %"


# What each constant of the method means, by its name in the file: a name
# the format renames is one line here; one not known is shown as it is.
METHOD_WORDS = {
    "state_anchor_share": "the anchor: this quantile of a trial's usable epochs",
    "state_anchor_fewest": "and never below this cheapest epoch",
    "state_margin": "in the fastest state: within this share of the anchor",
    "fewest_state_epochs": "a block saw the state with this many epochs in it",
    "fewest_state_blocks": "a figure has an interval with this many blocks that saw the state",
    "fewest_usable_epochs": "and this many usable epochs in the run",
    "state_confidence": "how often an interval holds the state's figure, where the blocks allow",
    "below_record_margin": "slow state: the calls alone this much dearer than the record's",
    "fewest_pairs": "B/A steady with this many pairs in the state",
    "fewest_blocks": "and this many blocks with any",
    "fewest_block_pairs": "dearer_over_cheaper from blocks of this many usable pairs",
    "widest_interval": "B/A unsteady where its interval is wider than this either side",
    "pairs_confidence": "how often B/A's interval holds its figure, where the blocks allow"}


def method_rows(method: dict) -> List[Tuple[str, str]]:
    return [(name, f"<code>{words(f'{value:g}')}</code>: {words(METHOD_WORDS.get(name, name))}")
            for name, value in method.items()]


def reading_notes(run: Run) -> str:
    fewest = int(run.method.get("fewest_state_blocks", 6))
    return ("<ul>\n<li>Each figure is what one call costs in the machine's <b>fastest state</b>: a shared host "
            "runs at a few speeds, in stretches of seconds, and the run finds, per trial, the epochs within "
            f"{run.method.get('state_margin', 0.05) * 100:g} % of its cheapest ones. It is not what a call costs "
            "in a busy program.</li>\n"
            "<li><b>b/a</b> is the tree's cost over the bit-clearing routine's on one value: under 1 the tree is "
            "cheaper. The <b>crossover</b> is the fewest set bits from which the tree is cheaper on every value "
            "with as many or more; <b>sure</b> where every interval that decides it lies wholly on its side of 1."
            "</li>\n"
            "<li>An <b>interval</b> holds the figure with the coverage shown, from how the blocks (each a process "
            "and a placement of the code) differ. A figure with no interval is <b>unsteady</b>: too few blocks "
            f"(under {fewest}) saw the fastest state, too few epochs were usable, or the run never reached the "
            "fastest state the machine's record shows. The charts draw it hollow, with no bar.</li>\n"
            "<li>The <b>floor</b> (call_alone) is a routine that only returns its argument: what the call itself "
            "costs in every figure.</li>\n</ul>")


def answer_section(run: Run) -> str:
    steady = sum(1 for f in run.figures if f.interval is not None)
    steady_ratios = sum(1 for r in run.ratios if r.interval is not None)
    lines = []
    for width in WIDTHS:
        crossover = run.crossovers.get(width)
        if crossover is None:
            continue
        clearing, tree = of_width(width)
        line = (f"{width}-bit words: {run_words.crossover_words(width, crossover, run_words.tie_bits(run, width))}"
                f" — {tree.name} is the pairwise-sum tree, {clearing.name} bit clearing")
        lines.append(f'<p class="line" data-width="{width}">{words(line)}</p>')
        if not crossover.sure:
            lines.append(f"<p>Not sure: {words(run_words.not_sure_words(run, width))}.</p>")
    lines.append(f"<p>How sure the figures are: {steady} of {len(run.figures)} trials and {steady_ratios} of "
                 f"{len(run.ratios)} values' b/a have an interval; the others are unsteady:</p>")
    causes = sorted({f.unsteady for f in run.figures if f.unsteady} | {r.unsteady for r in run.ratios if r.unsteady})
    lines += [f"<p class=\"unsteady\"><b>{words(run_words.short(cause))}</b>: {words(run_words.why(run, cause))}."
              "</p>" for cause in causes]
    return '<section class="answer">\n<h2>The answer</h2>\n' + "\n".join(lines) + "\n</section>"


def ratio_rows(run: Run) -> Iterable[Tuple[str, Sequence[str]]]:
    for r in run.ratios:
        apart = ' class="apart"' if r.interval is None else ""
        yield (f'{apart} data-value="{r.hex}" data-width="{r.width}"',
               [words(r.tree), words(r.clearing), words(r.hex), str(r.set_bits), ns(r.ratio, 4),
                *interval_cells(r.interval, r.unsteady, 4), "" if r.blocks is None else str(r.blocks),
                "" if r.rounds is None else f"{r.rounds_tree_cheaper} of {r.rounds}", ns(r.estimates_ratio, 4),
                "" if r.agrees is None else ("yes" if r.agrees else "no")])


def trial_rows(run: Run) -> Iterable[Tuple[str, Sequence[str]]]:
    for f in run.figures:
        apart = ' class="apart"' if f.interval is None else ""
        in_state = "" if not f.usable or f.in_state is None else f"{f.in_state / f.usable * 100:.0f} %"
        usable = "" if f.usable is None else f"{f.usable} of {f.usable + (f.disturbed or 0)}"
        yield (f'{apart} data-trial="{words(f.trial)}"',
               [words(f.routine), words(f.hex), "" if f.algorithm == CALL_ALONE else str(f.set_bits), ns(f.ns),
                *interval_cells(f.interval, f.unsteady, 3), ns(f.x_call, 2), ns(f.x_instruction, 2), in_state,
                "" if f.in_state is None else str(f.in_state), "" if f.blocks is None else str(f.blocks),
                change(f.record_change_pct), ns(f.cheapest), ns(f.median), ns(f.slower, 2), usable])


def unsteady_section(run: Run) -> str:
    causes: dict = {}
    for f in run.figures:
        if f.unsteady:
            causes.setdefault(f.unsteady, ([], []))[0].append(f.trial)
    for r in run.ratios:
        if r.unsteady:
            causes.setdefault(r.unsteady, ([], []))[1].append(f"{r.hex} ({r.width}-bit)")
    items = []
    for cause, (trials, values) in causes.items():
        items.append(f"<li><b>{words(run_words.short(cause))}</b> ({words(cause)}): "
                     f"{plural(len(trials), 'trial', 'trials')}, {plural(len(values), 'value', 'values')}' b/a. "
                     f"Why: {words(run_words.why(run, cause))}.<br><small>Trials: {words(', '.join(trials)) or 'none'}"
                     f"; b/a of: {words(', '.join(values)) or 'none'}</small></li>")
    warnings = "".join(f"<li><code>{words(line)}</code></li>" for line in run.warnings)
    return ('<section id="unsteady">\n<h2>Unsteady figures, and the run\'s warnings</h2>\n'
            + (f"<ul>\n{''.join(items)}\n</ul>" if items else "<p>Every figure has an interval.</p>")
            + (f"\n<p>The lines the run ended with:</p>\n<ul>{warnings}</ul>" if warnings else
               "\n<p>The run ended with no warning.</p>") + "\n</section>")


def state_words(run: Run) -> str:
    if run.state is None:
        return "not stated"
    slower = ", ".join(f"{name} {value:.2f}x" for name, value in run.state.slower.items())
    needed = f"; a run of about {run.state.seconds_needed:g} s would see it in half the blocks" \
        if run.state.seconds_needed and run.precision_pct is None else ""
    return words(f"{run.state.share_pct:g} % of the usable epochs (the median trial's), seen in "
                 f"{run.state.seen_blocks} of {run.state.blocks} blocks; outside it the epochs cost: {slower}{needed}")


def record_words(run: Run) -> str:
    record = run.record
    if record is None:
        return "not compared (--no-record)"
    if record.runs == 0:
        return "none of this machine yet"
    said = (f"{plural(record.runs, 'earlier run', 'earlier runs')} since {record.since}, {record.build_runs} of this "
            f"build; the calls alone {change(record.call_alone_change_pct) or 'not compared'} against them; from run "
            f"to run the calls alone moved +-{record.machine_spread_pct:g} %, by which every ns per call's interval "
            "is widened")
    if record.below:
        said += "; the run never reached the fastest state the record shows (slow state)"
    return words(said)


def run_page(run: Run) -> str:
    """The page of a single build's run."""
    title = f"popcount_epochs: a run of {run.date}"
    body = [f"<h1>{words(title)}</h1>",
            f'<p class="where">{words(run_charts.run_line(run))}; {run.rounds} rounds in {run.seconds:g} s, '
            f"{run.blocks} blocks</p>", answer_section(run),
            "<section>\n<h2>What the figures mean</h2>\n" + reading_notes(run) + "\n</section>",
            '<section id="ratios">\n<h2>b/a per value: where the tree is cheaper</h2>\n'
            + figures(run_charts.ratios_chart([run], size=run_charts.NARROW))
            + table(["tree", "clearing", "value", "set bits", "b/a", "interval", "coverage", "blocks",
                     "rounds with the tree cheaper", "ratio of the figures", "in the interval"], ratio_rows(run), 3)
            + "\n</section>",
            '<section id="trials">\n<h2>Cost per call, per trial</h2>\n'
            + figures(run_charts.figures_chart([run], size=run_charts.NARROW))
            + table(["routine", "value", "set bits", "ns per call", "interval", "coverage", "x call",
                     "x instruction", "in state", "epochs in state", "blocks", "record", "cheapest", "median",
                     "others dearer", "usable epochs"], trial_rows(run), 2) + "\n</section>",
            unsteady_section(run),
            '<section id="weather">\n<h2>The run\'s weather</h2>\n'
            "<p>Every epoch as its cost over its trial's figure: the "
            "host's speed states show as bands; the fastest state is shaded, the blocks that saw it tinted, and "
            "the epochs the system says were disturbed stand apart, left out.</p>\n"
            + figures([weather.weather_chart(run, run_charts.NARROW)])
            + f"\n<p>The fastest state: {state_words(run)}.</p>\n</section>",
            '<section id="record">\n<h2>The machine\'s record</h2>\n<p>' + record_words(run) + "</p>\n</section>",
            '<section id="method">\n<h2>The machine and the method</h2>\n' + facts([
                ("processor", words(run.processor or "")), ("host", words(run.host or "")),
                ("logical cores", str(run.cores)), ("program", f"<code>{words(run.executable)}</code>"),
                ("build", f"<code>{words(run.build or '')}</code>"), ("date", words(run.date)),
                *([("seed", words(str(run.seed)))] if run.seed is not None else []),
                *ending_facts(run.ended_by, run.precision_pct, run.max_seconds),
                ("epochs", f"about {run.epoch_ms:g} ms each; {run.epochs_total} in all, {run.disturbed_epochs} "
                           "disturbed and left out"),
                ("blocks", f"{run.blocks}, at placements {words(', '.join(map(str, run.placements)))}"),
                ("disturbed, by", words(run.evidence)), ("the estimate", words(run.estimate)),
                ("the processor's instruction", "timed" if run.instruction_timed else "not timed"),
                ("file", f"<code>{words(run.name)}</code>")] + method_rows(run.method)) + "\n</section>"]
    return page(title, body)


def versus_rows(v: Versus) -> Iterable[Tuple[str, Sequence[str]]]:
    for t in list(v.trials) + list(v.floor.values()):
        apart = ' class="apart"' if t.interval is None else ""
        yield (f'{apart} data-trial="{words(t.routine + ("/" + t.hex if t.hex else ""))}"',
               [words(t.routine), words(t.hex), "" if not t.hex else str(t.set_bits), ns(t.a_ns), ns(t.b_ns),
                ns(t.ratio, 4), *interval_cells(t.interval, t.unsteady, 4), words(t.verdict or ""),
                "yes" if t.own_figures_disagree else "", ns(t.dearer_over_cheaper, 4),
                "" if t.blocks is None else str(t.blocks), "" if t.pairs_in_state is None else
                f"{t.pairs_in_state} of {t.usable_pairs}"])


def versus_page(v: Versus, a_label: str, b_label: str) -> str:
    """The page of a run of popcount_epochs --versus."""
    title = f"popcount_epochs --versus: B ({b_label}) against A ({a_label}), {v.date}"
    counts: dict = {}
    for t in v.trials:
        counts[t.verdict or "unsteady"] = counts.get(t.verdict or "unsteady", 0) + 1
    said = ", ".join(f"{name}: {count}" for name, count in counts.items())
    line = (f"B is faster on {counts.get('faster', 0)} of {len(v.trials)} trials and slower on "
            f"{counts.get('slower', 0)}; the geometric mean of B/A is {v.geometric_means.get('all', 0):.4f}")
    body = [f"<h1>{words(title)}</h1>",
            f'<p class="where">A: <code>{words(v.a_program)}</code> ({words(v.a_version)}); B: <code>'
            f"{words(v.b_program)}</code> ({words(v.b_version)}); {v.rounds} rounds in {v.seconds:g} s, {v.blocks} "
            "blocks</p>",
            f'<section class="answer">\n<h2>The answer</h2>\n<p class="line">{words(line)}</p>\n<p>Per trial: '
            f"{words(said)}. A difference counts where B/A's interval leaves out 1 and B/A is more than "
            f"{v.threshold * 100:g} % from 1.</p>\n</section>",
            "<section>\n<h2>B/A per trial</h2>\n"
            + figures(run_charts.versus_chart(v, a_label, b_label, run_charts.NARROW))
            + table(["routine", "value", "set bits", "A ns per call", "B ns per call", "B/A", "interval", "coverage",
                     "verdict", "own figures disagree", "dearer over cheaper", "blocks", "pairs in state"],
                    versus_rows(v), 2)
            + "<p>Geometric means of B/A: " + words(", ".join(f"{name} {mean:.4f}" for name, mean in
                                                              v.geometric_means.items())) + "</p>\n</section>",
            "<section>\n<h2>The run's warnings</h2>\n"
            + ("<ul>" + "".join(f"<li><code>{words(w)}</code></li>" for w in v.warnings) + "</ul>" if v.warnings
               else "<p>The run ended with no warning.</p>") + "\n</section>",
            '<section id="method">\n<h2>The machine and the method</h2>\n' + facts([
                ("core", words(str(v.core)) if v.core is not None else "not held to one"), ("date", words(v.date)),
                ("epochs", f"about {v.epoch_ms:g} ms each; {v.epochs} in all, {v.disturbed_epochs} disturbed"),
                ("disturbed, by", words(v.evidence)), ("B/A", words(v.estimate)), ("over", words(v.over)),
                *([("seed", words(str(v.seed)))] if v.seed is not None else []),
                *ending_facts(v.ended_by, v.precision_pct, v.max_seconds),
                ("file", f"<code>{words(v.name)}</code>")] + method_rows(v.method)) + "\n</section>"]
    return page(title, body)
