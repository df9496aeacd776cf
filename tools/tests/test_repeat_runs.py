"""repeat-runs as a user runs it, against a stand-in benchmark that writes
the handmade reports of tests/fixtures/runs: a good set with everything it
leaves, no run-K.txt ever seen partial; faults in a run, each ending with
status 1 and the runs before it kept; pinning; and a system without /proc,
sysfs or nproc; and a benchmark stopped, here and in compare-runs --run,
with all it started."""

import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

from popcount_tools import bench_process, growing_report, runs
from . import fixtures
from .fixtures import GOOD, RUNS, STANDIN, TOOLS, Folder

POSIX = os.name == "posix"


def expected(name: str) -> bytes:
    with open(os.path.join(RUNS, name), "rb") as file:
        return file.read()


def process_state(pid: int):
    """A process's state and group, as Linux's /proc tells them; None where
    it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as file:
            fields = file.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return fields[0], int(fields[2])


def living(pid: int, within: float = 1.0) -> bool:
    """Whether pid still runs once a signal sent to it has had time to end
    it (a zombie has ended)."""
    deadline = time.monotonic() + within
    while time.monotonic() < deadline:
        state = process_state(pid)
        if state is None or state[0] == "Z":
            return False
        time.sleep(0.02)
    return True


def group_members(group: int) -> list:
    members = []
    for name in os.listdir("/proc"):
        state = process_state(int(name)) if name.isdigit() else None
        if state is not None and state[1] == group and state[0] != "Z":
            members.append(int(name))
    return members


def end_all(pids) -> None:
    """Ends what a test's script left running, should the tool not have."""
    for pid in pids:
        if process_state(pid) is not None:
            os.kill(pid, signal.SIGKILL)


@unittest.skipUnless(POSIX, "the stand-in benchmark is a shell script")
class RepeatRuns(Folder):
    def repeat(self, name, *arguments, fault="", env=None):
        state = self.path(f"{name}.state")
        os.makedirs(state, exist_ok=True)
        environment = dict(os.environ, STANDIN_STATE=state, STANDIN_FAULT=fault, **(env or {}))
        return fixtures.tool("repeat-runs", *arguments, env=environment)

    def test_a_good_set_and_all_it_leaves(self):
        partial = []
        done = threading.Event()

        def watch():
            while not done.is_set():
                for name in os.listdir(self.path("good")) if os.path.isdir(self.path("good")) else []:
                    if name.startswith("run-"):
                        with open(self.path("good", name), "rb") as report:
                            lines = report.read().count(b"\n")
                        if lines != 38:
                            partial.append((name, lines))
                time.sleep(0.01)

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        status, out, err = self.repeat("good", "-n", "3", "-d", self.path("good"), STANDIN)
        done.set()
        watcher.join()
        self.assertEqual(status, 0, err)
        self.assertEqual(partial, [], "a report was seen partial")
        for k in (1, 2, 3):
            self.assertEqual(self.read("good", f"run-{k}.txt"), expected(f"run-{k}.txt"))
        self.assertEqual(self.read("good", "median.txt"), expected("median.expected"))
        self.assertEqual(self.read("good", "summary.json"), expected("summary.json.expected"))
        summary = self.read("good", "summary.txt")
        self.assertIn(b"logical cores", summary.split(b"\n")[0])
        # summarize-runs' figures, with the advice of runs known to be unpinned.
        self.assertEqual(b"\n".join(summary.split(b"\n")[4:]),
                         expected("summary.expected").replace(b"one core if they were not (", b"one core ("))
        self.assertEqual(out, summary)
        facts = json.loads(self.read("good", "context.json"))
        self.assertEqual(list(facts), ["format", "date", "host", "cpu_model", "logical_cores", "governor",
                                       "load_average", "kernel", "benchmark", "compiler", "pinned_cpu"])
        if shutil.which("gnuplot"):
            self.assertEqual(self.read("good", "chart.png")[:8], b"\x89PNG\r\n\x1a\n")
        self.assertRegex(err.decode(), r"(?m)^run 2 of 3, trial \d+ of 32, ")
        # In Google Benchmark's format: run 2's popcnt_a on 0 took 0.563 s,
        # 2.19921875 ns a call.
        runs = json.loads(self.read("good", "benchmark.json"))
        first = [b for b in runs["benchmarks"] if b["name"] == "popcnt_a/0x00000000"]
        self.assertEqual(len(runs["benchmarks"]), 96)
        self.assertEqual([b["repetition_index"] for b in first], [0, 1, 2])
        self.assertAlmostEqual(first[1]["real_time"], 2.19921875)
        left = ["benchmark.json", "chart.png", "context.json", "median.txt", "run-1.txt", "run-2.txt", "run-3.txt",
                "summary.json", "summary.txt"]
        if not shutil.which("gnuplot"):
            left.remove("chart.png")
        self.assertEqual(sorted(os.listdir(self.path("good"))), left)

    def test_a_fault_in_the_second_run_keeps_the_first_and_nothing_else(self):
        cases = [("fail-2", "repeat-runs: run 2: "),
                 ("whole-fail-2", "/standin_bench.sh ended with status 4; 1 complete run kept in"),
                 ("cut-2", "repeat-runs: run 2: line 21: the report stops here, short of its 38 lines"),
                 ("other-2", 'repeat-runs: run 2: line 38: differs from run 1 in more than the seconds: "a=1" against '
                             '"a=0"')]
        for fault, message in cases:
            with self.subTest(fault):
                status, _, err = self.repeat(fault, "-n", "3", "-d", self.path(fault), STANDIN, fault=fault)
                self.assertEqual(status, 1)
                self.assertIn(message.encode(), err)
                self.assertEqual(sorted(os.listdir(self.path(fault))), ["context.json", "run-1.txt"])

    def test_what_is_planted_where_a_report_grows_is_left_alone(self):
        os.makedirs(self.path("planted", ".run-1.txt.partial"))
        os.symlink(self.path("victim.txt"), self.path("planted", ".run-2.txt.partial"))
        victim = self.write("victim.txt", b"mine\n")
        status, _, err = self.repeat("planted", "-n", "2", "-d", self.path("planted"), STANDIN)
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read("victim.txt"), b"mine\n")
        self.assertTrue(os.path.islink(self.path("planted", ".run-2.txt.partial")))
        self.assertEqual(os.readlink(self.path("planted", ".run-2.txt.partial")), victim)
        self.assertEqual(self.read("planted", "run-2.txt"), expected("run-2.txt"))

    def test_a_benchmark_that_writes_more_than_a_report_is_stopped(self):
        # Were it not stopped, it would end and give no report; were it
        # endless, it would fill the disk.
        bench = self.write("yes-bench", b"#!/bin/sh\nyes popcnt_a | head -c 10000000\n")
        os.chmod(bench, 0o755)
        status, _, err = self.repeat("endless", "-n", "2", "-d", self.path("endless"), bench)
        self.assertEqual(status, 1)
        self.assertIn(b"repeat-runs: run 1: " + bench.encode() + b" wrote more than any report (65,536 bytes), and "
                      b"was stopped; 0 complete runs kept in", err)
        self.assertEqual(os.listdir(self.path("endless")), ["context.json"])

    @unittest.skipUnless(os.path.isdir("/proc/self"), "processes are found in Linux's /proc")
    def test_a_stopped_benchmark_ends_with_all_it_started(self):
        # A shell script whose child writes without end: the script stopped
        # alone, the child would fill the disk with no one to end it. (Its
        # files are held to 4 GB, should this test fail, and it holds none
        # of the tool's pipes, which would keep the test waiting.)
        commands = [("repeat-runs", ["-n", "1", "-d", self.path("runs")]),
                    ("compare-runs", ["-n", "1", "-d", self.path("pairs"), "--run", self.path("zeros")])]
        for name, arguments in commands:
            with self.subTest(tool=name):
                pids = self.path(f"{name}.pids")
                bench = self.write("zeros", f"#!/bin/sh\nulimit -f 8388608\necho $$ >>'{pids}'\n"
                                            f"sh -c 'echo $$ >>\"$0\"; exec cat /dev/zero 2>/dev/null' '{pids}' &\n"
                                            "wait\n".encode())
                os.chmod(bench, 0o755)
                status, _, err = fixtures.tool(name, *arguments, bench)
                self.assertEqual(status, 1)
                self.assertIn(b"wrote more than any report (65,536 bytes), and was stopped", err)
                with open(pids) as file:
                    script, child = (int(pid) for pid in file.read().split())
                self.addCleanup(end_all, (script, child))
                self.assertEqual([pid for pid in (script, child) if living(pid)], [])
                self.assertEqual(group_members(script), [])

    @unittest.skipUnless(sys.platform.startswith("linux") and shutil.which("setsid"),
                         "a process that leaves its group is taken in on Linux only")
    def test_what_a_benchmark_starts_in_a_session_of_its_own_ends_with_its_run(self):
        commands = [("repeat-runs", ["-n", "2", "-d", self.path("runs")]),
                    ("compare-runs", ["-n", "1", "-d", self.path("pairs"), "--run", self.path("escaping")])]
        for name, arguments in commands:
            with self.subTest(tool=name):
                pids = self.path(f"{name}.pids")
                # Its report once the child has said who it is; the child
                # holds none of the tool's pipes, which would keep the test
                # waiting should it fail.
                script = (f"known=$(cat '{pids}' 2>/dev/null | wc -l)\n"
                          f"setsid sh -c 'echo $$ >>\"$0\"; exec sleep 300' '{pids}' >/dev/null 2>&1 &\n"
                          f"while [ $(cat '{pids}' 2>/dev/null | wc -l) -le $known ]; do sleep 0.01; done\n"
                          f"cat '{os.path.join(RUNS, 'run-1.txt')}'\n")
                bench = self.write("escaping", f"#!/bin/sh\n{script}".encode())
                os.chmod(bench, 0o755)
                status, _, err = fixtures.tool(name, *arguments, bench)
                with open(pids) as file:
                    children = [int(pid) for pid in file.read().split()]
                self.addCleanup(end_all, children)
                self.assertEqual(status, 0, err)
                self.assertEqual(len(children), 2)
                self.assertEqual([pid for pid in children if living(pid)], [])

    def test_a_folder_for_these_runs_alone(self):
        # Started in the same second, two get folders of their own.
        base = self.path("popcount-runs-20261219-120000")
        self.assertEqual([runs.new_folder(base) for _ in range(3)], [base, base + "-2", base + "-3"])
        # A folder named twice: the one that comes second is refused while
        # the first runs into it.
        first = subprocess.Popen([sys.executable, os.path.join(TOOLS, "repeat-runs"), "-n", "3", "-d",
                                  self.path("shared"), STANDIN], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, env=dict(os.environ, STANDIN_STATE=self.path("state-1")))
        os.makedirs(self.path("state-1"))
        try:
            deadline = time.monotonic() + 30
            while not os.path.exists(self.path("shared", "context.json")):
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.02)
            status, _, err = self.repeat("second", "-n", "1", "-d", self.path("shared"), STANDIN)
        finally:
            first.communicate(timeout=60)
        self.assertEqual((status, err), (1, f"repeat-runs: {self.path('shared')}: another tool is running into this "
                                            "folder\n".encode()))
        self.assertEqual(first.returncode, 0)
        self.assertEqual(self.read("shared", "run-3.txt"), expected("run-3.txt"))

    @unittest.skipUnless(hasattr(os, "sched_getaffinity"), "pinning is Linux's")
    def test_one_run_is_said_as_one(self):
        status, _, err = self.repeat("one", "-n", "1", "-d", self.path("one"), STANDIN)
        self.assertEqual(status, 0, err)
        self.assertIn(f"repeat-runs: 1 run of {os.path.realpath(STANDIN)} into {self.path('one')}\n".encode(), err)

    def test_a_benchmark_s_path_is_shown_as_printable_text(self):
        # An escape, a newline, a quote and a byte that is not UTF-8 in its
        # folder's name: escaped in the summary, never raw on the terminal.
        folder = self.path('d\x1b]0;t\x07\n"\udcff')
        os.mkdir(folder)
        bench = shutil.copy(STANDIN, folder)
        status, out, err = self.repeat("named", "-n", "1", "-d", self.path("named"), bench,
                                       env={"STANDIN_RUNS": RUNS})
        self.assertEqual(status, 0, err)
        shown = f"{self.path('d')}\\x1b]0;t\\x07\\x0a\"\\xff/standin_bench.sh, built by ".encode()
        self.assertEqual(out.split(b"\n")[2][:len(shown)], shown)
        self.assertEqual(self.read("named", "summary.txt"), out)
        recorded = json.loads(self.read("named", "context.json"))["benchmark"]
        self.assertEqual(f"{recorded}, built by ".encode(), shown)

    def test_pinned_every_run_may_use_that_one_core_only(self):
        last = max(os.sched_getaffinity(0))
        status, _, err = self.repeat("pinned", "-n", "2", "--cpu", str(last), "-d", self.path("pinned"), STANDIN)
        self.assertEqual(status, 0, err)
        for k in (1, 2):
            self.assertEqual(self.read("pinned.state", f"cores-{k}").strip(), str(last).encode())
        self.assertEqual(json.loads(self.read("pinned", "context.json"))["pinned_cpu"], last)
        summary = self.read("pinned", "summary.txt")
        self.assertIn(f"pinned to core {last}\n".encode(), summary)
        self.assertIn(f"\npinned as these were (to core {last}),\n".encode(), summary)
        status, _, err = self.repeat("far", "-n", "1", "--cpu", "100000", "-d", self.path("far"), STANDIN)
        self.assertEqual(status, 1)
        self.assertIn(b"repeat-runs: --cpu 100000: this machine has cores 0 to ", err)


@unittest.skipUnless(POSIX and shutil.which("unshare"), "no unshare here")
class Progress(Folder):
    def test_counts_the_trials_of_a_report_as_it_grows(self):
        # 3 lines before the first trial, 2 between the widths' trials.
        for lines, done, words in [(3, 0, "trial 1 of 32"), (4, 1, "trial 2 of 32"), (21, 16, "trial 17 of 32"),
                                   (23, 18, "trial 19 of 32"), (38, 32, "trial 32 of 32")]:
            with self.subTest(lines=lines):
                path = self.write("growing.txt", b"\n".join(GOOD.split(b"\n")[:lines]))
                self.assertEqual(growing_report.trials_done(path), done)
                self.assertEqual(growing_report.trial_words(done), words)


class WithoutProc(Folder):
    def test_a_system_without_proc_sysfs_or_nproc(self):
        # A mount namespace of its own, /proc and /sys hidden under empty
        # tmpfs, PATH holding only what the stand-in benchmark needs.
        if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
            self.skipTest("no mount namespace here (unshare -m needs root)")
        os.mkdir(self.path("bin"))
        os.mkdir(self.path("state"))
        for name in ("bash", "cat", "head", "sleep", "dirname", "sed"):
            os.symlink(shutil.which(name), self.path("bin", name))
        os.symlink(sys.executable, self.path("bin", "python3"))
        script = ('mount -t tmpfs none /proc && mount -t tmpfs none /sys || exit 99\n'
                  'PATH="$1/bin" STANDIN_STATE="$1/state" python3 "$2" -n 2 -d "$1/runs" "$3"\n')
        done = subprocess.run(["unshare", "-m", "--propagation", "private", "bash", "-c", script, "bash", self.dir,
                               os.path.join(TOOLS, "repeat-runs"), STANDIN], capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        facts = json.loads(self.read("runs", "context.json"))
        self.assertEqual({key: facts[key] for key in ("cpu_model", "governor", "load_average")},
                         {"cpu_model": None, "governor": None, "load_average": None})
        self.assertTrue(facts["kernel"].startswith("Linux "), facts)
        self.assertIn(b"unknown CPU", self.read("runs", "summary.txt"))
        self.assertIn(b"no chart: gnuplot not found", done.stderr)
        # What leaves a run's group cannot be found: said, not promised.
        self.assertIn(f"repeat-runs: {bench_process.ESCAPED_WARNING}\n".encode(), done.stderr)


if __name__ == "__main__":
    unittest.main()
