"""The two sets compare-runs compares: read (two folders of runs, or --a
and --b reports, paired run K with run K where asked) or run (--run, two
programs in adjacent pairs into a folder of their own); their reports,
their names in the text and their labels on the chart."""

import datetime
import glob
import os
import platform
from typing import Dict, List, NamedTuple, Optional, Sequence, Tuple

from . import bench_process, context, folder_summary, folders, inputs, outputs, report, runs
from .cli import Parser, Progress, say
from .errors import Stopped, ToolError
from .growing_report import TRIALS, trial_words
from .names import printable
from .pairs import run_pairs
from .wording import plural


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


def run_both(options, tool: str) -> Tuple[str, Dict[str, List[report.Report]], Dict[str, dict]]:
    """The folder of the pairs, their reports, and where each side ran."""
    cpu = None if options.cpu is None else bench_process.check_cpu(options.cpu, platform.system())
    benches = {"a": bench_process.check_bench(options.run[0]), "b": bench_process.check_bench(options.run[1])}
    folder = options.dir or runs.new_folder(datetime.datetime.now().strftime("popcount-compare-%Y%m%d-%H%M%S"))
    for side in benches:
        runs.prepare_folder(os.path.join(folder, side))
    facts = {side: runs.measure_context(bench, cpu, os.path.join(folder, side)) for side, bench in benches.items()}
    for warning in context.warnings(facts["a"], cpu or 0) + bench_process.reach_warnings():  # one machine: once
        say(tool, warning)
    pairs = options.pairs or 10
    say(tool, f"{plural(pairs, 'pair', 'pairs')} of runs of {benches['a']} (A) and {benches['b']} (B) "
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
        say(tool, warning)
    return folder, reports, facts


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


def run_sides(cli: Parser, options, tool: str) -> Sides:
    """The two programs of --run, run in pairs into a folder."""
    if options.folders or options.a_reports or options.b_reports:
        cli.error("--run takes two programs, not reports")
    if options.paired:
        cli.error("--run makes pairs itself: --paired applies to folders or reports")
    folder, reports, facts = run_both(options, tool)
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
