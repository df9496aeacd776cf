"""compare-runs: is B faster than A, trial by trial, and how sure."""

import datetime
import functools
import glob
import json
import os
import platform
import re
import shutil
import signal
import sys
from typing import List, Optional, Sequence, Tuple

from . import chart, compare, report, runs
from .cli import Parser, fail, say, write_whole
from .summary import plural

TOOL = "compare-runs"

USAGE = """\
usage: compare-runs [--paired] [--threshold PCT] [--json] [-o FILE] DIR_A DIR_B
       compare-runs [options] --a REPORT... --b REPORT...
       compare-runs --run BENCH_A BENCH_B [-n PAIRS] [--cpu CPU] [-d DIR]

Compares two sets of popcount_bench reports, A and B, trial by trial: two
folders of repeat-runs (their run-K.txt), or the reports given. Both must
be reports of the same program's table (the first difference is named
otherwise). For every trial it prints A's and B's median seconds, the ratio
B/A with its interval, the p-value of an exact rank test and a verdict:
faster, slower, or no difference. A difference counts only where it is
significant at 5 % and B/A is more than the threshold (1 %) away from 1;
where there are too few runs for any p-value to reach 5 % it gives no
verdict and says so. Then the geometric mean of the ratios per routine and
overall, and each set's crossover.

Two sets run apart are compared by the Mann-Whitney U test, and B/A is the
Hodges-Lehmann estimate (the median of all ratios of a B run to an A run)
with the interval that goes with the test. Runs made in adjacent pairs
(--run, or --paired for its folders) are compared by the Wilcoxon
signed-rank test on the pairs' log ratios, with B/A and its interval from
the pairs. Both tests are exact, ties included, up to 60 runs in all.

  --paired         run K of A and run K of B ran side by side: a pair
  --threshold PCT  the smallest difference that counts, in % (1 unless given)
  --json           the same figures as JSON
  -o FILE          also draw each trial's B/A with its interval, a line at 1
                   and the verdicts, as PNG or SVG by FILE's ending (gnuplot)

  --run BENCH_A BENCH_B
                   run the two programs in turn, PAIRS times each, on one
                   core, the order alternating pair by pair (A B, B A, ...),
                   showing the pair, the trial and the time left; saves DIR/a
                   and DIR/b as repeat-runs saves a folder, and the comparison
                   beside them: comparison.txt, comparison.json and
                   comparison.png. A failing run, a damaged report or Ctrl-C
                   stops it with status 1 and keeps the complete pairs.
  -n PAIRS         how many pairs (10 unless given)
  --cpu CPU        the core for every run (Linux only)
  -d DIR           where to save them (a new folder named after the date and
                   time unless given)
  -h, --help       this text

examples: compare-runs gcc-runs clang-runs
          compare-runs --run build/gcc/popcount_bench build/clang/popcount_bench --cpu 2
"""


def read_side(label: str, paths: Sequence[str]) -> List[report.Report]:
    """A set's reports, from a folder of runs or from report files."""
    if len(paths) == 1 and os.path.isdir(paths[0]):
        found = glob.glob(os.path.join(glob.escape(paths[0]), "run-*.txt"))
        numbered = sorted((int(m.group(1)), path) for path in found
                          for m in [re.search(r"run-(\d+)\.txt$", path)] if m)
        if not numbered:
            fail(TOOL, f"{paths[0]}: no runs (run-K.txt) in the folder")
        paths = [path for _, path in numbered]
    for path in paths:
        if not (os.path.isfile(path) and os.access(path, os.R_OK)):
            fail(TOOL, f"{path}: cannot read")
    try:
        return report.read_files(paths)
    except report.ReportError as error:
        fail(TOOL, f"{label}: {error}")


def check_same_table(a: report.Report, b: report.Report) -> None:
    """Refuses sets whose reports differ in more than their seconds (line
    ends may differ: A and B may come from different systems)."""
    for number in range(1, report.LINES + 1):
        if report.masked(a.lines, number) != report.masked(b.lines, number):
            fail(TOOL, f"B: {b.name}: line {number}: not the table of A's {a.name}: "
                 f'"{report.shown(b.lines[number - 1])}" against "{report.shown(a.lines[number - 1])}"')


def runs_to_decide(paired: bool) -> int:
    count = 1
    while (compare.smallest_p(count) if paired else compare.smallest_p(count, count)) >= compare.ALPHA:
        count += 1
    return count


def text(c: compare.Comparison, a_name: str, b_name: str) -> str:
    out = [f"A: {a_name}, {plural(c.a_runs, 'run', 'runs')}\n", f"B: {b_name}, {plural(c.b_runs, 'run', 'runs')}\n"]
    exact = "exact" if (c.a_runs if c.paired else c.a_runs + c.b_runs) <= compare.EXACT_UP_TO else \
        "normal approximation"
    if c.paired:
        out.append(f"{plural(c.a_runs, 'pair', 'pairs')} run side by side: Wilcoxon signed-rank test on the pairs' "
                   f"log ratios ({exact}); B/A from the pairs\n")
    else:
        out.append(f"two sets run apart: Mann-Whitney U test ({exact}); B/A the median of the ratios of a B run to "
                   "an A run\n")
    coverage = c.trials[0].coverage
    out.append(f"interval: B/A's, holding the true ratio {coverage * 100:.1f} % of the time"
               f"{'' if coverage >= 1 - compare.ALPHA else ' (under 95 %: too few runs)'}; a difference counts "
               f"where\n  p < {compare.ALPHA} and B/A is more than {c.threshold * 100:g} % away from 1\n\n")
    out.append(f"{'routine':<11} {'value':<18} {'bits':>4} {'A median s':>10} {'B median s':>10} {'B/A':>6} "
               f"{'interval':>13} {'p':>7}  verdict\n")
    for t in c.trials:
        out.append(f"{t.routine:<11} {t.hex:<18} {t.set_bits:4d} {t.a_median:10.4f} {t.b_median:10.4f} "
                   f"{t.ratio:6.3f} {t.interval[0]:6.3f}-{t.interval[1]:.3f} {t.p:7.4f}  {t.verdict}\n")
    means = ", ".join(f"{name} {mean:.3f}" for name, mean in c.geometric_means.items() if name != "all")
    out.append(f"\ngeometric mean of B/A: {means}; all {c.geometric_means['all']:.3f}\n")
    words = {side: ", ".join(f"{width}-bit from {'none' if bits is None else bits}" for width, bits in cross.items())
             for side, cross in c.crossovers.items()}
    out.append(f"crossover, the fewest set bits from which the tree is cheaper: A {words['a']}; B {words['b']}\n")
    if c.too_few:
        need = runs_to_decide(c.paired)
        out.append(f"\nNo verdicts: with {plural(c.a_runs, 'pair', 'pairs') if c.paired else f'{c.a_runs} and {c.b_runs} runs'}"
                   f" no p-value can come under {compare.ALPHA} (the smallest is {c.smallest_p:.3f});\n"
                   f"take at least {plural(need, 'pair', 'pairs') if c.paired else f'{need} runs a side'}.\n")
    else:
        counts = {v: sum(1 for t in c.trials if t.verdict == v) for v in ("faster", "slower", "no difference")}
        out.append(f"\nB is faster on {counts['faster']} trials, slower on {counts['slower']}, and no different on "
                   f"{counts['no difference']}.\n")
        if (c.a_runs if c.paired else min(c.a_runs, c.b_runs)) < 9:
            out.append("With fewer than 9 runs a side only large, steady differences can be seen: more runs tell more.\n")
    return "".join(out)


def json_text(c: compare.Comparison, a_name: str, b_name: str) -> str:
    return json.dumps({
        "a": {"name": a_name, "runs": c.a_runs}, "b": {"name": b_name, "runs": c.b_runs},
        "paired": c.paired, "test": "wilcoxon signed-rank" if c.paired else "mann-whitney u",
        "alpha": compare.ALPHA, "threshold_pct": c.threshold * 100, "smallest_p": c.smallest_p,
        "too_few_runs": c.too_few,
        "trials": [{"routine": t.routine, "value": t.hex, "set_bits": t.set_bits, "a_median_s": t.a_median,
                    "b_median_s": t.b_median, "ratio": round(t.ratio, 6),
                    "ratio_interval": [round(t.interval[0], 6), round(t.interval[1], 6)],
                    "coverage_pct": round(t.coverage * 100, 2), "p_value": round(t.p, 6), "verdict": t.verdict}
                   for t in c.trials],
        "geometric_mean": {name: round(mean, 6) for name, mean in c.geometric_means.items()},
        "crossover": {side: {str(width): bits for width, bits in cross.items()} for side, cross in c.crossovers.items()},
    }, indent=2) + "\n"


VERDICT_STYLE = {"slower": 'lc rgb "#c0392b"', "faster": 'lc rgb "#1e8449"', "no difference": 'lc rgb "gray50"',
                 "too few runs": 'lc rgb "black"'}

RATIO_SCRIPT = """\
set terminal {terminal}
set termoption noenhanced
set output 'chart'
set multiplot layout 1,2 title "popcount-bench: B / A per trial, with its interval ({test})"
set xlabel "set bits in the value"
set ylabel "B / A (below 1: B is faster)"
set grid
set key top left box opaque
set offsets 0, 0, graph 0.35, graph 0.05
{panels}unset multiplot
"""


def chart_script(c: compare.Comparison, terminal: str) -> Tuple[str, str]:
    """gnuplot's commands and data: a block per routine and verdict, the two
    routines of a width side by side."""
    panels, blocks = [], []
    for width in (32, 64):
        plots = []
        names = [name for name, w in report.ROUTINES if w == width]
        for shape, name in zip((7, 5), names):
            offset = (-0.4 if shape == 7 else 0.4) * width / 32
            for verdict, style in VERDICT_STYLE.items():
                rows = [t for t in c.trials if t.routine == name and t.verdict == verdict]
                if rows:
                    blocks.append("".join(f"{t.set_bits + offset} {t.ratio} {t.interval[0]} {t.interval[1]}\n"
                                          for t in rows))
                    plots.append(f"'data' index {len(blocks) - 1} using 1:2:3:4 with yerrorbars pt {shape} ps 1.2 "
                                 f'lw 1.5 {style} title "{name}: {verdict}"')
        panels.append(f'set title "{width}-bit words"\nset xrange [{-width // 32 * 2}:{width + width // 32 * 2}]\n'
                      f"set xtics 0,{width // 8},{width}\n"
                      "set arrow 1 from graph 0, first 1 to graph 1, first 1 nohead dashtype 2 lc rgb 'gray30'\n"
                      f"plot {', '.join(plots)}\nunset arrow 1\n")
    test = "Wilcoxon signed-rank on pairs" if c.paired else "Mann-Whitney U"
    return RATIO_SCRIPT.format(terminal=terminal, test=test, panels="".join(panels)), "\n\n".join(blocks)


def draw(c: compare.Comparison, output: str) -> None:
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        fail(TOOL, chart.GNUPLOT_MISSING)
    commands, data = chart_script(c, chart.TERMINALS[os.path.splitext(output)[1].lower()])
    try:
        chart.render({"data": data}, commands, output, gnuplot)
    except chart.ChartError as error:
        fail(TOOL, str(error))


def threshold_of(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = -1.0
    if not 0 <= value < 100:
        fail(TOOL, f"--threshold {text}: a percentage from 0 to 100")
    return value / 100


def run_pairs(bench_a: str, bench_b: str, pairs: int, cpu: Optional[int], folder: str):
    """Runs A and B in turn, pair by pair, the order alternating; the reports
    of the complete pairs."""
    sides = {"a": (runs.check_bench(bench_a, TOOL), os.path.join(folder, "a")),
             "b": (runs.check_bench(bench_b, TOOL), os.path.join(folder, "b"))}
    for _, side_folder in sides.values():
        runs.prepare_folder(side_folder, TOOL)
    # One machine: its warnings once.
    facts = {side: runs.measure_context(bench, cpu, side_folder, TOOL, warn=side == "a")
             for side, (bench, side_folder) in sides.items()}
    say(TOOL, f"{pairs} pairs of runs of {sides['a'][0]} (A) and {sides['b'][0]} (B) into {folder}")
    runs.stop_on_signals()
    progress = runs.Progress(2 * pairs)
    reports = {"a": [], "b": []}
    pair = 1
    try:
        for pair in range(1, pairs + 1):
            order = ("a", "b") if pair % 2 else ("b", "a")
            for turn, side in enumerate(order):
                bench, side_folder = sides[side]
                show = functools.partial(progress.show, f"pair {pair} of {pairs}, {side.upper()}",
                                         2 * (pair - 1) + turn)
                first = reports[side][0] if reports[side] else None
                try:
                    reports[side].append(runs.run_into(bench, cpu, side_folder, pair, f"pair {pair}, {side.upper()}",
                                                       first, show, TOOL))
                finally:
                    progress.clear()
    except (runs.RunFailed, KeyboardInterrupt, runs.Stopped) as error:
        # Only whole pairs are kept: a pair's first run goes with its second.
        for side, (_, side_folder) in sides.items():
            if len(reports[side]) == pair:
                os.unlink(os.path.join(side_folder, f"run-{pair}.txt"))
        if isinstance(error, runs.RunFailed):
            fail(TOOL, f"{error}; {plural(pair - 1, 'complete pair', 'complete pairs')} kept in {folder}")
        if progress.terminal:
            sys.stderr.write("\n")
        fail(TOOL, f"stopped; {plural(pair - 1, 'complete pair', 'complete pairs')} kept in {folder}")
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    for side, (_, side_folder) in sides.items():
        runs.finish_folder(side_folder, facts[side], reports[side], TOOL)
    return reports["a"], reports["b"]


def main(argv=None) -> None:
    parser = Parser(TOOL, USAGE)
    parser.add_argument("folders", nargs="*")
    parser.add_argument("--a", nargs="+", dest="a_reports")
    parser.add_argument("--b", nargs="+", dest="b_reports")
    parser.add_argument("--paired", action="store_true")
    parser.add_argument("--threshold", default="1")
    parser.add_argument("--json", action="store_true")
    parser.add_argument("-o", dest="output")
    parser.add_argument("--run", nargs=2, metavar=("BENCH_A", "BENCH_B"))
    parser.add_argument("-n", dest="pairs", default="10")
    parser.add_argument("--cpu")
    parser.add_argument("-d", dest="dir")
    options = parser.parse(argv)
    threshold = threshold_of(options.threshold)
    if options.output and os.path.splitext(options.output)[1].lower() not in chart.TERMINALS:
        fail(TOOL, f"{options.output}: the output must end in .png or .svg")

    if options.run:
        if options.folders or options.a_reports or options.b_reports:
            fail(TOOL, "--run takes two programs, not reports (see --help)")
        pairs = runs.check_count(options.pairs, "-n", "pairs", TOOL)
        cpu = None if options.cpu is None else runs.check_cpu(options.cpu, platform.system(), TOOL)
        folder = options.dir or datetime.datetime.now().strftime("popcount-compare-%Y%m%d-%H%M%S")
        a, b = run_pairs(options.run[0], options.run[1], pairs, cpu, folder)
        a_name, b_name, paired = os.path.join(folder, "a"), os.path.join(folder, "b"), True
    else:
        if options.a_reports or options.b_reports:
            if options.folders or not (options.a_reports and options.b_reports):
                fail(TOOL, "give --a REPORT... and --b REPORT..., or two folders (see --help)")
            a_paths, b_paths = options.a_reports, options.b_reports
        elif len(options.folders) == 2:
            a_paths, b_paths = [options.folders[0]], [options.folders[1]]
        else:
            fail(TOOL, "give two folders of runs, or --a REPORT... --b REPORT... (see --help)")
        a, b = read_side("A", a_paths), read_side("B", b_paths)
        a_name = a_paths[0] if len(a_paths) == 1 else f"{len(a_paths)} reports from {a_paths[0]} on"
        b_name = b_paths[0] if len(b_paths) == 1 else f"{len(b_paths)} reports from {b_paths[0]} on"
        paired = options.paired
        if paired and len(a) != len(b):
            fail(TOOL, f"--paired: A has {len(a)} runs, B {len(b)}: pairs need as many of each")
    check_same_table(a[0], b[0])
    comparison = compare.compare(a, b, paired, threshold)
    words, data = text(comparison, a_name, b_name), json_text(comparison, a_name, b_name)
    if options.run:
        write_whole(os.path.join(folder, "comparison.txt"), words.encode())
        write_whole(os.path.join(folder, "comparison.json"), data.encode())
        if shutil.which("gnuplot"):
            draw(comparison, os.path.join(folder, "comparison.png"))
    if options.output:
        draw(comparison, options.output)
    sys.stdout.write(data if options.json else words)
