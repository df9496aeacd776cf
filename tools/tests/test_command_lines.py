"""The tools as a user runs them: the one convention of their command
lines, and no traceback on any fault of their input or output: a full or
closed standard output, an unreadable input (a signal: test_signals)."""

import errno
import os
import signal
import tempfile
import unittest

from popcount_tools import cli, report
from popcount_tools.trials import TRIALS
from .fixtures import (POSIX, RUN, STANDIN, Folder, epochs_document, gbench_document, json_bytes, launched,
                       noisy_runs, stated_from_epochs, tool, versus_document, write_runs)


class Conventions(Folder):
    TOOLS = ("summarize-runs", "plot-report", "repeat-runs", "compare-runs", "run-spread")

    def test_every_tool_has_help_and_version_and_refuses_a_bad_option_with_status_2(self):
        for name in self.TOOLS:
            with self.subTest(tool=name):
                status, out, _ = tool(name, "--help")
                self.assertEqual(status, 0)
                self.assertTrue(out.startswith(f"usage: {name}".encode()), out[:40])
                status, out, _ = tool(name, "--version")
                self.assertEqual((status, out.split()[0]), (0, name.encode()))
                # Named as unknown, not as what is missing besides it.
                for arguments in (["--no-such-option", "x"], ["--no-such-option"], ["--no-such-option=1", "-"]):
                    status, out, err = tool(name, *arguments)
                    said = f"{name}: --no-such-option: unknown option (see --help)\n".encode()
                    self.assertEqual((status, out, err), (2, b"", said))

    def test_options_of_another_mode_and_options_that_exclude_each_other_are_refused(self):
        a, b = self.path("a"), self.path("b")
        write_runs(a, noisy_runs(2, 1))
        write_runs(b, noisy_runs(2, 2))
        cases = [("compare-runs", ["-n", "3", a, b], "-n applies with --run only"),
                 ("compare-runs", ["--cpu", "2", a, b], "--cpu applies with --run only"),
                 ("compare-runs", ["-d", self.path("d"), a, b], "-d applies with --run only"),
                 ("compare-runs", ["--run", STANDIN, STANDIN, "--paired"], "--run makes pairs itself"),
                 ("compare-runs", ["--threshold", "100", a, b], "a percentage of 0 or more and under 100"),
                 ("summarize-runs", ["--table", "--json", os.path.join(a, "run-1.txt")], "not allowed with"),
                 ("summarize-runs", ["--js", os.path.join(a, "run-1.txt")], "--js: unknown option"),
                 ("repeat-runs", ["-n", "x", STANDIN], "x: the number of runs must be 1 or more"),
                 ("repeat-runs", ["-n", "\uff13", STANDIN], "\uff13: the number of runs must be 1 or more"),
                 ("compare-runs", ["--run", STANDIN, STANDIN, "--cpu", "\u0663"], "\u0663: a core is given by its")]
        for name, arguments, message in cases:
            with self.subTest(arguments=arguments):
                status, out, err = tool(name, *arguments)
                self.assertEqual((status, out), (2, b""), err)
                self.assertIn(message.encode(), err)
        self.assertFalse(os.path.exists(self.path("d")))

    def test_says_what_is_wrong_with_a_path(self):
        os.mkdir(self.path("folder"))
        text = self.path("plain.txt")
        with open(text, "w") as file:
            file.write("x")
        run = write_runs(self.path("runs"), noisy_runs(1, 1))[0]
        os.link(run, self.path("hard.txt"))
        os.symlink("nowhere", self.path("dangling"))
        os.symlink("loop-b", self.path("loop-a"))
        os.symlink("loop-a", self.path("loop-b"))
        runs = self.path("runs")
        cases = [("summarize-runs", [self.path("missing.txt")], "missing.txt: no such file"),
                 ("summarize-runs", [run, self.path("hard.txt")], "hard.txt: named twice (as"),
                 ("summarize-runs", ["--median-report", self.path("hard.txt"), run], "hard.txt: is "),
                 ("summarize-runs", [self.path("dangling")], "dangling: a link to nowhere, which is not there"),
                 ("repeat-runs", ["-d", self.path("d4"), self.path("dangling")], "a link to nowhere, which is not"),
                 ("repeat-runs", ["-d", self.path("d5"), self.path("loop-a")], "loop-a: a loop of links"),
                 ("compare-runs", [runs, runs], "B: " + run + ": named twice"),
                 ("compare-runs", ["--a", run, "--b", self.path("hard.txt")], "B: " + self.path("hard.txt")),
                 ("compare-runs", ["-o", self.path("c.jpg"), runs, runs],
                  "c.jpg: the image must end in .png or .svg\n"),
                 ("plot-report", ["-o", self.path("c.png"), "--format", "svg", run],
                  "c.png: a .png name for an image in svg"),
                 ("summarize-runs", [self.path("folder")], "folder: no runs (run-K.txt) or derived reports"),
                 ("summarize-runs", [run, run], "run-1.txt: named twice"),
                 ("plot-report", ["-o", self.path("folder"), run], "folder: is a folder, not a file"),
                 ("repeat-runs", ["-d", self.path("d1"), self.path("missing")], "missing: no such program"),
                 ("repeat-runs", ["-d", self.path("d2"), self.path("folder")], "folder: is a folder, not a program"),
                 ("repeat-runs", ["-d", self.path("d3"), text], "plain.txt: not executable"),
                 ("compare-runs", [self.path("folder"), self.path("missing")],
                  "no runs (run-K.txt) or derived reports"),
                 ("compare-runs", [text, text], "plain.txt: not a folder of runs")]
        for name, arguments, message in cases:
            with self.subTest(arguments=arguments):
                status, _, err = tool(name, *arguments)
                self.assertEqual(status, 1, err)
                self.assertIn(message.encode(), err)
                self.assertNoTraceback(err)
        self.assertEqual(sorted(os.listdir(self.dir)), ["dangling", "folder", "hard.txt", "loop-a", "loop-b",
                                                        "plain.txt", "runs"])

    def test_a_json_file_where_a_report_or_a_run_is_expected_is_named_with_what_reads_it(self):
        # A run's JSON larger than any report: named for what it is, not for
        # its size.
        rounds = [{trial.name: 2.0 for trial in TRIALS}] * 10
        epochs = self.write("e.json", json_bytes(stated_from_epochs(epochs_document(rounds))))
        self.assertGreater(os.path.getsize(epochs), report.MOST_BYTES)
        gbench = self.write("g.json", json_bytes(gbench_document({t.name: [2.0] for t in TRIALS})))
        versus = self.write("v.json", json_bytes(versus_document()))
        listed = self.write("l.json", b"[1, 2]\n")
        as_epochs = "e.json: a JSON file of popcount_epochs --json, not a report of popcount_bench (plot-report, " \
                    "summarize-runs or run-spread reads it)"
        as_gbench = "g.json: a Google Benchmark JSON file, not a report of popcount_bench or a run of " \
                    "popcount_epochs (run-spread reads it)"
        cases = [("compare-runs", ["--a", epochs, "--b", RUN], 1, f"A: {self.path(as_epochs)}"),
                 ("summarize-runs", [versus], 1,
                  self.path("v.json: a JSON file of popcount_epochs --versus, not a report or a run of one build "
                            "(compare-runs --versus reads it)")),
                 ("plot-report", ["-o", self.path("chart.png"), gbench], 1, self.path(as_gbench)),
                 ("summarize-runs", [gbench], 1, self.path(as_gbench)),
                 ("run-spread", [epochs, versus], 1,
                  self.path("v.json: a JSON file of popcount_epochs --versus, not a run of one build (compare-runs "
                            "--versus reads it)")),
                 ("compare-runs", ["--versus", epochs, "-o", self.path("chart.png")], 1,
                  self.path("e.json: a JSON file of popcount_epochs --json, not one of popcount_epochs --versus "
                            "PROGRAM (plot-report, summarize-runs or run-spread reads it)")),
                 ("summarize-runs", [listed], 1,
                  self.path("l.json: a JSON file, not a report of popcount_bench or a run of popcount_epochs")),
                 ("run-spread", [listed, epochs], 1,
                  self.path("l.json: the file: expected an object, found a list (as a Google Benchmark JSON file)")),
                 ("run-spread", [epochs], 2, "give two runs or more: run-spread shows how far each figure moves "
                                             "from run to run (see --help)")]
        for name, arguments, status, message in cases:
            with self.subTest(tool=name, arguments=arguments):
                self.assertEqual(tool(name, *arguments)[::2], (status, f"{name}: {message}\n".encode()))
        self.assertEqual(sorted(os.listdir(self.dir)), ["e.json", "g.json", "l.json", "v.json"])

    def test_standard_input_by_another_name_is_the_same_file(self):
        run = write_runs(self.path("runs"), noisy_runs(1, 1))[0]
        for other in ("/dev/stdin", "/proc/self/fd/0"):
            if os.path.exists(other):
                with self.subTest(other=other), open(run, "rb") as report:
                    status, _, err = tool("summarize-runs", "-", other, stdin=report)
                    self.assertEqual((status, err), (1, f"summarize-runs: {other}: named twice (as standard input too)"
                                                        ": each report counts once\n".encode()))

    def test_dash_is_standard_input_and_output(self):
        run = write_runs(self.path("runs"), noisy_runs(1, 1))[0]
        with open(run, "rb") as report:
            status, out, err = tool("summarize-runs", "--median-report", "-", "-", stdin=report)
        self.assertEqual(status, 0, err)
        self.assertIn(b"a=0\n1 run; seconds", out)
        with open(run, "rb") as report:
            status, out, err = tool("plot-report", "-o", "-", stdin=report)
        self.assertEqual((status, out[:8]), (0, b"\x89PNG\r\n\x1a\n"), err)

    def test_a_terminal_is_not_read_as_a_report(self):
        if not POSIX:
            self.skipTest("no terminals here")
        import pty
        parent, child = pty.openpty()
        try:
            status, _, err = tool("plot-report", "-o", self.path("chart.png"), stdin=child, timeout=30)
        finally:
            os.close(child)
            os.close(parent)
        self.assertEqual(status, 1)
        self.assertIn(b"standard input is a terminal", err)


@unittest.skipUnless(POSIX, "standard streams closed, or folders, as a POSIX shell makes them")
class Streams(Folder):
    def test_a_closed_or_unusable_stream_is_said_and_gives_its_status(self):
        # (command, status, what standard error says; None: nothing at all)
        closed = "standard output: cannot write: it is closed"
        cases = [(f"TOOLsummarize-runs {RUN} >&-", 1, closed),
                 (f"TOOLsummarize-runs {RUN} >/dev/full", 1, "standard output: cannot write: No space left on device"),
                 (f"TOOLsummarize-runs {RUN} 1</", 1, "standard output: cannot write: it is a folder"),
                 (f"TOOLsummarize-runs --bogus {RUN} >&-", 2, "--bogus: unknown option"),
                 ("TOOLsummarize-runs - <&-", 1, "standard input is closed"),
                 ("TOOLsummarize-runs - </", 1, "standard input is a folder"),
                 ("TOOLplot-report -o chart.png </", 1, "standard input is a folder"),
                 (f"TOOLsummarize-runs {RUN} </ >/dev/null", 0, None),
                 (f"TOOLsummarize-runs {RUN} 2>&- >/dev/null", 0, None),
                 (f"TOOLsummarize-runs {RUN} 2</ >/dev/null", 0, None),
                 (f"TOOLrun-spread - {RUN} <&-", 1, "standard input is closed")]
        cases += [(f"TOOL{name} {option} >&-", 1, closed) for name in Conventions.TOOLS for option in ("--version",
                                                                                                       "--help")]
        for command, status, said in cases:
            with self.subTest(command=command):
                done = launched(self.dir, command)
                self.assertEqual(done[0], status, done[2])
                if said is None:
                    self.assertEqual(done[2], b"")
                else:
                    self.assertRegex(done[2].decode(), f"^{command[4:].split()[0]}: [^\n]*{said}[^\n]*\n$")
        self.assertEqual(sorted(os.listdir(self.dir)), ["python"])

    def test_repeat_runs_goes_on_with_standard_error_closed_or_full(self):
        for number, redirection in enumerate(("2>&-", "2>/dev/full")):
            with self.subTest(redirection=redirection):
                os.makedirs(self.path(f"state-{number}"))
                done = launched(self.dir, f"TOOLrepeat-runs -n 2 -d runs-{number} {STANDIN} {redirection}",
                                env={"STANDIN_STATE": self.path(f"state-{number}")})
                self.assertEqual(done[0], 0)
                self.assertIn(b"2 runs; seconds", done[1])
                self.assertTrue(os.path.isfile(self.path(f"runs-{number}", "summary.json")))


class Messages(unittest.TestCase):
    def said(self, error: BaseException) -> tuple:
        """What cli.run says on standard error of a body that raises error,
        and its status."""
        def body(argv):
            raise error

        with tempfile.TemporaryFile() as caught:
            kept = os.dup(2)
            os.dup2(caught.fileno(), 2)
            try:
                with self.assertRaises(SystemExit) as done:
                    cli.run("tool", body)
            finally:
                os.dup2(kept, 2)
                os.close(kept)
            caught.seek(0)
            return caught.read(), done.exception.code

    def test_every_failure_is_one_line_naming_its_file(self):
        cases = [(OSError(errno.EISDIR, "Is a directory", "osd/.run-1.txt.partial"),
                  b"tool: osd/.run-1.txt.partial: Is a directory\n"),
                 (cli.ToolError("a\nb\x1b[2J \udcff \u202e"), b"tool: a\\x0ab\\x1b[2J \\xff \\u202e\n")]
        for error, message in cases:
            with self.subTest(error=error):
                self.assertEqual(self.said(error), (message, 1))


class Pairing(Folder):
    def test_pairs_are_run_k_with_run_k(self):
        a, b = noisy_runs(6, 1), noisy_runs(6, 2)
        write_runs(self.path("a"), a, [1, 2, 3, 4, 5, 10])
        write_runs(self.path("b"), b, [1, 2, 3, 4, 5, 10])
        reversed_b = [self.path("b", f"run-{k}.txt") for k in (10, 5, 4, 3, 2, 1)]
        in_order = tool("compare-runs", "--paired", self.path("a"), self.path("b"))
        given = tool("compare-runs", "--paired", "--a", *sorted(os.listdir(self.path("a"))), "--b", *reversed_b,
                     cwd=self.path("a"))
        self.assertEqual(in_order[0], 0, in_order[2])
        self.assertEqual(given[0], 0, given[2])
        table = [line for line in in_order[1].splitlines() if line.startswith(b"popcnt")]
        self.assertEqual(table, [line for line in given[1].splitlines() if line.startswith(b"popcnt")])

    def test_sets_whose_numbers_differ_are_refused(self):
        write_runs(self.path("a"), noisy_runs(3, 1), [1, 2, 3])
        write_runs(self.path("b"), noisy_runs(3, 2), [1, 3, 10])
        status, _, err = tool("compare-runs", "--paired", self.path("a"), self.path("b"))
        self.assertEqual(status, 1)
        self.assertIn(b"--paired: the sets' run numbers differ (only A has run 2; only B has run 10)", err)


class Faults(Folder):
    def setUp(self):
        super().setUp()
        write_runs(self.path("a"), noisy_runs(3, 1))
        write_runs(self.path("b"), noisy_runs(3, 2))
        self.runs = [self.path("a", f"run-{k}.txt") for k in (1, 2, 3)]
        self.uses = [("summarize-runs", self.runs), ("summarize-runs", ["--json", *self.runs]),
                     ("summarize-runs", ["--table", *self.runs]), ("summarize-runs", ["--help"]),
                     ("compare-runs", [self.path("a"), self.path("b")]),
                     ("compare-runs", ["--json", self.path("a"), self.path("b")]), ("compare-runs", ["--help"]),
                     ("run-spread", self.runs), ("plot-report", ["-o", "-", *self.runs]),
                     ("repeat-runs", ["--help"])]

    @unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full here")
    def test_a_full_standard_output_is_a_failure_said_once(self):
        for name, arguments in self.uses:
            with self.subTest(tool=name, arguments=arguments[:1]), open("/dev/full", "wb") as full:
                status, _, err = tool(name, *arguments, stdout=full)
                self.assertEqual(status, 1, err)
                self.assertEqual(err, f"{name}: standard output: cannot write: No space left on device\n".encode())

    @unittest.skipUnless(POSIX, "a closed pipe ends a tool by a signal only where there are signals")
    def test_a_closed_pipe_ends_it_quietly_as_cat(self):
        for name, arguments in self.uses:
            with self.subTest(tool=name, arguments=arguments[:1]):
                read, write = os.pipe()
                os.close(read)
                try:
                    status, _, err = tool(name, *arguments, stdout=write)
                finally:
                    os.close(write)
                self.assertEqual((status, err), (-signal.SIGPIPE, b""))

    def test_an_unreadable_report_is_named(self):
        for name, arguments in (("summarize-runs", []), ("run-spread", [self.runs[0]]),
                                ("plot-report", ["-o", self.path("c.png")]),
                                ("compare-runs", ["--a", self.runs[0], "--b"])):
            with self.subTest(tool=name):
                status, _, err = tool(name, *arguments, self.path("gone.txt"))
                self.assertEqual(status, 1, err)
                self.assertIn(b"gone.txt: no such file", err)
                self.assertNoTraceback(err)
