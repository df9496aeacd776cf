"""popcount_epochs as a user runs it: its options, its outputs and how it
stops.

usage: python3 check_epochs.py POPCOUNT_EPOCHS TOOLS_DIR
"""

import atexit
import datetime
import fcntl
import json
import math
import os
import pty
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

PROGRAM = os.path.abspath(sys.argv.pop(1) if __name__ == "__main__" else os.environ.get("POPCOUNT_EPOCHS", ""))
TOOLS = sys.argv.pop(1) if __name__ == "__main__" else os.environ.get("POPCOUNT_TOOLS", "")
sys.path.insert(0, TOOLS)
from popcount_tools import layout, report, run_files, trials, versus  # noqa: E402
from popcount_tools.names import printable  # noqa: E402
from tests import output_cases  # noqa: E402
from tests.fixtures import Folder  # noqa: E402

TRIALS = tuple(trial.name for trial in trials.TRIALS)
# Every slot the program times, as its worker's hello names them: the
# table's counting routines on each value (the processor's own instruction
# among them where it runs it), then the calls alone.
SLOTS = tuple(f"{words[2]}/{words[4]}" for words in (line.split() for line in subprocess.run(
    [PROGRAM, "--worker"], stdin=subprocess.DEVNULL, capture_output=True).stdout.decode().splitlines())
    if words[:1] == ["slot"]) if PROGRAM else ()
# The most rounds a --json file of every epoch may hold: each epoch's
# entry 512 bytes at most, the rest of the file 1 MB.
JSON_ROUNDS = (run_files.JSON_BYTES - 2 ** 20) // (len(SLOTS) * 512) if SLOTS else 0
CALLS_ALONE = tuple(trials.Trial(w.call_alone, 0).name for w in trials.TABLE)
CLEARING = [[w.counting[0].name] for w in trials.TABLE]
QUICK = ["--rounds", "3", "--epoch-ms", "0.2"]
TIMED = ["--time", "60"]  # a run that, were it to start, would outlast the test's patience


# The figures as a terminal wide enough shows them, a table's row a line,
# for the tests that read them back; the width rule has a test of its own.
os.environ["COLUMNS"] = "1000"

# Each run starts a record of its own, so that none is judged by another
# test's run in other weather (the record's own tests set their folder).
CACHES = tempfile.mkdtemp(prefix="check_epochs-")
atexit.register(shutil.rmtree, CACHES, True)


def fresh_cache():
    return {**os.environ, "XDG_CACHE_HOME": tempfile.mkdtemp(dir=CACHES)}


def run(*arguments, **options):
    options.setdefault("env", fresh_cache())
    options.setdefault("stdin", subprocess.DEVNULL)
    options.setdefault("capture_output", "stdout" not in options)
    if "stdout" in options:
        options.setdefault("stderr", subprocess.PIPE)
    return subprocess.run([PROGRAM, *arguments], **options)


REPORT_WRITER = output_cases.Writer("popcount_epochs", lambda path: [PROGRAM, *QUICK, "--report", path],
                                    output_cases.whole_report)
JSON_WRITER = output_cases.Writer("popcount_epochs", lambda path: [PROGRAM, *QUICK, "--json", path],
                                  output_cases.whole_json)


class Options(Folder):
    def test_refuses_a_hostile_command_line_with_status_2_at_once(self):
        range_of_time = "a decimal number over 0, at most 86400"
        range_of_rounds = "a whole number over 0, at most 1000000"
        cases = [
            (["--bogus"], "unknown option --bogus"),
            (["--js", "x"], "unknown option --js"),
            (["run"], "unknown option run"),
            (["-h=x"], "unknown option -h=x"),
            (["--time"], "--time needs a value"),
            *[(["--time", value], f"--time {value}: {range_of_time}")
              for value in ("0", "-3", "abc", "0x10", " 1", "1 ", "+1", "1e1", "inf", "1,5", "", ".", "86401")],
            (["--time=nan"], f"--time nan: {range_of_time}"),
            *[(["--rounds", value], f"--rounds {value}: {range_of_rounds}")
              for value in ("1.5", "0", "0x2", "-2", " 2", "2e3", "1000001", "99999999999999999999")],
            (["--epoch-ms", "5000"], "--epoch-ms 5000: a decimal number over 0, at most 1000"),
            (["--help=x"], "--help takes no value"),
            (["--version=3"], "--version takes no value"),
            (["--report", "--json", "x"], "--report needs a value, and --json is an option"),
            (["--json", "-h"], "--json needs a value, and -h is an option"),
            (["--json", "a", "--json", "b"], "--json given twice"),
            (["--time", "5", "--time", "6"], "--time given twice"),
            (["--json="], "--json needs a file"),
            (["--time", "5", "--rounds", "3"], "--time and --rounds exclude each other"),
            (["--estimates-only"], "--estimates-only applies with --json only"),
            (["--json", "x", "--estimates-only=1"], "--estimates-only takes no value"),
            (["--json", "x", "--estimates-only", "--estimates-only"], "--estimates-only given twice"),
            (["--json", "-", "--report", "-"], "--json and --report cannot both go to standard output"),
            (["--json", "/dev/stdout", "--report", "-"], "--json and --report cannot both go to standard output"),
            (["--json", "same", "--report", "./same"], "--json and --report name the same file"),
            (["--time", "0.5", "--epoch-ms", "100"], "--time 0.5 cannot hold 16 blocks of two rounds, each round's "
             f"{len(SLOTS)} epochs of 100 ms taking {len(SLOTS) * 0.1:g} s: give a longer --time, fewer --blocks or a "
             "shorter --epoch-ms"),
            (["--time", "30", "--epoch-ms", "1000", "--blocks", "1"], "--time 30 cannot hold 1 blocks of two rounds, "
             "each round's "
             f"{len(SLOTS)} epochs of 1000 ms taking {len(SLOTS)} s: give a longer --time, fewer --blocks or a "
             "shorter --epoch-ms"),
            # A run until answered is cut in cycles of its own: its blocks are
            # not the user's to choose, and its budget must hold one cycle.
            (["--blocks", "4"], "--blocks applies with --time or --rounds only"),
            (["--precision", "1", "--time", "5"], "--precision and --time exclude each other"),
            (["--max-time", "60", "--rounds", "5"], "--max-time and --rounds exclude each other"),
            (["--max-time", "5"], f"--max-time 5 cannot hold a cycle of 8 blocks of 7 rounds, each round's "
             f"{len(SLOTS)} epochs of 2 ms taking {len(SLOTS) * 0.002:g} s: give --max-time "
             f"{math.ceil(56 * len(SLOTS) * 0.002)} or more"),
            (["--blocks", "0"], "--blocks 0: a whole number over 0, at most 1000"),
            *[(["--seed", seed], f"--seed {seed}: a whole number from 0 to 9007199254740991")
              for seed in ("-1", "9007199254740992", "12345678901234567", "1e3", "0x10", "")],
            *[(arguments, f"--json writes every epoch, and the tools read such a file whole, "
               f"{run_files.JSON_BYTES} bytes at most: {most} rounds of {epochs} epochs at most, about "
               f"{math.floor(most * epochs * 0.002)} s of 2 ms epochs; give fewer --rounds, a shorter --time or "
               "--estimates-only")
              for arguments, most, epochs in [
                  (["--json", "x", "--rounds", str(JSON_ROUNDS + 1)], JSON_ROUNDS, len(SLOTS)),
                  (["--json", "x", "--time", str(JSON_ROUNDS * len(SLOTS) * 0.002 + 1)], JSON_ROUNDS, len(SLOTS)),
                  (["--json", "x", "--versus", PROGRAM, "--time", str(JSON_ROUNDS * len(SLOTS) * 0.002 + 1)],
                   JSON_ROUNDS // 2, 2 * len(SLOTS))]],
            (["--one-process=yes"], "--one-process takes no value"),
            (["--worker", "--rounds", "3"], "--worker is the program's own, for the processes it starts, and takes "
             "no other option"),
            (["--versus"], "--versus needs a value"),
            (["--versus="], "--versus needs a program"),
            (["--versus", "b", "--one-process"], "--versus and --one-process exclude each other"),
            (["--versus", "b", "--report", "r.txt"], "--versus and --report exclude each other"),
            (["--versus", "b", "--json", "v.json", "--estimates-only"],
             "--versus and --estimates-only exclude each other"),
            (["--versus", "b", "--no-record"], "--versus and --no-record exclude each other"),
            (["--versus", "b", "--record-from", "r"], "--versus and --record-from exclude each other"),
            (["--no-record", "--record-from", "r"], "--no-record and --record-from exclude each other"),
            (["--record-from="], "--record-from needs a file"),
            # What the command line holds is shown as text, never sent to the
            # terminal as its commands.
            (["--\x1b]0;pwned\x07\x1b[2J"], "unknown option --\\x1b]0;pwned\\x07\\x1b[2J"),
            (["--time", "\x1b[31m1"], f"--time \\x1b[31m1: {range_of_time}"),
            (["--blocks", "2\u202e"], "--blocks 2\\u202e: a whole number over 0, at most 1000"),
            (["--rounds", os.fsdecode(b"\xff")], f"--rounds \\xff: {range_of_rounds}"),
            (["--versus", "b", "--time", "0.5"], "--time 0.5 cannot hold 16 blocks of two rounds, each round's "
             f"{2 * len(SLOTS)} epochs of 2 ms taking {2 * len(SLOTS) * 0.002:g} s: give a longer --time, fewer "
             "--blocks or a shorter --epoch-ms"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                done = run(*arguments, cwd=self.dir, timeout=10)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr.decode(), f"popcount_epochs: {message} (see --help)\n")
                self.assertEqual(os.listdir(self.dir), [])

    def test_worker_mode_typed_at_a_terminal_is_refused(self):
        # It would print its table and wait there for commands, deaf to
        # Ctrl-C, which is its leader's to answer.
        parent, child = pty.openpty()
        try:
            done = run("--worker", stdin=child, timeout=10)
        finally:
            os.close(child)
            os.close(parent)
        self.assertEqual((done.returncode, done.stdout), (2, b""))
        self.assertEqual(done.stderr, b"popcount_epochs: --worker is the program's own, for the processes it "
                                      b"starts: it takes their commands from a pipe, not from a terminal "
                                      b"(see --help)\n")

    def test_help_and_version(self):
        done = run("--help")
        self.assertEqual(done.returncode, 0)
        self.assertTrue(done.stdout.startswith(b"usage: popcount_epochs"))
        done = run("--version")
        self.assertEqual((done.returncode, done.stdout.decode()), (0, f"popcount_epochs {layout.LAYOUT.version}\n"))

    @unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full here")
    def test_help_and_version_onto_a_full_standard_output_say_why(self):
        for option, what in (("--help", "help"), ("--version", "version")):
            with self.subTest(option=option), open("/dev/full", "wb") as full:
                done = run(option, stdout=full)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr, f"popcount_epochs: cannot write the {what} to standard output: "
                                              "No space left on device\n".encode())


class Outputs(Folder):
    def test_writes_every_epoch_the_figures_and_a_derived_report(self):
        # An empty record of its own: the build's, of earlier runs, could
        # call this run's state slow, whatever the machine does meanwhile.
        done = run(*QUICK, "--json", self.path("run.json"), "--report", self.path("estimate.txt"),
                   env={**os.environ, "XDG_CACHE_HOME": self.path("cache")})
        self.assertEqual(done.returncode, 0, done.stderr)
        text = done.stdout.decode()
        self.assertTrue(text.startswith("answer: ") and text.splitlines()[1].startswith("3 rounds in "), text)
        ratio_lines = [line for line in text.splitlines() if line.split()[1:2] in CLEARING and " 0x" in line]
        self.assertEqual(len(ratio_lines), len(trials.PAIRS))
        self.assertTrue(all(line.endswith(" of 3") for line in ratio_lines), ratio_lines)
        for width in trials.TABLE:
            self.assertIn(f"{width.width}-bit: {width.counting[1].name} is ", text)
        with open(self.path("run.json")) as file:
            document = json.load(file)
        entries = {}
        for entry in document["benchmarks"]:
            entries.setdefault(entry["name"], []).append(entry)
        for trial in SLOTS:
            epochs = entries[trial]
            self.assertEqual([e["repetition_index"] for e in epochs], [0, 1, 2], trial)
            for epoch in epochs:
                self.assertEqual(epoch["run_type"], "iteration")
                self.assertEqual(epoch["iterations"] % 256, 0)
                self.assertGreater(epoch["iterations"], 0)
                self.assertEqual(epoch["cpu_time"], epoch["real_time"])
                self.assertEqual(epoch["time_unit"], "ns")
                self.assertEqual(epoch["disturbed"], bool(epoch["switches"] or epoch["waited_ns"]
                                                          or epoch["stolen_ns"]))
            # Three rounds in three blocks, one a block, each at its own placement.
            placements = document["context"]["popcount_epochs"]["placements"]
            self.assertEqual([(e["block"], e["placement"]) for e in epochs], list(enumerate(placements)))
            self.assertEqual(len(set(placements)), 3)
            usable = sorted(e["real_time"] for e in epochs if not e["disturbed"])
            (cheapest,) = entries[trial + "_min"]
            self.assertEqual(cheapest["aggregate_name"], "min")
            if usable:
                self.assertEqual(cheapest["real_time"], usable[0])
                self.assertEqual(entries[trial + "_median"][0]["real_time"], usable[(len(usable) - 1) // 2])
            (estimate,) = entries[trial + "_estimate"]
            # Too few epochs for a figure of any block, or an interval: the
            # figure is that of all the usable epochs together.
            self.assertIsNone(estimate["estimate_interval"])
            self.assertEqual(estimate["unsteady"], "too few usable epochs")
            self.assertEqual(estimate["usable_epochs"], len(usable))
            self.assertEqual(estimate["blocks"], 0)
        context = document["context"]["popcount_epochs"]
        self.assertEqual(context["rounds"], 3)
        self.assertEqual((context["blocks"], context["worker_processes"], len(context["placements"])), (3, True, 3))
        self.assertLessEqual(context["seed"], 2 ** 53 - 1)
        self.assertTrue(all(ratio["b_over_a_interval"] is None for ratio in context["ratios"]))
        self.assertIn(f"unsteady, with no interval: {len(SLOTS)} of {len(SLOTS)} trials and 16 of 16 values' b/a",
                      done.stderr.decode())
        self.assertEqual([r["value"] for r in context["ratios"]], [pair.hex for pair in trials.PAIRS])
        # The derived report is one the report's own reader takes, each
        # trial's seconds its estimate times 256,000,000 calls.
        with open(self.path("estimate.txt"), "rb") as file:
            derived = report.read_report(file.read(), "estimate.txt")
        for trial in derived.trials:
            name = f"{trial.routine}/{trial.hex}"
            self.assertAlmostEqual(trial.seconds, entries[name + "_estimate"][0]["real_time"] * 0.256,
                                   delta=0.00006)

    def test_each_run_draws_its_schedule_and_its_seed_times_the_same_schedule_again(self):
        contexts = []
        for name, seed in (("a.json", ()), ("b.json", ()), ("c.json", None)):
            given = ("--seed", str(contexts[0]["seed"])) if seed is None else seed
            done = run(*QUICK, "--blocks", "3", "--no-record", *given, "--json", self.path(name))
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn(f"drawn from --seed {contexts[0]['seed'] if seed is None else ''}", done.stdout.decode())
            with open(self.path(name)) as file:
                contexts.append(json.load(file)["context"]["popcount_epochs"])
        self.assertNotEqual(contexts[0]["seed"], contexts[1]["seed"])
        self.assertEqual((contexts[2]["seed"], contexts[2]["placements"]),
                         (contexts[0]["seed"], contexts[0]["placements"]))

    def test_estimates_only_gives_each_trial_once_its_estimate_a_line_of_compare_py(self):
        done = run(*QUICK, "--json", self.path("estimates.json"), "--estimates-only", "--report",
                   self.path("estimate.txt"))
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("estimates.json")) as file:
            document = json.load(file)
        self.assertTrue(document["context"]["popcount_epochs"]["estimates_only"])
        entries = document["benchmarks"]
        self.assertEqual([e["name"] for e in entries], list(SLOTS))
        self.assertEqual({(e["run_type"], e["repetitions"], e["repetition_index"]) for e in entries},
                         {("iteration", 1, 0)})
        with open(self.path("estimate.txt"), "rb") as file:
            derived = report.read_report(file.read(), "estimate.txt")
        reported = [entry for entry in entries if entry["name"] in TRIALS]
        for entry, trial in zip(reported, derived.trials):
            self.assertAlmostEqual(trial.seconds, entry["real_time"] * 0.256, delta=0.00006)
        compare_py = "/usr/share/benchmark/compare.py"
        if os.path.exists(compare_py):
            lines = subprocess.run(["/usr/bin/python3", compare_py, "--no-color", "benchmarks",
                                    self.path("estimates.json"), self.path("estimates.json")],
                                   capture_output=True).stdout.decode().splitlines()
            self.assertEqual([line.split()[0] for line in lines if "/0x" in line], [e["name"] for e in entries])

    def test_blocks_too_few_or_too_short_are_said_before_timing_and_blamed_after(self):
        # 24 rounds, enough epochs for a figure, in blocks that cannot show
        # the state: said before the first round, and named as the cause
        # after, rather than the host or the record.
        cases = [(["--rounds", "24", "--blocks", "2"], "warning: a run of 2 blocks gives no figure an interval, "
                  "which takes 6 blocks that saw the fastest state: give --blocks 6 or more", None),
                 (["--rounds", "24"], "warning: --rounds 24 gives each of 16 blocks 1.5 rounds",
                  "its blocks kept 1.5 rounds each, too few for most of a trial's epochs in a block to be in the "
                  "fastest state: give --rounds 96 or more\n")]
        for arguments, before, after in cases:
            with self.subTest(arguments=arguments):
                done = run(*arguments, "--epoch-ms", "0.2", "--no-record")
                self.assertEqual(done.returncode, 0, done.stderr)
                said = done.stderr.decode()
                self.assertTrue(said.startswith(f"popcount_epochs: {before}"), said)
                if after:
                    self.assertIn(after, said)

    def test_a_run_too_short_is_told_what_would_lengthen_it_as_its_options_ask(self):
        for arguments, advice in ((QUICK, "give more --rounds (20 at least, each giving a trial one epoch)"),
                                  (["--time", "0.1", "--blocks", "1", "--epoch-ms", "0.2"], "run longer (--time)")):
            with self.subTest(arguments=arguments):
                done = run(*arguments)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(f" b/a: too few usable epochs; {advice}\n", done.stderr.decode())

    def test_the_figures_fit_the_terminal_s_width_or_100_columns(self):
        narrow = fresh_cache()
        del narrow["COLUMNS"]
        parent, child = pty.openpty()
        fcntl.ioctl(child, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 72, 0, 0))
        try:
            process = subprocess.Popen([PROGRAM, *QUICK], stdin=subprocess.DEVNULL, stdout=child,
                                       stderr=subprocess.DEVNULL, env=narrow)
        finally:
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
        cases = [("a terminal of 72 columns", shown.decode().replace("\r\n", "\n"), 72),
                 ("a pipe", run(*QUICK, env=narrow).stdout.decode(), 100),
                 ("COLUMNS=1000", run(*QUICK).stdout.decode(), 1000)]
        for name, text, width in cases:
            with self.subTest(where=name):
                widths = [len(line) for line in text.splitlines()]
                self.assertLessEqual(max(widths), width)
                self.assertGreater(max(widths), width - 20 if width < 1000 else 140)
                self.assertIn("\nroutine ", text)

    def test_the_run_says_where_its_blocks_ran(self):
        for arguments, where in (([], "each a process and a placement"),
                                 (["--one-process"], "all in this process, each at a placement")):
            with self.subTest(arguments=arguments):
                done = run(*QUICK, *arguments)
                self.assertEqual(done.returncode, 0, done.stderr)
                words = " ".join(done.stdout.decode().split())
                self.assertIn(f" in 3 blocks ({where} of the code of its own), ", words)

    def test_dash_is_standard_output_alone(self):
        done = run(*QUICK, "--json", "-")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("benchmarks", json.loads(done.stdout))
        done = run(*QUICK, "--report", "-")
        self.assertEqual(len(report.read_report(done.stdout, "stdout").trials), 32)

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

    def test_every_case_of_the_writers_table(self):
        for writer, option in ((REPORT_WRITER, "--report"), (JSON_WRITER, "--json")):
            with self.subTest(option=option):
                output_cases.check_writer(self, writer)

    def test_runs_at_once_onto_one_path_leave_one_whole_file(self):
        output_cases.check_at_once(self, JSON_WRITER)

    @unittest.skipUnless(os.path.exists("/dev/stdout"), "no /dev/stdout here")
    def test_standard_output_by_another_name_into_a_closed_pipe_ends_as_dash_does(self):
        output_cases.check_closed_pipe(self, REPORT_WRITER, output_cases.STDOUT_SPELLINGS)

    def test_a_path_that_cannot_be_written_is_refused_before_the_first_round(self):
        os.mkdir(self.path("folder"))
        os.symlink("loop", self.path("loop"))
        cases = [("folder", "is a folder, not a file"), ("missing/run.json", "cannot write: No such file or directory"),
                 ("loop", "cannot write: Too many levels of symbolic links")]
        for path, message in cases:
            for option in ("--json", "--report"):
                with self.subTest(path=path, option=option):
                    done = run(*TIMED, option, path, cwd=self.dir, timeout=10)
                    self.assertEqual(done.returncode, 1)
                    self.assertEqual(done.stderr.decode(), f"popcount_epochs: {path}: {message}\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["folder", "loop"])

    @unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full here")
    def test_a_full_standard_output_is_a_failure_that_says_why(self):
        with open("/dev/full", "wb") as full:
            done = run(*QUICK, stdout=full)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"popcount_epochs: cannot write the results to standard output: No space left on device\n",
                      done.stderr)

    @unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full here")
    def test_a_run_s_outputs_land_all_or_none(self):
        # Any output that fails, standard output or a device, leaves every
        # file as it was, none half replaced, none replaced whole.
        cases = [("standard output", ["--json", "e.json", "--report", "r.txt"], "/dev/full",
                  "cannot write the results to standard output: No space left on device"),
                 ("a device", ["--json", "e.json", "--report", "/dev/full"], None,
                  "/dev/full: cannot write: No space left on device"),
                 ("a device first", ["--json", "/dev/full", "--report", "r.txt"], None,
                  "/dev/full: cannot write: No space left on device")]
        for name, arguments, stdout, message in cases:
            with self.subTest(failing=name):
                self.write("e.json", b"old\n")
                self.write("r.txt", b"old\n")
                with open(stdout or os.devnull, "wb") as out:
                    done = run(*QUICK, *arguments, cwd=self.dir, stdout=out)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertTrue(done.stderr.decode().endswith(f"popcount_epochs: {message}\n"), done.stderr)
                self.assertEqual((self.read("e.json"), self.read("r.txt")), (b"old\n", b"old\n"))
                self.assertEqual(sorted(os.listdir(self.dir)), ["e.json", "r.txt"])

    def test_a_closed_or_read_only_standard_output_is_refused_before_the_first_round(self):
        self.write("read-only.txt", b"kept\n")
        with open(self.path("read-only.txt"), "rb") as read_only:
            for name, options in (("closed", {"preexec_fn": lambda: os.close(1), "stdout": None}),
                                  ("read-only", {"stdout": read_only}), ("--json - read-only", {"stdout": read_only})):
                with self.subTest(stdout=name):
                    arguments = [*TIMED, "--json", "-"] if name.startswith("--json") else TIMED
                    done = run(*arguments, timeout=10, **options)
                    self.assertEqual(done.returncode, 1)
                    what = "standard output: cannot write" if name.startswith("--json") else \
                        "cannot write the results to standard output"
                    self.assertEqual(done.stderr, f"popcount_epochs: {what}: Bad file descriptor\n".encode())
        self.assertEqual(self.read("read-only.txt"), b"kept\n")

    def test_a_closed_standard_error_takes_no_output_s_place(self):
        # A file opened with standard error closed would take its number,
        # and the progress and the warnings would be written into it.
        json_path, report_path = self.path("run.json"), self.path("estimate.txt")
        done = subprocess.run([PROGRAM, *QUICK, "--json", json_path, "--report", report_path],
                              preexec_fn=lambda: os.close(2), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              timeout=60)
        self.assertEqual(done.returncode, 0)
        with open(json_path, "rb") as file:
            self.assertEqual(json.load(file)["format"], 5)
        with open(report_path, "rb") as file:
            report.read_report(file.read(), report_path)

    def test_the_date_carries_its_offset_from_utc(self):
        for zone, offset in (("UTC0", "+00:00"), ("XST-5:30", "+05:30"), ("XST+3", "-03:00")):
            with self.subTest(zone=zone):
                done = run(*QUICK, "--json", "-", env=dict(os.environ, TZ=zone))
                date = json.loads(done.stdout)["context"]["date"]
                self.assertRegex(date, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")
                self.assertTrue(date.endswith(offset), date)
                self.assertLess(abs(datetime.datetime.fromisoformat(date).timestamp() - time.time()), 60)


# A follower of --versus that says the hello given and then what the test
# has it say, in the shell.
def follower(folder, hello, then):
    path = os.path.join(folder, "follower")
    with open(path, "w") as file:
        file.write("#!/bin/sh\n" + "".join(f"echo '{line}'\n" for line in hello) + then + "\n")
    os.chmod(path, 0o755)
    return path


# A follower of --versus that wraps the real worker and passes on what it
# says, each epoch's span as span gives it from the span timed, after
# hello_delay seconds before each line of its hello and answer_delay before
# each answer to a batch of epochs; before it starts the worker, it runs
# prelude. With wait_out, spans told longer than they were are never told
# sooner than they could have passed.
RELAY = """#!{python}
import os, subprocess, sys, time
{prelude}
worker = subprocess.Popen([{program!r}, "--worker"], stdout=subprocess.PIPE)
greeting = True
answering = False
for line in worker.stdout:
    words = line.split()
    if greeting:
        time.sleep({hello_delay})
        greeting = words != [b"ready"]
    elif words[:1] == [b"epoch"]:
        span = int(words[2])
        if not answering:
            time.sleep({answer_delay})
            begun, told = time.monotonic_ns() - span, 0
        answering = True
        words[2] = str({span}).encode()
        line = b" ".join(words) + b"\\n"
        told += int(words[2])
        if {wait_out}:
            # Spans told longer than they were are never told sooner than
            # they could have passed since the batch began: the leader holds
            # them to the time it waited. Seldom does it take a sleep.
            time.sleep(max(told - (time.monotonic_ns() - begun), 0) / 1e9)
    else:
        answering = False
    sys.stdout.buffer.write(line)
    sys.stdout.flush()
"""


def relay(folder, name, span="span", hello_delay=0, answer_delay=0, prelude="", wait_out=False):
    path = os.path.join(folder, name)
    with open(path, "w") as file:
        file.write(RELAY.format(python=sys.executable, program=PROGRAM, span=span, hello_delay=hello_delay,
                                answer_delay=answer_delay, prelude=prelude, wait_out=wait_out))
    os.chmod(path, 0o755)
    return path


# A follower's prelude that leaves a process behind, one that has left the
# follower's process group and session, and says its number.
LEAVES_ONE_BEHIND = """
left = os.fork()
if left == 0:
    os.setsid()
    os.dup2(os.open(os.devnull, os.O_RDWR), 0)
    os.dup2(0, 1)
    time.sleep(60)
    os._exit(0)
with open(os.path.join(os.path.dirname(sys.argv[0]), "left-behind"), "w") as file:
    file.write(str(left))
"""


@unittest.skipUnless(os.name == "posix", "--versus is for POSIX systems")
class Versus(Folder):
    def hello(self):
        done = run("--worker")
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.decode().splitlines()

    def test_a_follower_with_another_table_dies_or_sends_damage_stops_the_leader_with_nothing_written(self):
        hello = self.hello()
        slot = next(line.split()[1] for line in hello if line.endswith(" popcnt_a 32 0x00000011"))
        other_table = [line.replace("0x00000011", "0x00000012") if line.startswith(f"slot {slot} ") else line
                       for line in hello]
        other_protocol = ["popcount_epochs worker 9"] + hello[1:]
        cases = [
            (other_table, "cat >/dev/null", f"worker 1 of B ({{}}) has another table: 'slot {slot} popcnt_a 32 "
             f"0x00000012' where this program has 'slot {slot} popcnt_a 32 0x00000011'"),
            (other_protocol, "cat >/dev/null", "worker 1 of B ({}) speaks another protocol"),
            (hello, "read p; read e; kill -9 $$", "worker 1 of B ({}) died: killed by signal 9"),
            (hello, "read p; read e; echo 'epoch 1 12x 0 0 0'", "worker 1 of B ({}) sent damage: 'epoch 1 12x 0 0 0'"),
            (hello, "read p; read e; exit 4", "worker 1 of B ({}) died: it ended with status 4"),
        ]
        for lines, then, message in cases:
            with self.subTest(message=message):
                stand_in = follower(self.dir, lines, then)
                done = run("--versus", stand_in, *QUICK, "--json", self.path("versus.json"), cwd=self.dir, timeout=60)
                self.assertEqual((done.returncode, done.stdout), (1, b""), done.stderr)
                self.assertIn(f"popcount_epochs: {message.format(stand_in)}", done.stderr.decode())
                self.assertTrue(done.stderr.decode().endswith("; nothing written\n"), done.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), ["follower"])
        done = run("--versus", self.path("no-such-program"), *QUICK, cwd=self.dir, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertIn(f"worker 1 of B ({self.path('no-such-program')}) cannot start: No such file or directory; "
                      "nothing written", done.stderr.decode())

    def test_a_program_s_name_is_shown_as_printable_text_in_its_output_its_json_and_its_messages(self):
        name = self.path(os.fsdecode(b"b\n\x1b[2J\xff\xe2\x80\xae"))
        shown = printable(name)
        os.symlink(PROGRAM, name)
        done = run("--versus", name, "--rounds", "2", "--blocks", "1", "--epoch-ms", "0.2", "--json",
                   self.path("versus.json"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f", this program\nB: {shown} (popcount_epochs 1.1)\n\n", done.stdout.decode())
        with open(self.path("versus.json"), encoding="utf-8") as file:
            self.assertEqual(json.load(file)["b"]["program"], shown)
        os.remove(name)
        os.symlink(follower(self.dir, [], "exit 4"), name)
        done = run("--versus", name, *QUICK)
        self.assertEqual(done.returncode, 1)
        self.assertIn(f"worker 1 of B ({shown}) died", done.stderr.decode())
        self.assertNotIn(b"\x1b", done.stderr)

    def test_a_follower_s_standard_error_reaches_the_terminal_as_printable_text_naming_it(self):
        stand_in = relay(self.dir, "follower", prelude='sys.stderr.write("\\x1b]0;pwned\\x07\\x1b[2J" + "x" * 300 + '
                                                       '"\\nlast"); sys.stderr.flush()')
        done = run("--versus", stand_in, "--rounds", "2", "--blocks", "2", "--epoch-ms", "0.2")
        self.assertEqual(done.returncode, 0, done.stderr)
        err = done.stderr.decode()
        for worker in (1, 2):
            # The line cut at 200 bytes, the rest of it left out.
            self.assertIn(f"popcount_epochs: worker {worker} of B ({stand_in}) says: \\x1b]0;pwned\\x07\\x1b[2J"
                          f"{'x' * 186}...\n", err)
            self.assertIn(f"popcount_epochs: worker {worker} of B ({stand_in}) says: last\n", err)
        self.assertNotIn("\x1b", err)

    def test_a_follower_that_starts_a_run_of_its_own_is_refused_at_once(self):
        # As given to itself, such a follower would start runs without end;
        # here the inner run's own follower ends at once, whatever happens.
        stand_in = follower(self.dir, [], f"exec {PROGRAM} --versus /bin/true {' '.join(QUICK)}")
        done = run("--versus", stand_in, *QUICK, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertIn("popcount_epochs: started by a --versus run as its other build, which runs as a worker only "
                      "(PROGRAM --worker)", done.stderr.decode())
        self.assertIn(f"worker 1 of B ({stand_in}) died: it ended with status 2 before its hello",
                      done.stderr.decode())

    def test_a_follower_whose_epochs_last_1_05_times_as_long_reads_about_1_05(self):
        # Both sides time real epochs, so that how many figures are steady
        # and whether an interval holds 1.05 are the weather's to say (the
        # estimator's tests hold them on handmade pairs); what holds in any
        # weather is the shape, the words, the geometric mean near 1.05 and
        # verdicts that follow from the intervals.
        stand_in = relay(self.dir, "slower", span="round(span * 1.05)", wait_out=True)
        done = run("--versus", stand_in, "--rounds", "96", "--epoch-ms", "0.2", "--json", self.path("versus.json"))
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("versus.json"), "rb") as file:
            data = file.read()
        document = json.loads(data)
        # Every figure it states is what its epochs give, as compare-runs
        # makes them again.
        versus.read_versus(data, "versus.json")
        self.assertEqual([f'{t["routine"]}/{t["value"]}' for t in document["trials"]],
                         [name for name in SLOTS if name not in CALLS_ALONE])
        self.assertAlmostEqual(document["geometric_mean"]["all"], 1.05, delta=0.03)
        for trial in document["trials"] + document["floor"]:
            interval = trial["ratio_interval"]
            if interval and interval["coverage_pct"] < 95:
                self.assertEqual(trial["verdict"], "too few runs", trial)
            elif interval and interval["low"] > 1.01:
                self.assertEqual(trial["verdict"], "slower", trial)
            elif interval and interval["high"] < 0.99:
                self.assertEqual(trial["verdict"], "faster", trial)
        text = done.stdout.decode()
        self.assertRegex(text, r"^answer: B is faster on \d+ trials?, slower on \d+, [^\n]*\.\n"
                               rf"A: {re.escape(PROGRAM)} \(popcount_epochs 1\.1\), this program\n"
                               rf"B: {re.escape(stand_in)} \(popcount_epochs 1\.1\)\n")
        self.assertEqual(text.count("B is faster on "), 1)
        self.assertIn("over the placements of each build's code, the same for both: what the compilers made,\nnot "
                      "where the linker put it\n", text)
        self.assertRegex(text, r"geometric mean of B/A: popcnt_a 1\.0\d\d\d, ")

    def test_a_follower_s_spans_that_no_run_gives_or_the_leader_did_not_wait_for_stop_the_run(self):
        # No call costs under 0.05 ns, a cycle at 20 GHz.
        bounds = re.escape(f"outside the 0.05 to {run_files.MOST_NS:g} ns per call of any run")
        cases = [
            # Far too short for the calls of a 20 ms epoch.
            ("1", "20", rf"\d+ ns for \d+ calls, {bounds}"),
            # 0.01 ns a call, within what a file may hold, but no call's.
            ("max(1, span // 100)", "0.2", rf"\d+ ns for \d+ calls, {bounds}"),
            # 11.6 days, more than any call of a 0.05 ms epoch could take.
            ("10**15", "0.05", rf"\d+ ns for \d+ calls, {bounds}"),
            # A cost any run might give, but the epoch would have lasted far
            # longer than the leader waited for its answer.
            ("span * 1000", "0.2", r"its batch's spans so far, \d+ ns, longer than the \d+ ns the leader has waited "
             "for them"),
        ]
        for span, epoch_ms, damage in cases:
            with self.subTest(span=span):
                stand_in = relay(self.dir, "follower", span=span)
                done = run("--versus", stand_in, "--rounds", "2", "--blocks", "1", "--epoch-ms", epoch_ms, "--json",
                           self.path("versus.json"), timeout=60)
                self.assertEqual((done.returncode, done.stdout), (1, b""), done.stderr)
                self.assertRegex(done.stderr.decode(), rf"popcount_epochs: worker 1 of B \({stand_in}\) sent damage: "
                                                       rf"'epoch \d+ \d+ \d+ \d+ \d+': {damage}; nothing written\n$")
                self.assertEqual(os.listdir(self.dir), ["follower"])

    def test_a_follower_whose_floor_reads_far_under_this_program_s_is_refused(self):
        # The call alone is the same code in both builds: a follower whose
        # every epoch reads a quarter of what it timed is not telling the
        # truth about this machine, though each epoch's cost is one a call
        # could have.
        stand_in = relay(self.dir, "follower", span="span // 4")
        done = run("--versus", stand_in, "--rounds", "24", "--blocks", "2", "--epoch-ms", "0.2", "--json",
                   self.path("versus.json"), timeout=60)
        self.assertEqual((done.returncode, done.stdout), (1, b""), done.stderr)
        self.assertRegex(done.stderr.decode(), rf"popcount_epochs: worker \d of B \({re.escape(stand_in)}\): its "
                                               r"call_alone(64)?, the same code as this program's, read [\d.]+ ns a "
                                               r"call, under 0.5 of this program's [\d.]+ ns on the same core: it does "
                                               r"not tell the truth about this machine; nothing written\n$")
        self.assertEqual(os.listdir(self.dir), ["follower"])

    def test_a_slow_follower_ends_the_run_soon_after_its_time(self):
        # Each batch and each hello waits as long as its epochs and a start
        # could take, but never past the run's own time, a quarter of it
        # again and a second (2.25 s): one line at a time, a second each, it
        # would last minutes.
        for where, delays in (("before each answer", {"answer_delay": 1}), ("in its hello", {"hello_delay": 1})):
            with self.subTest(where=where):
                stand_in = relay(self.dir, "follower", **delays)
                started = time.monotonic()
                done = run("--versus", stand_in, "--time", "1", "--blocks", "1", "--epoch-ms", "0.1", timeout=120)
                self.assertLess(time.monotonic() - started, 6)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertTrue(done.stderr.decode().endswith(
                    f"popcount_epochs: worker 1 of B ({stand_in}) had not answered when the run's time was out: a "
                    "run may last --time, a quarter of it again and 1 s; nothing written\n"), done.stderr)

    def test_what_a_follower_leaves_behind_ends_with_the_run(self):
        stand_in = relay(self.dir, "follower", prelude=LEAVES_ONE_BEHIND)
        done = run("--versus", stand_in, *QUICK)
        self.assertEqual(done.returncode, 0, done.stderr)
        left = int(self.read("left-behind"))
        try:
            os.kill(left, 0)
        except ProcessLookupError:
            return
        os.kill(left, signal.SIGKILL)
        self.fail("a process the follower left behind outlived the run")

    def test_the_children_a_script_s_exec_leaves_it_are_not_ended(self):
        # They are the script's, not what a worker left behind.
        for arguments in (["--versus", PROGRAM], ["--one-process"]):
            with self.subTest(arguments=arguments):
                script = self.write("script", f"sleep 60 >/dev/null 2>&1 & echo $! > {self.path('theirs')}\n"
                                              f"exec {PROGRAM} {' '.join(arguments + QUICK)}\n".encode())
                done = subprocess.run(["/bin/sh", script], stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                theirs = int(self.read("theirs"))
                try:
                    os.kill(theirs, 0)
                except ProcessLookupError:
                    self.fail("the script's own child was ended")
                os.kill(theirs, signal.SIGKILL)


def machine_of_this_run():
    """The machine as popcount_epochs names it, and its build."""
    done = run(*QUICK, "--no-record", "--json", "-")
    context = json.loads(done.stdout)["context"]["popcount_epochs"]
    return context["machine"], context["build"]


def record_name(machine):
    """The record's file name: FNV-1a of the machine's identity, as the
    program names it (bench/epochs/system/machine.cpp)."""
    key = 14695981039346656037
    for byte in f"{machine['processor']}\n{machine['host']}".encode():
        key = ((key ^ byte) * 1099511628211) % 2 ** 64
    return f"record-{key:016x}.json"


class Record(Folder):
    """What the machine has shown before: a record under the cache folder,
    here a scratch one, planted by hand (a quick run has no figure to add),
    and earlier runs' --json in its place."""

    @classmethod
    def setUpClass(cls):
        cls.machine, cls.build = machine_of_this_run()

    def record_run(self, *arguments, status=0):
        done = run(*QUICK, *arguments, env={**os.environ, "XDG_CACHE_HOME": self.path("cache")})
        self.assertEqual(done.returncode, status, done.stderr)
        return done.stdout.decode(), done.stderr.decode()

    def record_file(self):
        return self.path("cache", "popcount-bench", record_name(self.machine))

    def plant(self, runs=None, text=None, mode=0o600):
        """A record of the runs given (each a date and its calls alone's ns),
        or of the text given, where this run looks for it."""
        os.makedirs(self.path("cache", "popcount-bench"), mode=0o700, exist_ok=True)
        if text is None:
            text = json.dumps({"format": 1, **self.machine, "runs": [
                {"date": date, "build": self.build, "figures": {call: ns for call in CALLS_ALONE}}
                for date, ns in runs]})
        with open(self.record_file(), "w", encoding="utf-8") as file:
            file.write(text)
        os.chmod(self.record_file(), mode)
        return text

    def test_a_run_is_compared_with_the_record_and_a_run_with_no_figure_adds_nothing(self):
        out, _ = self.record_run()
        self.assertIn("\nrecord: none of this machine yet\n", out)
        self.assertFalse(os.path.exists(self.path("cache")))
        planted = self.plant([("2026-12-19T10:00:00+00:00", 1.0)])
        out, _ = self.record_run("--json", self.path("run.json"))
        self.assertIn("\nagainst this machine's record (1 run since 2026-12-19T10:00:00+00:00, 1 of this build): ",
                      out)
        with open(self.path("run.json")) as file:
            self.assertEqual(json.load(file)["context"]["popcount_epochs"]["record"]["runs"], 1)
        with open(self.record_file()) as file:
            self.assertEqual(file.read(), planted)

    def test_blocks_too_short_to_show_the_state_are_blamed_before_the_record(self):
        # Figures from blocks of one or two rounds read dearer than any
        # record: the blocks are the cause to name.
        self.plant([("2026-12-19T10:00:00+00:00", 0.01)])
        done = run("--rounds", "24", "--epoch-ms", "0.2", env={**os.environ, "XDG_CACHE_HOME": self.path("cache")})
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("b/a: its blocks kept 1.5 rounds each", done.stderr.decode())
        self.assertNotIn("never reached the fastest state", done.stderr.decode())

    def test_a_run_slower_than_the_record_says_so_names_the_record_and_what_to_do(self):
        # The machine once ran the calls alone a hundred times as fast; or
        # the record says so.
        self.plant([("2026-12-19T10:00:00+00:00", 0.01)])
        out, err = self.record_run("--json", self.path("run.json"))
        self.assertIn("this run never reached the fastest state the machine has shown, and every figure is "
                      "unsteady for it\n", out)
        rows = [line for line in out.splitlines() if line.split()[:1] and line.split()[0] in
                {t.split("/")[0] for t in SLOTS} and "0x" in line]
        self.assertEqual(len(rows), len(SLOTS) + len(trials.PAIRS))
        self.assertTrue(all("unsteady: slow state" in row for row in rows), rows)
        self.assertRegex(err, "this run never reached the fastest state this machine has shown: its calls alone cost "
                              rf"\d+ % more than the record's \({re.escape(self.record_file())}\); run again when the "
                              "host is quieter, or on another core. Or the record is wrong, faster than the machine "
                              "now is \\(a new host, a record mended by hand\\): the runs added to it mend it "
                              "within 11 runs, or remove it, or run with --no-record\n")
        with open(self.path("run.json")) as file:
            document = json.load(file)
        self.assertTrue(document["context"]["popcount_epochs"]["record"]["below"])
        self.assertEqual({e["unsteady"] for e in document["benchmarks"] if e.get("aggregate_name") == "estimate"},
                         {"slower than the fastest state this machine has shown"})

    @unittest.skipUnless(hasattr(os, "mkfifo"), "no FIFOs here")
    def test_a_record_it_cannot_read_or_trust_is_said_before_the_first_round_and_left_as_it_is(self):
        another = json.dumps({"format": 1, "processor": "another", "host": "machine", "runs": []})
        cases = [("damage", lambda: self.plant(text="{"), "line 1: expected a member's name (not JSON)"),
                 ("another machine's", lambda: self.plant(text=another), "the record of another machine"),
                 ("a 900 KB date", lambda: self.plant([("9" * 900_000, 1.0)]),
                  "runs[0]: expected its date and build (texts of 64 bytes at most), its figures and whether it "
                  "was below the record"),
                 ("others may write it", lambda: self.plant([("d", 1.0)], mode=0o666),
                  "writable by other users (mode 0666)"),
                 ("a FIFO", lambda: os.mkfifo(self.record_file()), "not a regular file")]
        mend = "mend or remove it, or run with --no-record"
        own = "a record is trusted as this user's alone: remove it, give XDG_CACHE_HOME a folder of this user's " \
            "own, or run with --no-record"
        for name, make, why in cases:
            with self.subTest(record=name):
                shutil.rmtree(self.path("cache"), ignore_errors=True)
                os.makedirs(self.path("cache", "popcount-bench"), mode=0o700)
                make()
                before = os.stat(self.record_file())
                out, err = self.record_run()
                said = f"popcount_epochs: the record {self.record_file()}: {why}: it is left as it is, and this " \
                    f"run is neither compared with it nor added to it ({own if 'mode' in why else mend})\n"
                self.assertTrue(err.startswith(said), err)
                self.assertIn("\nrecord: not compared with, for this machine's record cannot be read or trusted\n", out)
                after = os.stat(self.record_file())
                self.assertEqual((after.st_ino, after.st_mtime_ns, after.st_mode),
                                 (before.st_ino, before.st_mtime_ns, before.st_mode))
                self.assertEqual(os.listdir(self.path("cache", "popcount-bench")), [record_name(self.machine)])

    def test_a_stop_while_another_run_changes_the_record_says_so_and_leaves_it(self):
        # A record of more runs than it keeps is mended by the next run,
        # under the record's lock: held here, as another run would hold it.
        planted = self.plant([(str(k), 1.0) for k in range(21)])
        with open(self.record_file() + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            process = subprocess.Popen([PROGRAM, *QUICK], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, env={**os.environ, "XDG_CACHE_HOME": self.path("cache")})
            for line in process.stderr:
                if b"100 % done" in line:
                    break
            time.sleep(0.5)
            self.assertIsNone(process.poll(), "the run did not wait for the lock")
            process.send_signal(signal.SIGINT)
            out, err = process.communicate(timeout=10)
        self.assertEqual(process.returncode, 1)
        self.assertIn(b"\nagainst this machine's record (20 runs since 1, ", out)
        self.assertTrue(err.decode().endswith(f"popcount_epochs: stopped while waiting to add this run to the record "
                                              f"{self.record_file()}, which another run was changing: the record is "
                                              "left as it was\n"), err)
        with open(self.record_file()) as file:
            self.assertEqual(file.read(), planted)

    def test_text_from_the_record_reaches_the_terminal_as_printable_text(self):
        self.plant([("\x1b]0;pwned\x07\x1b[2J\x00\u202e", 1.0)])
        out, _ = self.record_run()
        self.assertIn("(1 run since \\x1b]0;pwned\\x07\\x1b[2J\\x00\\u202e, ", out)
        self.assertNotIn("\x1b", out)

    def test_no_record_reads_and_writes_none_and_record_from_reads_earlier_runs_instead(self):
        os.mkdir(self.path("earlier"))
        out, _ = self.record_run("--no-record", "--json", self.path("earlier", "run.json"))
        self.assertFalse(os.path.exists(self.path("cache")))
        self.assertNotIn("record", out)
        with open(self.path("earlier", "run.json")) as file:
            document = json.load(file)
        self.assertIsNone(document["context"]["popcount_epochs"]["record"])
        # A quick run vouches for no figure; this one, for its call alone's.
        (estimate,) = [e for e in document["benchmarks"] if e["name"] == CALLS_ALONE[0] + "_estimate"]
        estimate["estimate_interval"] = {"low": estimate["real_time"] / 2, "high": estimate["real_time"] * 2,
                                         "coverage_pct": 99}
        with open(self.path("earlier", "run.json"), "w") as file:
            json.dump(document, file)
        out, _ = self.record_run("--record-from", self.path("earlier"))
        self.assertIn("\nagainst this machine's record (1 run since ", out)
        self.assertFalse(os.path.exists(self.path("cache")))
        with open(self.path("earlier", "bad.json"), "w") as file:
            file.write('{"format": 2}')
        done = run(*QUICK, "--record-from", self.path("earlier"))
        self.assertEqual((done.returncode, done.stdout), (1, b""))
        self.assertEqual(done.stderr.decode(), f"popcount_epochs: --record-from {self.path('earlier', 'bad.json')}: "
                         "not a --json file of popcount_epochs (format 4 to 5)\n")

    @unittest.skipUnless(hasattr(os, "mkfifo"), "no FIFOs here")
    def test_record_from_refuses_a_fifo_at_once(self):
        os.mkfifo(self.path("fifo"))
        done = run(*TIMED, "--record-from", self.path("fifo"), timeout=10)
        self.assertEqual((done.returncode, done.stdout), (1, b""))
        self.assertEqual(done.stderr.decode(), f"popcount_epochs: --record-from {self.path('fifo')}: not a regular "
                                               "file\n")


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
                self.assertRegex(err, rb"popcount_epochs: stopped after \d+\.\d s; nothing written")
                self.assertEqual(os.listdir(self.dir), [])

    @unittest.skipUnless(hasattr(os, "mkfifo"), "no FIFOs here")
    def test_a_signal_ends_the_wait_at_a_fifo_no_one_reads(self):
        os.mkfifo(self.path("fifo"))
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number):
                process = subprocess.Popen([PROGRAM, *QUICK, "--report", self.path("fifo")],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                time.sleep(0.5)
                process.send_signal(number)
                out, err = process.communicate(timeout=10)
                self.assertEqual((process.returncode, out, err),
                                 (1, b"", b"popcount_epochs: stopped; nothing written\n"))
        self.assertEqual(os.listdir(self.dir), ["fifo"])

    def test_a_signal_ends_a_write_into_a_full_pipe(self):
        # Far more JSON than a pipe holds, and no one reading it.
        process = subprocess.Popen([PROGRAM, "--rounds", "40", "--epoch-ms", "0.05", "--json", "-", "--report",
                                    self.path("estimate.txt")], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        for line in process.stderr:
            if b"100 % done" in line:
                break
        time.sleep(0.5)
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=10), 1)
        self.assertEqual(process.stderr.read(), b"popcount_epochs: stopped while writing standard output\n")
        process.stdout.close()
        process.stderr.close()
        self.assertEqual(os.listdir(self.dir), [])

    def test_a_signal_is_seen_between_epochs_not_only_between_rounds(self):
        # A round of epochs of a second each, timed by a worker process
        # while the program waits for it, or by the program itself.
        for where in ([], ["--one-process"]):
            with self.subTest(where=where):
                self.stopped_between_epochs(where)

    def stopped_between_epochs(self, where):
        process = subprocess.Popen([PROGRAM, "--time", "100", "--blocks", "1", "--epoch-ms", "1000", *where],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(1.5)
        signalled = time.monotonic()
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=30)
        self.assertLess(time.monotonic() - signalled, 3)
        self.assertEqual((process.returncode, out), (1, b""))
        self.assertRegex(err, rb"popcount_epochs: stopped after \d+\.\d s; nothing written\n")


class Progress(unittest.TestCase):
    def test_a_terminal_sees_one_line_redrawn_a_pipe_a_line_a_tenth(self):
        started = time.monotonic()
        done = run("--time", "1.5", "--epoch-ms", "0.2")
        # Within the time asked, the sizing of the epochs and the start and
        # end of the program (well under a second, and under three on a
        # busy machine with the sanitizers) beside.
        self.assertLess(time.monotonic() - started, 4.5)
        lines = [line for line in done.stderr.decode().splitlines() if " done, " in line]
        self.assertEqual(lines[-1].split(", ")[-2:], ["100 % done", "0 s left"])
        self.assertGreaterEqual(len(lines), 5)
        done = run("--rounds", "1", "--epoch-ms", "0.2")
        self.assertEqual(done.stderr.splitlines()[0], b"popcount_epochs: 1 round, 100 % done, 0 s left")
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
        # The line cleared when the rounds end; the warnings after it.
        progress, _, warnings = shown.partition(b"popcount_epochs: ")
        self.assertNotIn(b"\n", progress)
        self.assertGreater(progress.count(b"\r"), 3)
        self.assertIn(b" s left", progress)
        self.assertTrue(progress.endswith(b"\r"), progress[-40:])
        # Whatever the run has to warn of, the weather's to say, comes on
        # lines of its own after the cleared line.
        self.assertTrue(warnings == b"" or shown.endswith(b"\n"), warnings)

    def test_a_run_until_answered_says_at_each_look_and_at_its_end_what_its_json_says(self):
        # Short epochs, so that a cycle of 8 blocks takes half a second; the
        # weather decides whether it ends answered or at its time.
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "run.json")
            done = run("--max-time", "4", "--epoch-ms", "0.2", "--precision", "5", "--no-record",
                       "--json", path, "--estimates-only")
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(path, encoding="utf-8") as file:
                stated = json.load(file)["context"]["popcount_epochs"]
        said = done.stderr.decode().splitlines()
        # A look that ends the run is said by the last line alone.
        for look in (line for line in said if re.match(r"popcount_epochs: \d+ rounds, ", line)):
            self.assertRegex(look, r"^popcount_epochs: \d+ rounds, \d+ of 66 figures answered( \(waiting for "
                                   r"[^)]*\))?, (about \d+ s more expected|\d+ s left of --max-time)$")
        ended = [line for line in said if line.startswith("popcount_epochs: ran ")]
        self.assertEqual(len(ended), 1, said)
        self.assertEqual((stated["precision_pct"], stated["max_seconds"]), (5, 4))
        if stated["ended_by"] == "answered":
            self.assertRegex(ended[0], r"^popcount_epochs: ran \d+ s: every figure answered within \+-5 %$")
        else:
            self.assertEqual(stated["ended_by"], "budget")
            self.assertRegex(ended[0], r"^popcount_epochs: ran \d+ s of --max-time 4 \(another cycle would not "
                                       r"fit\): \d+ of 66 figures answered within \+-5 %; waiting for ")
        self.assertLessEqual(stated["seconds"], 4)
        self.assertEqual(stated["blocks"] % 8, 0)


if __name__ == "__main__":
    unittest.main()
