"""The tools as a user stops them: a signal at any moment of their start
is said, or ends them as it ends any program, with no traceback; a signal
in a run keeps the runs, or the pairs, already whole, and leaves no
partial file."""

import os
import signal
import stat
import subprocess
import sys
import time
import unittest
from unittest import mock

from popcount_tools import cli, errors, launch
from .fixtures import POSIX, RUN, STANDIN, TOOLS, Folder, launched


class Startup(Folder):
    def test_a_signal_before_the_tool_takes_it_is_said_as_later(self):
        # While the tool imports, and on its way into cli.run (a Ctrl-C, or
        # a SIGTERM as run sets its handlers), before run's own handling.
        def main_raising(error):
            return mock.Mock(main=mock.Mock(side_effect=error))

        for case, patched in (("import", {"side_effect": KeyboardInterrupt}),
                              ("Ctrl-C", {"return_value": main_raising(KeyboardInterrupt)}),
                              ("SIGTERM", {"return_value": main_raising(errors.Stopped)})):
            with self.subTest(case=case), mock.patch.object(launch.importlib, "import_module", **patched):
                with self.assertRaises(SystemExit) as stop:
                    launch.start("summarize-runs")
                self.assertEqual(stop.exception.code, "summarize-runs: stopped")

    @unittest.skipUnless(POSIX, "signals as POSIX has them")
    def test_once_the_work_is_done_a_signal_ends_the_tool_as_it_ends_any_program(self):
        # No Python handler is left to raise while the tool leaves: a late
        # Ctrl-C is a traceback there, or "Exception ignored" as Python ends.
        # One ignored before the tool started stays ignored.
        kept = {number: signal.getsignal(number) for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)}
        try:
            for before, after in ((signal.default_int_handler, signal.SIG_DFL), (signal.SIG_IGN, signal.SIG_IGN)):
                with self.subTest(before=before):
                    signal.signal(signal.SIGINT, before)
                    with self.assertRaises(SystemExit):
                        cli.run("tool", lambda argv: None)
                    self.assertEqual([signal.getsignal(number) for number in kept],
                                     [after, signal.SIG_DFL, signal.SIG_DFL])
        finally:
            for number, handler in kept.items():
                signal.signal(number, handler)

    @unittest.skipUnless(POSIX, "signals as POSIX has them")
    def test_ctrl_c_at_any_moment_of_the_start_gives_no_traceback(self):
        # From the shell's start, through Python's and the tool's imports, to
        # its work: the tool ends done, stopped, or (before Python starts)
        # by the signal, and never with a traceback.
        launched(self.dir, "true")
        environment = dict(os.environ, PATH=self.path("python") + os.pathsep + os.environ["PATH"])
        for delay in [0.005 * k for k in range(25)]:
            with self.subTest(delay=delay):
                process = subprocess.Popen([os.path.join(TOOLS, "summarize-runs"), RUN], stdout=subprocess.DEVNULL,
                                           stderr=subprocess.PIPE, env=environment)
                time.sleep(delay)
                process.send_signal(signal.SIGINT)
                _, err = process.communicate(timeout=60)
                self.assertIn((process.returncode, err),
                              ((0, b""), (1, b"summarize-runs: stopped\n"), (-signal.SIGINT, b"")))

    @unittest.skipUnless(os.path.isfile("/proc/self/status"), "Linux tells which signals are ignored")
    def test_ctrl_c_ignored_before_the_tool_starts_stays_ignored(self):
        # A script's job in the background ignores Ctrl-C, as POSIX has it.
        done = launched(self.dir, f"TOOLsummarize-runs {RUN} & sleep 0.3; kill -INT $!; wait $!")
        self.assertEqual(done[0], 0, done[2])
        self.assertIn(b"1 run; seconds", done[1])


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
