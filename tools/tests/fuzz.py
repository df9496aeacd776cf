"""Property tests (Hypothesis, derandomized and bounded) of everything that
reads what a user gives: the report reader and the JSON reader on any
bytes, on damaged copies of good files and on JSON of any shape, and each
tool's command line on any arguments and names. Whatever comes in, a tool
ends with status 0, 1 or 2, says what is wrong on one line naming itself,
never with an internal error or a traceback, and changes no file but the
output it was told to write. test_fuzz runs them where Hypothesis is
installed."""

import hashlib
import json
import os
import shutil
import stat
import sys
import tempfile
import unittest
from typing import Dict, Iterable, List, Tuple, Union

from popcount_tools import chart, compare, compare_runs, plot_report, repeat_runs, report, run_files, run_spread
from popcount_tools import spread_text, stated_figures, stats, summarize_runs, summary, trials, versus
from .fixtures import (GOOD, damaged, epochs_document, gbench_document, json_bytes, noisy_runs, stated_from_epochs,
                       tool, versus_document, write_runs)

import hypothesis
from hypothesis import strategies as st


def bounded(examples: int):
    """A property's settings: the same examples every run, no more than
    these, and no database of them left behind."""
    return hypothesis.settings(max_examples=examples, derandomize=True, deadline=None, database=None,
                               suppress_health_check=list(hypothesis.HealthCheck))


TIMES = {trial.name: 2.0 + k / 10 for k, trial in enumerate(trials.TRIALS)}
DOCUMENTS = [stated_from_epochs(epochs_document([TIMES, TIMES, TIMES])),
             gbench_document({t: [ns] for t, ns in TIMES.items()}),
             json.loads(json.dumps({"format": 1, "context": {"popcount_bench": {}}, "benchmarks": []}))]
VERSUS = versus_document({"popcnt_a/0x00000011": 1.05, "popcnt_b/0x00000000": None})
FIELDS = ("format", "context", "benchmarks", "popcount_epochs", "ratios", "rounds", "name", "run_name", "run_type",
          "real_time", "repetition_index", "aggregate_name", "time_unit", "b_over_a", "clearing", "value")

# A name as a command line or a folder gives it: any bytes but NUL, decoded
# as Python decodes them; without / or .., so that no output the tools are
# given lies outside the folder of the test.
names = st.binary(min_size=1, max_size=16).filter(lambda b: b"\0" not in b and b"/" not in b and
                                                  b not in (b".", b"..")).map(os.fsdecode)
arguments = st.binary(max_size=16).filter(lambda b: b"\0" not in b and b"/" not in b and b != b"..").map(os.fsdecode)
# Text of any characters JSON can hold, made from bytes: Hypothesis' own
# text would leave a cache of Unicode's tables in the folder it runs in.
texts = st.binary(max_size=8).map(lambda b: b.decode("latin-1")) | st.sampled_from(["\u2028", "\udcff", "\u65e5"])
json_values = st.recursive(
    st.none() | st.booleans() | st.integers() | st.floats(allow_nan=False, allow_infinity=False) | texts,
    lambda inner: st.lists(inner, max_size=4) | st.dictionaries(st.sampled_from(FIELDS) | texts, inner, max_size=5),
    max_leaves=25)
# A figure as a file may state it: none at all, the least and most a double
# holds, and any between.
figures = st.sampled_from([0.0, 5e-324, 1e-300, 1e300, 1.7976931348623157e308]) | st.floats(0, 1e12)


def spliced(data: bytes, edits: Iterable[Tuple[int, int, bytes]]) -> bytes:
    """data with each (at, cut, put): cut bytes from at replaced by put."""
    for at, cut, put in edits:
        at %= len(data) + 1
        data = data[:at] + put + data[at + cut:]
    return data


edits = st.lists(st.tuples(st.integers(0, len(GOOD)), st.integers(0, 12),
                           st.binary(max_size=6) | st.sampled_from([b"\n", b"\r\n", b":", b" 0.0000", b"9" * 320])),
                 min_size=1, max_size=3)
# A trial's seconds as a report may have them: none at all, a day and past
# it, more digits than a double holds, and any in whole ten-thousandths.
seconds = (st.sampled_from([b" 0.0000", b"86400.0000", b"86400.0001", b"9" * 320 + b".0000"]) |
           st.integers(0, 10**9).map(lambda n: f"{n / 10000:7.4f}".encode()))


def with_seconds(data: bytes, changes: Iterable[Tuple[int, bytes]]) -> bytes:
    """data with trial line L's seconds S, for each (L, S)."""
    lines = data.split(b"\n")
    for line, field in changes:
        lines[line - 1] = lines[line - 1].rsplit(b":", 1)[0] + b":" + field + b" sec"
    return b"\n".join(lines)


class Readers(unittest.TestCase):
    def assertRefusedOnOneLine(self, error: Exception, name: str):
        message = str(error)
        self.assertTrue(message.startswith(f"{name}: ") and "\n" not in message, message)

    def assertReadOrRefused(self, data: bytes):
        try:
            read = report.read_report(data, "r.txt")
        except report.ReportError as error:
            self.assertRegex(str(error), r"^r\.txt: line \d+: [^\n]+$")
            return
        # What the reader takes, every figure takes: summary, chart, median.
        figures = stats.summarise([read, read])
        for made in (summary.text(figures), summary.json_text(figures), summary.table(figures)):
            self.assertTrue(made)
        chart.report_files(figures)
        summary.median_report(figures, [read, read])
        try:
            compare.compare([read] * 3, [read] * 3, False)
        except compare.ToolError as error:
            self.assertRefusedOnOneLine(error, "r.txt")

    @bounded(300)
    @hypothesis.given(st.binary(max_size=3000))
    def test_the_report_reader_on_any_bytes(self, data):
        self.assertReadOrRefused(data)

    @bounded(300)
    @hypothesis.given(edits)
    def test_the_report_reader_on_damaged_reports(self, changes):
        self.assertReadOrRefused(spliced(GOOD, changes))

    @bounded(150)
    @hypothesis.given(st.lists(st.tuples(st.sampled_from(sorted(report.TRIAL_AT)), seconds), min_size=1, max_size=4))
    def test_the_report_reader_on_any_seconds(self, changes):
        self.assertReadOrRefused(with_seconds(GOOD, changes))

    def assertRunOrRefused(self, data: bytes):
        try:
            run = run_files.read_run(data, "r.json")
            stated_figures.check(run)
        except run_files.RunError as error:
            self.assertRefusedOnOneLine(error, "r.json")
            return
        self.assertTrue(spread_text.text([run, run], candidates=True))

    @bounded(200)
    @hypothesis.given(st.binary(max_size=400).map(lambda b: b"{" + b))
    def test_the_json_reader_on_any_bytes(self, data):
        self.assertRunOrRefused(data)

    @bounded(300)
    @hypothesis.given(st.dictionaries(st.sampled_from(FIELDS), json_values, max_size=4))
    def test_the_json_reader_on_json_of_any_shape(self, document):
        self.assertRunOrRefused(json.dumps(document).encode())

    @bounded(150)
    @hypothesis.given(st.sampled_from(range(2)), st.lists(st.tuples(st.integers(0, 10**6), figures), min_size=1,
                                                          max_size=3))
    def test_the_json_reader_on_any_figures(self, which, changes):
        document = json.loads(json.dumps(DOCUMENTS[which]))
        entries = document["benchmarks"]
        for index, figure in changes:
            entries[index % len(entries)]["real_time"] = figure
        self.assertRunOrRefused(json.dumps(document).encode())

    @bounded(300)
    @hypothesis.given(st.sampled_from(range(len(DOCUMENTS))), st.randoms(use_true_random=False),
                      st.integers(1, 3))
    def test_the_json_reader_on_damaged_files(self, which, rng, times):
        document = DOCUMENTS[which]
        for _ in range(times):
            document = damaged(document, rng)
        self.assertRunOrRefused(json.dumps(document).encode())

    def assertVersusOrRefused(self, data: bytes):
        try:
            run = versus.read_versus(data, "v.json")
        except versus.VersusError as error:
            self.assertRefusedOnOneLine(error, "v.json")
            return
        self.assertTrue(chart.versus_files(run, "A", "B", "svg")[0])

    @bounded(150)
    @hypothesis.given(st.lists(st.tuples(st.integers(0, 10**6), st.booleans(), figures), min_size=1, max_size=4))
    def test_the_versus_reader_on_any_epochs(self, changes):
        document = json.loads(json.dumps(VERSUS))
        entries = document["trials"] + document["floor"]
        for index, side, figure in changes:
            epochs = entries[index % len(entries)]["epochs"]["a" if side else "b"]
            epochs[index % len(epochs)] = figure
        self.assertVersusOrRefused(json.dumps(document).encode())

    @bounded(150)
    @hypothesis.given(st.randoms(use_true_random=False), st.integers(1, 3))
    def test_the_versus_reader_on_damaged_files(self, rng, times):
        document = VERSUS
        for _ in range(times):
            document = damaged(document, rng)
        self.assertVersusOrRefused(json.dumps(document).encode())


def snapshot(folder: str) -> Dict[str, Tuple[str, str]]:
    """Every path under folder: its kind, and its content's hash or its link."""
    found = {}
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(root, name)
            relative = os.path.relpath(path, folder)
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                found[relative] = ("link", os.readlink(path))
            elif stat.S_ISREG(mode):
                with open(path, "rb") as file:
                    found[relative] = ("file", hashlib.sha256(file.read()).hexdigest())
            else:
                found[relative] = ("folder" if stat.S_ISDIR(mode) else "other", "")
    return found


def run_in_process(main, argv: List[str], folder: str) -> Tuple[object, bytes, bytes]:
    """A tool's main on argv, in folder, with standard input empty: its
    status, output and errors, as the descriptors saw them."""
    files = [tempfile.TemporaryFile() for _ in range(3)]
    sys.stdout.flush()
    kept = [os.dup(fd) for fd in (0, 1, 2)]
    here = os.getcwd()
    try:
        for fd, file in enumerate(files):
            os.dup2(file.fileno(), fd)
        os.chdir(folder)
        status: object = 0
        try:
            main(argv)
        except SystemExit as done:
            status = done.code
    finally:
        os.chdir(here)
        for fd, saved in enumerate(kept):
            os.dup2(saved, fd)
            os.close(saved)
    said = []
    for file in files[1:]:
        file.seek(0)
        said.append(file.read())
        file.close()
    files[0].close()
    return status, said[0], said[1]


OPTIONS = {
    "summarize-runs": ["--json", "--table", "--median-report", "-", "--help", "--version", "--bogus"],
    "plot-report": ["-o", "--output", "--format", "svg", "png", "-", "chart.png", "chart.svg"],
    "compare-runs": ["--a", "--b", "--paired", "--threshold", "--json", "-o", "--label-a", "--label-b", "--run", "-n",
                     "--cpu", "-d", "a", "b", "0", "-1", "c.svg"],
    "run-spread": ["--candidates", "-", "epochs.json", "gbench.json"],
    "repeat-runs": ["-n", "-d", "--cpu", "1", "0", "fails", "plain.txt", "runs"],
}
MAINS = {"summarize-runs": summarize_runs.main, "plot-report": plot_report.main, "compare-runs": compare_runs.main,
         "run-spread": run_spread.main, "repeat-runs": repeat_runs.main}
# The options whose value is a file or folder the tool writes.
OUTPUTS = ("-o", "--output", "--median-report", "-d")


class CommandLines(unittest.TestCase):
    work: tempfile.TemporaryDirectory
    folder: str  # the files the tools are given, as pristine holds them
    pristine: str
    before: Dict[str, Tuple[str, str]]
    given: List[str]

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.folder = os.path.join(cls.work.name, "given")
        runs = write_runs(os.path.join(cls.folder, "a"), noisy_runs(3, 1))
        write_runs(os.path.join(cls.folder, "b"), noisy_runs(3, 2))
        for k, path in enumerate(runs, start=1):
            shutil.copy(path, os.path.join(cls.folder, f"run-{k}.txt"))
        files = {"epochs.json": json_bytes(DOCUMENTS[0]), "gbench.json": json_bytes(DOCUMENTS[1]),
                 "plain.txt": b"not a report\n", "fails": b"#!/bin/sh\nexit 3\n",
                 "damaged.txt": spliced(GOOD, [(500, 3, b"x")])}
        for name, data in files.items():
            with open(os.path.join(cls.folder, name), "wb") as file:
                file.write(data)
        os.chmod(os.path.join(cls.folder, "fails"), 0o755)
        cls.pristine = os.path.join(cls.work.name, "pristine")
        shutil.copytree(cls.folder, cls.pristine, symlinks=True)
        cls.before = snapshot(cls.folder)
        cls.given = sorted(cls.before)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def argv_of(self, name: str, words: List[Union[str, int]]) -> List[str]:
        argv = [word if isinstance(word, str) else self.given[word % len(self.given)] for word in words]
        if name == "repeat-runs":
            argv.append("fails")  # never the real benchmark, which runs for minutes
        if name == "compare-runs" and "--run" in argv:
            argv[argv.index("--run") + 1:argv.index("--run") + 1] = ["fails", "fails"]
        return argv

    def assertToolBehaved(self, name: str, argv: List[str], status, err: bytes):
        self.assertIn(status, (0, 1, 2), err)
        self.assertNotIn(b"internal error", err)
        self.assertNotIn(b"Traceback", err)
        for line in err.decode("utf-8").splitlines():
            self.assertTrue(line.startswith((f"{name}: ", "run ", "pair ")), line)
        # Nothing but the outputs named (and the folder of runs by default)
        # is made or changed.
        named = [argv[k + 1] for k, word in enumerate(argv[:-1]) if word in OUTPUTS]
        after = snapshot(self.folder)
        for path in set(after) | set(self.before):
            if after.get(path) != self.before.get(path):
                top = path.split(os.sep)[0]
                self.assertTrue(top in named or top.startswith(("popcount-runs-", "popcount-compare-")) or
                                any(os.path.normpath(output) in (path, top) for output in named), (path, argv))
        self.restore()

    def restore(self):
        """The folder as it was before the tool was given it."""
        shutil.rmtree(self.folder)
        shutil.copytree(self.pristine, self.folder, symlinks=True)

    @bounded(250)
    @hypothesis.given(st.sampled_from(sorted(MAINS)),
                      st.lists(st.sampled_from(sum(OPTIONS.values(), [])) | st.integers(0, 100) | arguments |
                               names, max_size=6))
    def test_every_tool_in_process_on_any_arguments(self, name, words):
        argv = self.argv_of(name, words)
        status, _, err = run_in_process(MAINS[name], argv, self.folder)
        self.assertToolBehaved(name, argv, status, err)

    @bounded(25)
    @hypothesis.given(st.sampled_from(sorted(MAINS)),
                      st.lists(st.sampled_from(sum(OPTIONS.values(), [])) | st.integers(0, 100) | names, max_size=4))
    def test_every_tool_as_a_user_runs_it(self, name, words):
        argv = self.argv_of(name, words)
        status, _, err = tool(name, *argv, cwd=self.folder)
        self.assertToolBehaved(name, argv, status, err)

    @bounded(60)
    @hypothesis.given(names, st.binary(max_size=200) | edits.map(lambda changes: spliced(GOOD, changes)))
    def test_any_name_holding_anything(self, name, data):
        path = os.path.join(self.folder, name)
        hypothesis.assume(not os.path.lexists(path))
        for tool_name, argv in (("summarize-runs", [name, "run-1.txt"]), ("run-spread", [name, "epochs.json"]),
                                ("compare-runs", ["--a", name, "--b", "run-2.txt", "--json"])):
            with open(path, "wb") as file:
                file.write(data)
            status, _, err = run_in_process(MAINS[tool_name], argv, self.folder)
            os.unlink(path)
            self.assertToolBehaved(tool_name, argv, status, err)
