"""The coverage study's figures on runs whose answers are known, and its
command line reading a folder of handmade runs."""

import os
import subprocess
import sys
import unittest

from popcount_tools import run_files, studies
from popcount_tools.trials import PAIRS, TRIALS
from .fixtures import TOOLS, Folder, epochs_document, json_bytes

STUDY = os.path.join(TOOLS, "benchmarks", "coverage_study.py")


def interval(low, high):
    return run_files.Interval(low, high, 97.9)


class Held(unittest.TestCase):
    def test_counts_the_runs_whose_interval_holds_the_others_median(self):
        cases = [
            # Every interval holds the others' median.
            ([(1.00, interval(0.99, 1.01)), (1.01, interval(0.99, 1.02)), (0.99, interval(0.98, 1.01))],
             (3, 3, 0, 97.9)),
            # The first is far off: its interval misses the others' 1.005,
            # and theirs still hold the median of the rest.
            ([(1.20, interval(1.19, 1.21)), (1.00, interval(0.98, 1.16)), (1.01, interval(0.99, 1.11))],
             (2, 3, 0, 97.9)),
            # Each run's own estimate is not among those it is judged by.
            ([(1.00, interval(0.99, 1.06)), (1.05, interval(1.04, 1.06)), (1.20, interval(1.19, 1.21))],
             (0, 3, 0, 97.9)),
            # An unsteady run has no interval: counted apart, its estimate
            # still among the others'.
            ([(1.00, None), (1.00, interval(0.99, 1.01)), (1.01, interval(1.00, 1.02)),
              (1.50, interval(1.49, 1.51))], (2, 3, 1, 97.9)),
            ([(1.00, None), (1.10, None)], (0, 0, 2, None)),
        ]
        for figures, expected in cases:
            with self.subTest(figures=figures):
                self.assertEqual(tuple(studies.held(figures)), expected)
        # Against the steady runs only, the unsteady one's 1.00 goes: the
        # others' median is 1.255 for the first steady run, and so on.
        figures = [(1.00, None), (1.00, interval(0.99, 1.01)), (1.01, interval(1.00, 1.02)),
                   (1.50, interval(1.00, 1.51))]
        self.assertEqual(tuple(studies.held(figures, steady_only=True)), (1, 3, 1, 97.9))
        self.assertEqual(tuple(studies.held([(1.0, None), (1.0, interval(0.9, 1.1))], steady_only=True)),
                         (0, 0, 1, None))


def run_with(crossover, sure):
    return run_files.Run("r", {}, True, {}, {}, crossovers={32: (crossover, sure)})


class Crossovers(unittest.TestCase):
    def test_counts_the_sure_crossovers_against_the_majority(self):
        runs = [run_with(4, True), run_with(4, True), run_with(2, True), run_with(2, False), run_with(4, False)]
        self.assertEqual(studies.crossover_record(runs, 32), (4, 3, 1))
        self.assertEqual(studies.crossover_record([run_with(None, False)] * 2, 32), (None, 0, 0))


def epochs_json(scale, unsteady=False):
    """A run of popcount_epochs, each trial's figure scale times its place
    in the table and each b/a scale, with intervals of +-1 % or none."""
    figures = {trial.name: (k + 1) * scale for k, trial in enumerate(TRIALS)}
    document = epochs_document([figures], figures, {pair.clearing.name: scale for pair in PAIRS})

    def around(value):
        return None if unsteady else {"low": value * 0.99, "high": value * 1.01, "coverage_pct": 97.9}
    for entry in document["benchmarks"]:
        if entry.get("aggregate_name") == "estimate":
            entry["estimate_interval"] = around(entry["real_time"])
    stated = document["context"]["popcount_epochs"]
    for ratio in stated["ratios"]:
        ratio["b_over_a_interval"] = around(ratio["b_over_a"])
    stated["crossover"]["64"]["set_bits"] = 8
    stated["crossover"]["64"]["sure"] = False
    return json_bytes(document).decode()


class CommandLine(Folder):
    def test_reads_a_study_folder_and_tells_how_often_the_intervals_held(self):
        for condition, scales in (("as-is", (1.0, 1.0, 1.0, 1.5)), ("same-core", (1.0, 1.0, 1.0))):
            os.mkdir(self.path(condition))
            for k, scale in enumerate(scales):
                with open(self.path(condition, f"run-{k + 1}.json"), "w") as file:
                    file.write(epochs_json(scale, unsteady=condition == "same-core" and k == 0))
        done = subprocess.run([sys.executable, STUDY, "--no-run", "-o", self.dir, "--conditions", "as-is,same-core"],
                              capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        text = done.stdout.decode()
        self.assertIn("as-is: 4 runs\n", text)
        self.assertIn("  ns per call: 96 of 128 intervals held the median of every other run (75 %; per figure "
                      "median 75 %, worst 75 %", text)
        self.assertIn("  crossover 32-bit: 4 in most runs; called sure in 4 of 4, 0 of them against the majority",
                      text)
        self.assertIn("same-core: 3 runs\n", text)
        self.assertIn("unsteady 32 times in 96 (32 figures)", text)
        self.assertRegex(text, r"\npopcnt_a/0x00000000 +3/4 3/4 +2/2 2/2 u1\n")

    def test_refuses_a_folder_without_runs_and_a_run_without_a_core(self):
        done = subprocess.run([sys.executable, STUDY, "--no-run", "-o", self.dir], capture_output=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"as-is: no runs", done.stderr)
        done = subprocess.run([sys.executable, STUDY, "-o", self.dir], capture_output=True)
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"--cpu is needed to run", done.stderr)


if __name__ == "__main__":
    unittest.main()
