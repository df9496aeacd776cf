"""compare-runs' command line: is B faster than A, trial by trial, and how
sure."""

import argparse
import os
import sys
from typing import Optional

from . import (baseline, chart, compare, compare_sides, compare_text, folders, inputs, json_runs, outputs, ratio_chart,
               versus)
from .cli import Parser, core, count, run
from .epochs_run import EPOCHS_ONLY_FORMAT
from .errors import ToolError
from .json_kinds import opens_json
from .names import printable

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
        a_label, b_label = compare_sides.labels(options.folders[:1], options.folders[1:], options.label_a,
                                                options.label_b)
        form = chart.image_format(options.output, "png" if options.output == outputs.STDIO else None,
                                  format_option=False)
        ratio_chart.draw_baseline(comparison, a_label, b_label, options.output, gnuplot, form)
        if options.output == outputs.STDIO:
            return
    sys.stdout.write(baseline.text(comparison))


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
    sides = compare_sides.run_sides(cli, options, TOOL) if options.run else compare_sides.read_sides(cli, options)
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
