"""popcount_epochs as a user runs it: its options, its outputs and how it
stops.

usage: python3 check_epochs.py POPCOUNT_EPOCHS TOOLS_DIR
"""

import json
import os
import pty
import signal
import stat
import subprocess
import sys
import threading
import time
import unittest

PROGRAM = sys.argv.pop(1) if __name__ == "__main__" else os.environ.get("POPCOUNT_EPOCHS", "")
TOOLS = sys.argv.pop(1) if __name__ == "__main__" else os.environ.get("POPCOUNT_TOOLS", "")
sys.path.insert(0, TOOLS)
from popcount_tools import report, spread, trials  # noqa: E402
from popcount_tools.fixtures import Folder  # noqa: E402

CALLS_ALONE = tuple(f"{w.call_alone.name}/{trials.hex_of(0, w.width)}" for w in trials.TABLE)
CLEARING = [[w.counting[0].name] for w in trials.TABLE]
QUICK = ["--rounds", "3", "--epoch-ms", "0.2"]


def run(*arguments, **options):
    return subprocess.run([PROGRAM, *arguments], stdin=subprocess.DEVNULL, capture_output=True, **options)


def full_device(path):
    """A device like /dev/full at path, made for the test (never /dev's own,
    which a faulty program would replace), where this user may make one."""
    if not (hasattr(os, "mknod") and os.path.exists("/dev/full") and os.geteuid() == 0):
        return None
    os.mknod(path, stat.S_IFCHR | 0o666, os.stat("/dev/full").st_rdev)
    return path


class Options(unittest.TestCase):
    def test_refuses_a_bad_command_line_with_status_2(self):
        cases = [
            (["--bogus"], "unknown option --bogus"),
            (["--time"], "--time needs a value"),
            (["--time", "0"], "--time 0: a number over 0"),
            (["--time", "-3"], "--time -3: a number over 0"),
            (["--time", "abc"], "--time abc: a number over 0"),
            (["--time=nan"], "--time nan: a number over 0"),
            (["--rounds", "1.5"], "--rounds 1.5: a whole number of rounds"),
            (["--rounds", "0"], "--rounds 0: a number over 0"),
            (["--epoch-ms", "5000"], "--epoch-ms 5000: a number over 0, at most 1000"),
            (["--time", "5", "--rounds", "3"], "--time and --rounds exclude each other"),
            (["--json", "-", "--report", "-"], "cannot both go to standard output"),
            (["--json="], "--json needs a file"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                done = run(*arguments)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, b"")
                self.assertIn(message, done.stderr.decode())
                self.assertIn("(see --help)", done.stderr.decode())

    def test_help_and_version(self):
        done = run("--help")
        self.assertEqual(done.returncode, 0)
        self.assertTrue(done.stdout.startswith(b"usage: popcount_epochs"))
        done = run("--version")
        self.assertEqual((done.returncode, done.stdout), (0, b"popcount_epochs 1.0\n"))


class Outputs(Folder):
    def test_writes_every_epoch_the_figures_and_a_derived_report(self):
        done = run(*QUICK, "--json", self.path("run.json"), "--report", self.path("estimate.txt"))
        self.assertEqual(done.returncode, 0, done.stderr)
        text = done.stdout.decode()
        self.assertTrue(text.startswith("3 rounds in "), text)
        ratio_lines = [line for line in text.splitlines() if line.split()[1:2] in CLEARING]
        self.assertEqual(len(ratio_lines), len(spread.PAIRS))
        self.assertTrue(all(line.endswith(" of 3") for line in ratio_lines), ratio_lines)
        for width in trials.TABLE:
            self.assertIn(f"{width.width}-bit: {width.counting[1].name} is ", text)
        with open(self.path("run.json")) as file:
            document = json.load(file)
        entries = {}
        for entry in document["benchmarks"]:
            entries.setdefault(entry["name"], []).append(entry)
        for trial in spread.TRIALS + CALLS_ALONE:
            epochs = entries[trial]
            self.assertEqual([e["repetition_index"] for e in epochs], [0, 1, 2], trial)
            for epoch in epochs:
                self.assertEqual(epoch["run_type"], "iteration")
                self.assertEqual(epoch["iterations"] % 256, 0)
                self.assertGreater(epoch["iterations"], 0)
                self.assertEqual(epoch["cpu_time"], epoch["real_time"])
                self.assertEqual(epoch["time_unit"], "ns")
            (cheapest,) = entries[trial + "_min"]
            self.assertEqual(cheapest["aggregate_name"], "min")
            self.assertEqual(cheapest["real_time"], min(e["real_time"] for e in epochs))
            (estimate,) = entries[trial + "_estimate"]
            clean = sorted(e["real_time"] for e in epochs if e["real_time"] <= cheapest["real_time"] * 1.1)
            self.assertEqual(estimate["real_time"], clean[(len(clean) - 1) // 2])
            self.assertEqual(estimate["clean_epochs"], len(clean))
            self.assertEqual(entries[trial + "_median"][0]["real_time"], sorted(e["real_time"] for e in epochs)[1])
        context = document["context"]["popcount_epochs"]
        self.assertEqual(context["rounds"], 3)
        self.assertEqual([r["value"] for r in context["ratios"]], [t.split("/")[1] for t, _, _, _ in spread.PAIRS])
        # The derived report is one the report's own reader takes, each
        # trial's seconds its estimate times 256,000,000 calls.
        with open(self.path("estimate.txt"), "rb") as file:
            derived = report.read_report(file.read(), "estimate.txt")
        for trial in derived.trials:
            name = f"{trial.routine}/{trial.hex}"
            self.assertAlmostEqual(trial.seconds, entries[name + "_estimate"][0]["real_time"] * 0.256,
                                   delta=0.00006)

    def test_dash_is_standard_output_alone(self):
        done = run(*QUICK, "--json", "-")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("benchmarks", json.loads(done.stdout))
        done = run(*QUICK, "--report", "-")
        self.assertEqual(len(report.read_report(done.stdout, "stdout").trials), 32)

    def test_a_link_keeps_its_place_and_its_target_gets_the_file(self):
        os.symlink("target.json", self.path("next.json"))
        os.symlink("next.json", self.path("link.json"))
        self.assertEqual(run(*QUICK, "--json", self.path("link.json")).returncode, 0)
        self.assertTrue(os.path.islink(self.path("link.json")) and os.path.islink(self.path("next.json")))
        with open(self.path("target.json")) as file:
            self.assertIn("benchmarks", json.load(file))

    @unittest.skipUnless(os.path.exists("/dev/stdout"), "no /dev/stdout here")
    def test_dev_stdout_is_its_own_standard_output_redirected_or_a_pipe(self):
        with open(self.path("out.txt"), "wb") as out:
            done = subprocess.run([PROGRAM, *QUICK, "--report", "/dev/stdout"], stdout=out, stderr=subprocess.PIPE)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("out.txt"), "rb") as out:
            written = out.read()
        self.assertEqual(len(report.read_report(written[:written.index(b"a=0\n") + 4], "out").trials), 32)
        self.assertIn(b"3 rounds in ", written)  # the results after it, not over it
        done = run(*QUICK, "--report", "/dev/stdout")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.endswith(b"floor, what the call itself costs in every figure above\n"))
        self.assertIn(b"a=0\n", done.stdout)

    @unittest.skipUnless(hasattr(os, "mkfifo"), "no FIFOs here")
    def test_a_fifo_is_written_through(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        received = []

        def read():
            with open(fifo, "rb") as file:
                received.append(file.read())

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        done = run(*QUICK, "--report", fifo)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode), "the FIFO was replaced")
        reader.join(timeout=60)
        self.assertEqual(len(report.read_report(received[0], "fifo").trials), 32)

    def test_a_failed_write_says_where_and_leaves_nothing_behind(self):
        os.mkdir(self.path("folder"))
        cases = [(self.path("folder"), "is a folder"), (self.path("missing/run.json"), "cannot write")]
        full = full_device(self.path("full"))
        if full:
            cases.append((full, "cannot write: No space left on device"))
        for path, message in cases:
            with self.subTest(path=path):
                done = run(*QUICK, "--json", path)
                self.assertEqual(done.returncode, 1)
                self.assertIn(f"popcount_epochs: {path}: {message}", done.stderr.decode())
        self.assertEqual(sorted(os.listdir(self.dir)), ["folder", "full"] if full else ["folder"])
        if full:
            self.assertTrue(stat.S_ISCHR(os.stat(full).st_mode), "the device was replaced")
        self.assertEqual(os.listdir(self.path("folder")), [])

    def test_a_full_standard_output_is_a_failure(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        with open("/dev/full", "wb") as full:
            done = subprocess.run([PROGRAM, *QUICK], stdout=full, stderr=subprocess.PIPE)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"cannot write the results", done.stderr)


class Stopping(Folder):
    def test_a_signal_stops_it_with_status_1_and_no_file(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number):
                process = subprocess.Popen([PROGRAM, "--time", "60", "--json", self.path("run.json"),
                                            "--report", self.path("estimate.txt")],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                time.sleep(1.5)
                process.send_signal(number)
                out, err = process.communicate(timeout=30)
                self.assertEqual(process.returncode, 1)
                self.assertEqual(out, b"")
                self.assertIn(b"popcount_epochs: stopped; nothing written", err)
                self.assertEqual(os.listdir(self.dir), [])


class Progress(unittest.TestCase):
    def test_a_terminal_sees_one_line_redrawn_a_pipe_a_line_a_tenth(self):
        done = run("--time", "1.5", "--epoch-ms", "0.2")
        lines = done.stderr.decode().splitlines()
        self.assertEqual(lines[-1].split(", ")[-2:], ["100 % done", "0 s left"])
        self.assertGreaterEqual(len(lines), 5)
        parent, child = pty.openpty()
        process = subprocess.Popen([PROGRAM, "--time", "1.5", "--epoch-ms", "0.2"], stdout=subprocess.DEVNULL,
                                   stderr=child)
        os.close(child)
        shown = b""
        while True:
            try:
                chunk = os.read(parent, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        process.wait()
        os.close(parent)
        self.assertNotIn(b"\n", shown)
        self.assertGreater(shown.count(b"\r"), 3)
        self.assertIn(b" s left", shown)
        self.assertTrue(shown.endswith(b"\r"), shown[-40:])


if __name__ == "__main__":
    unittest.main()
