"""The tools as a user runs them: the one convention of their command
lines, and no traceback on any fault of their input or output: a full or
closed standard output, an unreadable input, a run stopped by a signal."""

import os
import signal
import stat
import subprocess
import sys
import time
import unittest

from .fixtures import STANDIN, TOOLS, Folder, noisy_runs, tool, write_runs

POSIX = os.name == "posix"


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
                status, out, err = tool(name, "--no-such-option", "x")
                self.assertEqual((status, out), (2, b""))
                self.assertTrue(err.startswith(f"{name}: ".encode()) and err.endswith(b"(see --help)\n"), err)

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
                 ("summarize-runs", ["--js", os.path.join(a, "run-1.txt")], "unrecognized arguments: --js"),
                 ("repeat-runs", ["-n", "x", STANDIN], "x: the number of runs must be 1 or more")]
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
        cases = [("summarize-runs", [self.path("missing.txt")], "missing.txt: no such file"),
                 ("summarize-runs", [self.path("folder")], "folder: is a folder, not a report"),
                 ("summarize-runs", [run, run], "run-1.txt: named twice"),
                 ("plot-report", ["-o", self.path("folder"), run], "folder: is a folder, not a file"),
                 ("repeat-runs", ["-d", self.path("d1"), self.path("missing")], "missing: no such program"),
                 ("repeat-runs", ["-d", self.path("d2"), self.path("folder")], "folder: is a folder, not a program"),
                 ("repeat-runs", ["-d", self.path("d3"), text], "plain.txt: not executable"),
                 ("compare-runs", [self.path("folder"), self.path("missing")], "no runs (run-K.txt) in the folder"),
                 ("compare-runs", [text, text], "plain.txt: not a folder of runs")]
        for name, arguments, message in cases:
            with self.subTest(arguments=arguments):
                status, _, err = tool(name, *arguments)
                self.assertEqual(status, 1, err)
                self.assertIn(message.encode(), err)
                self.assertNoTraceback(err)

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


@unittest.skipUnless(POSIX, "the stand-in benchmark is a shell script")
class Stopping(Folder):
    def start(self, name, *arguments, env=None):
        os.makedirs(self.path("state"), exist_ok=True)
        environment = dict(os.environ, STANDIN_STATE=self.path("state"), **(env or {}))
        return subprocess.Popen([sys.executable, os.path.join(TOOLS, name), *arguments], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)

    def wait_for(self, path, seconds=30):
        deadline = time.monotonic() + seconds
        while not os.path.exists(path):
            self.assertLess(time.monotonic(), deadline, f"{path} never came")
            time.sleep(0.02)

    def test_a_signal_in_a_run_keeps_the_runs_before(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number):
                runs = self.path(f"runs-{number}")
                process = self.start("repeat-runs", "-n", "3", "-d", runs, STANDIN)
                self.wait_for(os.path.join(runs, "run-1.txt"))
                time.sleep(0.1)
                process.send_signal(number)
                _, err = process.communicate(timeout=30)
                self.assertEqual(process.returncode, 1, err)
                self.assertIn(b"repeat-runs: stopped; 1 complete run kept in", err)
                self.assertNoTraceback(err)
                self.assertEqual(sorted(os.listdir(runs)), ["context.json", "run-1.txt"])

    def test_a_signal_while_the_folder_is_finished_leaves_no_partial_file(self):
        # A gnuplot that takes its time, so that the signal comes while the
        # chart is being drawn, after the summary files.
        slow = self.path("slow-gnuplot")
        os.mkdir(slow)
        with open(os.path.join(slow, "gnuplot"), "w") as script:
            script.write("#!/bin/sh\nsleep 30\n")
        os.chmod(os.path.join(slow, "gnuplot"), stat.S_IRWXU)
        for number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=number):
                runs = self.path(f"finish-{number}")
                process = self.start("repeat-runs", "-n", "1", "-d", runs, STANDIN,
                                     env={"PATH": slow + os.pathsep + os.environ["PATH"]})
                self.wait_for(os.path.join(runs, "benchmark.json"))
                time.sleep(0.3)
                process.send_signal(number)
                _, err = process.communicate(timeout=30)
                self.assertEqual(process.returncode, 1, err)
                self.assertIn(b"repeat-runs: stopped; 1 complete run kept in", err)
                self.assertNoTraceback(err)
                self.assertEqual([name for name in os.listdir(runs) if "partial" in name or name == "chart.png"], [])

    def test_a_signal_in_a_pair_keeps_the_whole_pairs(self):
        process = self.start("compare-runs", "--run", STANDIN, STANDIN, "-n", "3", "-d", self.path("pairs"))
        self.wait_for(self.path("pairs", "b", "run-2.txt"))
        time.sleep(0.1)
        process.send_signal(signal.SIGTERM)
        _, err = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 1, err)
        self.assertIn(b"compare-runs: stopped; 1 complete pair kept in", err)
        self.assertNoTraceback(err)
        for side in ("a", "b"):
            self.assertEqual(sorted(n for n in os.listdir(self.path("pairs", side)) if n.startswith("run-")),
                             ["run-1.txt"])


if __name__ == "__main__":
    unittest.main()
