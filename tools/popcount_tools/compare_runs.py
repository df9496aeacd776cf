"""compare-runs' command line: is B faster than A, trial by trial, and how
sure."""

import argparse
import datetime
import glob
import os
import platform
import sys
from typing import Dict, List, NamedTuple, Optional, Sequence, Tuple

from . import (baseline, bench_process, chart, compare, compare_text, context, folder_summary, folders, inputs,
               json_runs, outputs, ratio_chart, report, runs, versus)
from .cli import Parser, Progress, core, count, run, say
from .errors import Stopped, ToolError
from .growing_report import TRIALS, trial_words
from .pairs import run_pairs
from .names import printable
from .epochs_run import EPOCHS_ONLY_FORMAT
from .json_kinds import opens_json
from .wording import plural

TOOL = "compare-runs"

DESCRIPTION = """\
Compares two sets of popcount_bench reports, A and B, trial by trial: two
folders of runs, or the reports given. Both must be reports of the same
program's table (the first difference is named otherwise). For every trial
it prints A's and B's median seconds, the ratio B/A with its interval, the
p-value of an exact rank test and a verdict: faster or slower where the
difference is significant at 5 % and B/A is more than the threshold (1 %)
away from 1; within the threshold where it is significant but smaller; no
difference where it is not significant. Where there are too few runs for
any p-value to reach 5 % it gives no verdict and says so. Then the
geometric mean of the ratios per routine and overall, and each set's
crossover.

Two sets run apart are compared by the Mann-Whitney U test, and B/A is the
Hodges-Lehmann estimate (the median of all ratios of a B run to an A run,
not the ratio of the medians) with the interval that goes with the test.
Runs made in adjacent pairs (--run, or --paired for its folders) are
compared by the Wilcoxon signed-rank test on the pairs' log ratios, with
B/A and its interval from the pairs. Both tests are exact, ties included, up
to 60 runs in all.

--run runs the two programs in turn, PAIRS times each, on one core, the
order alternating pair by pair (A B, B A, ...), showing the pair, the trial
and the time left; it saves DIR/a and DIR/b as repeat-runs saves a folder,
and the comparison beside them: comparison.txt, comparison.json and
comparison.png. A failing run, a damaged report or Ctrl-C stops it with
status 1 and keeps the complete pairs.

--versus draws the chart of a run of popcount_epochs --versus PROGRAM from
its JSON file: its B/A per trial with its interval and verdict (two builds
in one run, see docs/comparing.md), and each width's floor, the call
alone's B/A. Each figure is made again from the file's own epochs, as the
program makes it: a file that states a figure its epochs do not give (to
the 6 decimals it writes) is refused, naming the trial and the field.

Given two runs of popcount_epochs instead of folders, OLD NEW (each its
--json file, or summarize-runs --json of one: a baseline kept as a file),
it compares the later run with the baseline trial by trial: B/A, the new
figure over the old, with an interval and a verdict in the words above.
The runs ran apart, so the interval holds besides how far the machine's
fastest state moved between them, as popcount_epochs' record widens each
interval: the larger of the calls alone's spread over the two runs and
each run's record's spread. A trial unsteady in either run has no
verdict. Where both builds are at hand, popcount_epochs --versus PROGRAM
is the sharper tool: it times them epoch against epoch in one run."""

EPILOG = folders.RULE + """

examples: compare-runs gcc-runs clang-runs
          compare-runs --run build/gcc/popcount_bench build/clang/popcount_bench --cpu 2
          compare-runs --versus versus.json -o versus.png
          compare-runs baseline.json run.json"""


def parser() -> Parser:
    parser = Parser(TOOL, DESCRIPTION, EPILOG)
    parser.usage = ("%(prog)s [options] DIR_A DIR_B\n       %(prog)s [options] --a REPORT... --b REPORT...\n"
                    "       %(prog)s [options] --run BENCH_A BENCH_B [-n PAIRS] [--cpu CPU] [-d DIR]\n"
                    "       %(prog)s --versus JSON -o FILE [--label-a NAME] [--label-b NAME]\n"
                    "       %(prog)s [--threshold PCT] [-o FILE] OLD.json NEW.json")
    parser.add_argument("folders", nargs="*", metavar="DIR",
                        help="two folders of runs, A's and B's; or two runs of popcount_epochs, the baseline and "
                             "the later run")
    parser.add_argument("--a", nargs="+", action="extend", dest="a_reports", metavar="REPORT", help="A's reports")
    parser.add_argument("--b", nargs="+", action="extend", dest="b_reports", metavar="REPORT", help="B's reports")
    parser.add_argument("--paired", action="store_true",
                        help="run K of A and run K of B ran side by side: a pair, by their numbers")
    parser.add_argument("--threshold", type=threshold_of, metavar="PCT",
                        help="the smallest difference that counts, in %% (1 unless given)")
    parser.add_argument("--json", action="store_true", help="the same figures as JSON")
    parser.add_argument("-o", dest="output", metavar="FILE",
                        help="also draw each trial's B/A with its interval, a line at 1 and the verdicts, as PNG "
                             "or SVG by FILE's ending (gnuplot); - is standard output, as PNG")
    parser.add_argument("--label-a", metavar="NAME",
                        help="A's name in the chart (unless given, what of A's folder, program or reports' folder "
                             "differs from B's: gcc for build/gcc/popcount_bench against build/clang/popcount_bench)")
    parser.add_argument("--label-b", metavar="NAME", help="B's name in the chart (unless given, as for A)")
    parser.add_argument("--versus", metavar="JSON",
                        help="draw a run of popcount_epochs --versus PROGRAM --json JSON instead: its B/A per trial, "
                             "with its interval and verdict, and each width's floor (needs -o)")
    running = parser.add_argument_group("running the pairs")
    running.add_argument("--run", nargs=2, metavar=("BENCH_A", "BENCH_B"),
                         help="run the two programs in adjacent pairs and compare them")
    running.add_argument("-n", dest="pairs", type=count("pairs"), metavar="PAIRS",
                         help="how many pairs (10 unless given)")
    running.add_argument("--cpu", type=core, metavar="CPU", help="the core for every run (Linux only)")
    running.add_argument("-d", dest="dir", metavar="DIR",
                         help="where to save them (a new folder named after the date and time unless given)")
    return parser


def threshold_of(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = -1.0
    if not 0 <= value < 100:
        raise argparse.ArgumentTypeError(f"{text}: a percentage of 0 or more and under 100")
    return value / 100


def read_side(label: str, paths: Sequence[str], folder: bool,
              seen: inputs.Seen) -> Tuple[List[report.Report], List[Optional[int]]]:
    """A set's reports and their run numbers (None where a name has none);
    seen, the files read so far, as inputs.read_inputs fills it."""
    if folder:
        if not os.path.lexists(paths[0]):
            raise ToolError(f"{paths[0]}: no such folder")
        if not os.path.isdir(paths[0]):
            raise ToolError(f"{paths[0]}: not a folder of runs (for reports, give --a REPORT... --b REPORT...)")
    paths = folders.reports_of(paths)
    numbers = [folders.number_of(path) for path in paths]
    try:
        return report.read_files(paths, seen=seen), numbers
    except ToolError as error:
        raise ToolError(f"{label}: {error}")


def pair_by_number(a: List[report.Report], a_numbers: List[Optional[int]], b: List[report.Report],
                   b_numbers: List[Optional[int]]) -> Tuple[List[report.Report], List[report.Report]]:
    """The two sets ordered so that run K of A meets run K of B."""
    for side, reports, numbers in (("A", a, a_numbers), ("B", b, b_numbers)):
        unnumbered = [r.name for r, n in zip(reports, numbers) if n is None]
        if unnumbered:
            raise ToolError(f"--paired: {side}'s {unnumbered[0]} has no run number (run-K.txt, estimate-K.txt): "
                            "pairs are run K with run K")
        first: Dict[Optional[int], str] = {}
        for read, number in zip(reports, numbers):
            if number in first:
                raise ToolError(f"--paired: {side}'s {first[number]} and {read.name} are both run {number}: pairs "
                                "are run K with run K, one of each")
            first[number] = read.name
    if sorted(a_numbers) != sorted(b_numbers):  # type: ignore[type-var]
        only_a = sorted(set(a_numbers) - set(b_numbers))  # type: ignore[type-var]
        only_b = sorted(set(b_numbers) - set(a_numbers))  # type: ignore[type-var]
        sides = (("A", only_a), ("B", only_b))
        words = "; ".join(f"only {side} has run {', '.join(map(str, only))}" for side, only in sides if only)
        raise ToolError(f"--paired: the sets' run numbers differ ({words}): pairs are run K with run K")
    a_by, b_by = dict(zip(a_numbers, a)), dict(zip(b_numbers, b))
    order = sorted(a_by)  # type: ignore[type-var]
    return [a_by[k] for k in order], [b_by[k] for k in order]


def side_path(path_list: Sequence[str], alone: bool) -> str:
    """What a side is named by: its one folder, program or report where
    alone, else the folder its reports have in common."""
    if alone:
        return os.path.abspath(path_list[0])
    return os.path.commonpath([os.path.dirname(os.path.abspath(path)) for path in path_list])


def differing_parts(a: str, b: str) -> Tuple[str, str]:
    """What is left of two paths once the parts both begin with and both end
    with are taken away (build/gcc/popcount_bench, build/clang/popcount_bench:
    gcc, clang); a path with nothing left is named by its last part."""
    parts = [os.path.abspath(path).split(os.sep) for path in (a, b)]
    shortest = min(len(p) for p in parts)
    start = 0
    while start < shortest and parts[0][start] == parts[1][start]:
        start += 1
    end = 0
    while end < shortest - start and parts[0][-1 - end] == parts[1][-1 - end]:
        end += 1
    left = [os.sep.join(p[start:len(p) - end]) or p[-1] for p in parts]
    return left[0], left[1]


def labels(a_paths: Sequence[str], b_paths: Sequence[str], given_a: Optional[str],
           given_b: Optional[str]) -> Tuple[str, str]:
    """A's and B's names in the chart: as given, else what of their paths
    differs, so that two sets that differ never share a name."""
    alone = len(a_paths) == len(b_paths) == 1
    a, b = differing_parts(side_path(a_paths, alone), side_path(b_paths, alone))
    if a == b and sorted(os.path.abspath(p) for p in a_paths) != sorted(os.path.abspath(p) for p in b_paths):
        a, b = (f"{side}, {plural(len(paths), 'report', 'reports')} from {name}"
                for side, paths, name in (("A", a_paths, a), ("B", b_paths, b)))
    return printable(given_a or a), printable(given_b or b)


def run_both(options) -> Tuple[str, Dict[str, List[report.Report]], Dict[str, dict]]:
    """The folder of the pairs, their reports, and where each side ran."""
    cpu = None if options.cpu is None else bench_process.check_cpu(options.cpu, platform.system())
    benches = {"a": bench_process.check_bench(options.run[0]), "b": bench_process.check_bench(options.run[1])}
    folder = options.dir or runs.new_folder(datetime.datetime.now().strftime("popcount-compare-%Y%m%d-%H%M%S"))
    for side in benches:
        runs.prepare_folder(os.path.join(folder, side))
    facts = {side: runs.measure_context(bench, cpu, os.path.join(folder, side)) for side, bench in benches.items()}
    for warning in context.warnings(facts["a"], cpu or 0) + bench_process.reach_warnings():  # one machine: once
        say(TOOL, warning)
    pairs = options.pairs or 10
    say(TOOL, f"{plural(pairs, 'pair', 'pairs')} of runs of {benches['a']} (A) and {benches['b']} (B) "
              f"into {folder}")
    progress = Progress(2 * pairs * TRIALS)
    kept = 0
    try:
        reports = run_pairs(
            benches, pairs, cpu, folder,
            lambda label, done, trials: progress.show(label, done * TRIALS + trials, trial_words(trials)),
            progress.clear)
        kept = pairs
        warnings = []
        for side in benches:
            warnings += folder_summary.save(os.path.join(folder, side), facts[side], reports[side])[1]
    except (bench_process.RunFailed, KeyboardInterrupt, Stopped) as error:
        kept = min(len(glob.glob(os.path.join(glob.escape(folder), side, "run-*.txt"))) for side in benches)
        words = "stopped" if not isinstance(error, bench_process.RunFailed) else str(error)
        raise ToolError(f"{words}; {plural(kept, 'complete pair', 'complete pairs')} kept in {folder}")
    for warning in sorted(set(warnings)):
        say(TOOL, warning)
    return folder, reports, facts


def draw_versus(options, form: Optional[str]) -> None:
    """The chart of a run of popcount_epochs --versus, from its JSON file."""
    seen: inputs.Seen = {}
    with inputs.open_input(options.versus, "JSON file", seen) as (read, name):
        found = versus.read_from(read, name)
    inputs.refuse_overwrite(options.output, seen)
    gnuplot = chart.find_gnuplot()
    if gnuplot is None:
        raise ToolError(chart.GNUPLOT_MISSING)
    a_label, b_label = versus.labels(found, options.label_a, options.label_b)
    ratio_chart.draw_versus(found, a_label, b_label, options.output, gnuplot, form)


def looks_json(path: str) -> bool:
    """Whether a path given for a folder is a JSON file, by its first
    bytes; standard input, which cannot be looked at twice, as one."""
    if path == outputs.STDIO:
        return True
    try:
        with open(path, "rb") as file:
            return opens_json(file.read(inputs.HEAD))
    except OSError:
        return False


def compare_baseline(options) -> None:
    """A later run of popcount_epochs against a baseline."""
    seen: inputs.Seen = {}
    reports, runs = json_runs.read_inputs(options.folders, seen)
    if reports:
        raise ToolError(f"{reports[0].name}: a report beside a run of popcount_epochs: compare two of a kind")
    kept = []
    for path, found in zip(options.folders, runs):
        if isinstance(found, dict):
            kept.append(baseline.of_summary(found, printable(path)))
        elif isinstance(found, versus.Versus) or found.format == EPOCHS_ONLY_FORMAT:
            raise ToolError(f"{found.name}: not a run of one build of popcount_epochs with its figures (its --json "
                            "file, or summarize-runs --json of it): a run of --versus compares two builds itself")
        else:
            kept.append(baseline.of_run(found))
    threshold = compare.THRESHOLD if options.threshold is None else options.threshold
    comparison = baseline.compare(kept[0], kept[1], threshold)
    for output in (outputs.STDIO, options.output):
        if output:
            inputs.refuse_overwrite(output, seen)
    if options.output:
        gnuplot = chart.find_gnuplot()
        if gnuplot is None:
            raise ToolError(chart.GNUPLOT_MISSING)
        a_label, b_label = labels(options.folders[:1], options.folders[1:], options.label_a, options.label_b)
        form = chart.image_format(options.output, "png" if options.output == outputs.STDIO else None,
                                  format_option=False)
        ratio_chart.draw_baseline(comparison, a_label, b_label, options.output, gnuplot, form)
        if options.output == outputs.STDIO:
            return
    sys.stdout.write(baseline.text(comparison))


class Sides(NamedTuple):
    """The two sets compared, as read or run: their runs, their names in the
    text, their labels on the chart, whether run K of A ran beside run K of
    B, where each set ran (for the chart, where known) and the folder of a
    --run (None for sets read)."""
    a: list
    b: list
    a_name: str
    b_name: str
    a_label: str
    b_label: str
    paired: bool
    a_facts: Optional[Dict]
    b_facts: Optional[Dict]
    folder: Optional[str]


def run_sides(cli: Parser, options) -> Sides:
    """The two programs of --run, run in pairs into a folder."""
    if options.folders or options.a_reports or options.b_reports:
        cli.error("--run takes two programs, not reports")
    if options.paired:
        cli.error("--run makes pairs itself: --paired applies to folders or reports")
    folder, reports, facts = run_both(options)
    a_label, b_label = labels(options.run[:1], options.run[1:], options.label_a, options.label_b)
    return Sides(reports["a"], reports["b"], printable(os.path.join(folder, "a")),
                 printable(os.path.join(folder, "b")), a_label, b_label, True, facts["a"], facts["b"], folder)


def read_sides(cli: Parser, options) -> Sides:
    """The two sets given, two folders or --a and --b reports."""
    if options.a_reports or options.b_reports:
        if options.folders or not (options.a_reports and options.b_reports):
            cli.error("give --a REPORT... and --b REPORT..., or two folders")
        a_paths, b_paths, folders = options.a_reports, options.b_reports, False
    elif len(options.folders) == 2:
        a_paths, b_paths, folders = [options.folders[0]], [options.folders[1]], True
    else:
        cli.error("give two folders of runs, or --a REPORT... --b REPORT...")
    seen: inputs.Seen = {}
    (a, a_numbers), (b, b_numbers) = read_side("A", a_paths, folders, seen), read_side("B", b_paths, folders, seen)
    # Where each set ran, for the chart only: a context.json is read
    # where it is drawn.
    a_facts, b_facts = ((context.beside(a_paths, seen), context.beside(b_paths, seen)) if options.output
                        else (None, None))
    for output in (outputs.STDIO, options.output):
        if output:
            inputs.refuse_overwrite(output, seen)
    a_name, b_name = (printable(paths[0]) if len(paths) == 1 else
                      f"{len(paths)} reports from {printable(paths[0])} on" for paths in (a_paths, b_paths))
    if options.paired:
        a, b = pair_by_number(a, a_numbers, b, b_numbers)
    a_label, b_label = labels(a_paths, b_paths, options.label_a, options.label_b)
    return Sides(a, b, a_name, b_name, a_label, b_label, options.paired, a_facts, b_facts, None)


def baseline_asked(cli: Parser, options) -> bool:
    """Whether the two sets given are two runs of popcount_epochs, a
    baseline and a later run, refusing what such a comparison does not
    take."""
    if options.run or options.a_reports or options.b_reports or len(options.folders) != 2 or \
            not all(map(looks_json, options.folders)):
        return False
    if options.paired or options.json:
        cli.error("two runs of popcount_epochs are compared as they are: no --paired or --json")
    return True


def versus_asked(cli: Parser, options) -> None:
    """Refuses what --versus does not take."""
    if options.threshold is not None:
        cli.error("--threshold applies to reports: a run of --versus has its own")
    if options.folders or options.a_reports or options.b_reports or options.run or options.paired or options.json:
        cli.error("--versus takes one JSON file of popcount_epochs --versus, and no reports, --run, --paired or "
                  "--json")
    if not options.output:
        cli.error("--versus draws the run's chart: give -o FILE")


def body(argv=None) -> None:
    cli = parser()
    options = cli.parse_args(argv)
    cli.refuse_unless(bool(options.run), options, {"-n": "pairs", "--cpu": "cpu", "-d": "dir"}, "with --run")
    form = None
    if options.output:
        form = chart.image_format(options.output, "png" if options.output == outputs.STDIO else None,
                                  format_option=False)
    if options.versus:
        versus_asked(cli, options)
        draw_versus(options, form)
        return
    if baseline_asked(cli, options):
        compare_baseline(options)
        return
    sides = run_sides(cli, options) if options.run else read_sides(cli, options)
    compare.check_same_table(sides.a[0], sides.b[0])
    comparison = compare.compare(sides.a, sides.b, sides.paired,
                                 compare.THRESHOLD if options.threshold is None else options.threshold)
    words = compare_text.text(comparison, sides.a_name, sides.b_name)
    data = compare_text.json_text(comparison, sides.a_name, sides.b_name)
    gnuplot = chart.find_gnuplot()
    if sides.folder is not None:
        outputs.write_whole(os.path.join(sides.folder, "comparison.txt"), words.encode())
        outputs.write_whole(os.path.join(sides.folder, "comparison.json"), data.encode())
        if gnuplot:
            ratio_chart.draw_comparison(comparison, sides.a_label, sides.b_label,
                                        os.path.join(sides.folder, "comparison.png"), gnuplot,
                                        a_facts=sides.a_facts, b_facts=sides.b_facts)
    if options.output:
        if gnuplot is None:
            raise ToolError(chart.GNUPLOT_MISSING)
        ratio_chart.draw_comparison(comparison, sides.a_label, sides.b_label, options.output, gnuplot, form,
                                    sides.a_facts, sides.b_facts)
        if options.output == outputs.STDIO:
            return
    sys.stdout.write(data if options.json else words)


def main(argv=None) -> None:
    run(TOOL, body, argv)
