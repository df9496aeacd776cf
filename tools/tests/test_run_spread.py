"""run-spread's figures on runs whose answers are known."""

import json
import os
import re
import subprocess
import tempfile
import unittest

from popcount_tools import estimators, report, run_files, spread_text, stated_figures
from .fixtures import (FIXTURES, GOOD, Folder, blocks_document, edit, epochs_document, gbench_document, json_bytes,
                       tool)
from popcount_tools.trials import PAIRS, TRIALS


def gbench_json(times, estimates=None) -> bytes:
    return json_bytes(gbench_document(times, estimates))


def every_trial(ns):
    return {trial.name: ns for trial in TRIALS}


class TheProgramsOwn(unittest.TestCase):
    @unittest.skipUnless(os.environ.get("POPCOUNT_EPOCHS"), "POPCOUNT_EPOCHS names no popcount_epochs")
    def test_the_program_s_figures_are_what_its_constants_give_on_its_own_epochs(self):
        # Eight blocks of six short rounds: some figures with an interval,
        # some without, whatever the weather; the tools' estimator, by the
        # constants the file states, must give every one of them.
        with tempfile.TemporaryDirectory() as cache:
            done = subprocess.run([os.environ["POPCOUNT_EPOCHS"], "--rounds", "48", "--blocks", "8", "--epoch-ms",
                                   "0.05", "--no-record", "--json", "-"], capture_output=True,
                                  env={**os.environ, "XDG_CACHE_HOME": cache}, check=True)
        run = run_files.read_run(done.stdout, "run.json")
        stated_figures.check(run)  # what run-spread asks of every file, held by the program's own
        method = estimators.StateMethod.stated(run.method or {})

        def near(figure):  # the file's six places, of each epoch and of each figure
            return 1e-6 + 2e-6 * figure

        for trial in TRIALS:
            with self.subTest(trial=trial.name):
                value, interval = estimators.state_estimate(run, trial.name, method)
                self.assertAlmostEqual(value, run.estimates[trial.name], delta=near(value))
                stated = run.intervals[trial.name]
                self.assertEqual(interval is None, stated is None)
                if interval and stated:
                    self.assertAlmostEqual(interval[0], stated.low, delta=near(value))
                    self.assertAlmostEqual(interval[1], stated.high, delta=near(value))
        for pair in PAIRS:
            with self.subTest(value=pair.hex):
                ratio, _ = estimators.state_ratio(run, pair.clearing.name, pair.tree.name, method)
                self.assertAlmostEqual(ratio, run.ratios[pair.clearing.name], delta=near(ratio))


class Reading(unittest.TestCase):
    def test_a_report_gives_one_figure_per_trial(self):
        with open(os.path.join(FIXTURES, "report.txt"), "rb") as file:
            data = file.read()
        run = run_files.read_run(data, "report.txt")
        first = report.read_report(data, "report.txt").trials[0]
        self.assertEqual(run.epochs["popcnt_a/0x00000000"], (first.seconds * 1e9 / 256e6,))
        self.assertEqual(len(run.epochs), 32)
        self.assertFalse(run.paired)

    def test_a_json_gives_its_repetitions_in_their_order_and_what_it_states(self):
        document = epochs_document([every_trial(3.0), every_trial(2.0)], {"popcnt_a/0x00000000": 2.5},
                                   {"popcnt_a/0x00000000": 1.25})
        document["benchmarks"].reverse()
        run = run_files.read_run(json_bytes(document), "run.json")
        self.assertEqual(run.epochs["popcnt64_b/0xffffffffffffffff"], (3.0, 2.0))
        self.assertEqual(run.estimates, {"popcnt_a/0x00000000": 2.5})
        self.assertEqual(run.ratios["popcnt_a/0x00000000"], 1.25)
        self.assertEqual(len(run.ratios), 16)
        self.assertTrue(run.paired)
        self.assertFalse(run_files.read_run(gbench_json(every_trial([3.0, 2.0])), "gbench.json").paired)

    def test_refuses_what_it_cannot_read_naming_the_file(self):
        times = every_trial([1.0])
        del times["popcnt_b/0x11111111"]
        cases = [(b"{not json", "line 1: not JSON"),
                 (gbench_json(times), "no benchmark popcnt_b/0x11111111"),
                 (b"64 bit\n", "line 1")]
        for data, message in cases:
            with self.subTest(message=message):
                with self.assertRaisesRegex(run_files.RunError, f"^run.json: .*{message}"):
                    run_files.read_run(data, "run.json")

    def test_a_json_file_of_the_wrong_shape_is_refused_before_any_figure_is_taken(self):
        def epochs(change):
            document = epochs_document([every_trial(2.0), every_trial(2.5)])
            change(document)
            return json_bytes(document)

        context = lambda document: document["context"]["popcount_epochs"]  # noqa: E731
        first = lambda document: document["benchmarks"][0]  # noqa: E731
        cases = [
            (epochs(lambda d: context(d).update(ratios=context(d)["ratios"][:1])),
             r"context.popcount_epochs.ratios: 1 entries, where there are 16 at the least"),
            (epochs(lambda d: context(d).update(ratios=[5] * 16)),
             r"context.popcount_epochs.ratios\[0\]: expected an object, found a whole number"),
            (epochs(lambda d: context(d)["ratios"][3].pop("b_over_a")), r"ratios\[3\]: has no b_over_a"),
            (epochs(lambda d: context(d)["ratios"].__setitem__(3, context(d)["ratios"][2])),
             r"context.popcount_epochs.ratios: none for popcnt_a/0x00000011"),
            (epochs(lambda d: d["context"].update(popcount_epochs=[1])),
             r"context.popcount_epochs: expected an object, found a list"),
            (epochs(lambda d: first(d).update(repetition_index="0")),
             r"benchmarks\[0\].repetition_index: expected a whole number, found a string"),
            (epochs(lambda d: d["benchmarks"].pop(0)), r"popcnt_a/0x00000000: not one repetition for each of the "
                                                       r"run's 2 rounds"),
            (epochs(lambda d: first(d).update(repetition_index=1)), r"popcnt_a/0x00000000: repetition 1 twice"),
            (epochs(lambda d: context(d).update(estimates_only=True)),
             r"each trial's estimate alone \(popcount_epochs --estimates-only\), not the epochs"),
            (epochs(lambda d: first(d).update(real_time=-1)), r"benchmarks\[0\].real_time: -1 is under its least"),
            (epochs(lambda d: first(d).update(real_time=0)), r"popcnt_a/0x00000000: 0 ns per call, outside"),
            *[(epochs(lambda d, ratio=ratio: context(d)["ratios"][1].update(b_over_a=ratio)),
               rf"context.popcount_epochs.ratios\[1\].b_over_a: {re.escape(f'{ratio:g}')}, outside the 1e-15 to "
               r"1e\+15 of any ratio")
              for ratio in (0, 1e-300, 1e300)],
            (epochs(lambda d: d.update(format=99)),
             r"format 99, which this tool does not know \(it reads format 5, 4 without the fields added since\)"),
            (epochs(lambda d: None).replace(b'"real_time": 2.0', b'"real_time": NaN', 1), "NaN is not a number"),
            (epochs(lambda d: None).replace(b'"real_time": 2.0', b'"real_time": 1' + b"0" * 400, 1),
             "beyond the range of any run's"),
            (epochs(lambda d: None).replace(b'"real_time": 2.0', b'"real_time": 1e400', 1),
             "beyond the range of any run's"),
            (b'{"benchmarks": ' + b"[" * 100_000, "nested deeper than any"),
            (b'{"benchmarks": "\xff"}', "not UTF-8"),
        ]
        for data, message in cases:
            with self.subTest(message=message):
                with self.assertRaisesRegex(run_files.RunError, f"^run.json: .*{message}"):
                    run_files.read_run(data, "run.json")

    def test_a_report_of_zero_seconds_has_no_ratio_and_names_its_line(self):
        data = edit(GOOD, 4, b"0.5690", b"0.0000")
        with self.assertRaisesRegex(run_files.RunError, r"^run-1.txt: line 4: 0 ns per call, outside the 1e-06 to "):
            run_files.read_run(data, "run-1.txt")


class StatedFigures(Folder):
    def refused(self, document: dict) -> str:
        """What refusing the file says ("" where it is taken)."""
        try:
            stated_figures.check(run_files.read_run(json_bytes(document), "run.json"))
        except run_files.RunError as error:
            return str(error)
        return ""

    def test_a_figure_the_file_s_own_epochs_do_not_give_is_refused_naming_the_entry(self):
        document = blocks_document()
        self.assertEqual(self.refused(document), "")
        by_name = {entry["name"]: entry for entry in document["benchmarks"]}
        estimate = "popcnt_a/0x00000000_estimate"
        ratios = "context.popcount_epochs.ratios"

        def changed(entry: dict, **values):
            def change(copy: dict) -> None:
                found = {e["name"]: e for e in copy["benchmarks"]}.get(entry.get("name", ""))
                (found or copy["context"]["popcount_epochs"]["ratios"][entry["k"]]).update(values)
            return change

        interval = by_name[estimate]["estimate_interval"]
        ratio_interval = document["context"]["popcount_epochs"]["ratios"][3]["b_over_a_interval"]
        cases = [(changed(by_name[estimate], real_time=0.001), f"{estimate}.real_time: 0.001, where its epochs give "
                                                               "2.004000"),
                 (changed(by_name[estimate], estimate_interval={**interval, "high": 2.01}),
                  f"{estimate}.estimate_interval: 2.002000 to 2.010000, where its epochs give 2.002000 to 2.004000"),
                 (changed(by_name[estimate], estimate_interval=None),
                  f"{estimate}.estimate_interval: none, where its epochs give 2.002000 to 2.004000"),
                 (changed(by_name["popcnt_a/0x00000000_min"], real_time=1.9),
                  "popcnt_a/0x00000000_min.real_time: 1.9, where its epochs give 2.000000"),
                 (changed(by_name["popcnt64_b/0xffffffffffffffff_median"], real_time=5.2),
                  "popcnt64_b/0xffffffffffffffff_median.real_time: 5.2, where its epochs give 5.110200"),
                 (changed({"k": 0}, b_over_a=0.01), f"{ratios}[0].b_over_a: 0.01, where its epochs give 1.050000"),
                 (changed({"k": 3}, b_over_a_interval={**ratio_interval, "low": 0.5}),
                  f"{ratios}[3].b_over_a_interval: 0.500000 to {ratio_interval['high']:.6f}, where its epochs give "
                  f"{ratio_interval['low']:.6f} to {ratio_interval['high']:.6f}"),
                 (changed({"k": 0}, estimates_ratio=1.0025),
                  f"{ratios}[0].estimates_ratio: 1.0025, where its trials' estimates give 1.048952")]
        for change, message in cases:
            with self.subTest(message=message):
                copy = json.loads(json.dumps(document))
                change(copy)
                self.assertEqual(self.refused(copy), f"run.json: {message}")
        # As a user meets it.
        copy = json.loads(json.dumps(document))
        cases[0][0](copy)
        paths = [self.write("run-1.json", json_bytes(copy)), self.write("run-2.json", json_bytes(document))]
        self.assertEqual(tool("run-spread", *paths), (1, b"", f"run-spread: {paths[0]}: {cases[0][1]}\n".encode()))

    def test_an_interval_widened_by_the_machine_s_spread_or_left_out_below_the_record(self):
        def with_record(spread_pct: float, below: bool, widened: float) -> dict:
            document = blocks_document()
            document["context"]["popcount_epochs"]["record"] = {
                "runs": 5, "build_runs": 5, "since": None, "call_alone_change_pct": 0.0, "below": below,
                "machine_spread_pct": spread_pct}
            for entry in document["benchmarks"]:
                found = entry.get("estimate_interval")
                if found:
                    entry["estimate_interval"] = None if below else {
                        **found, "low": round(found["low"] * (1 - widened), 6),
                        "high": round(found["high"] * (1 + widened), 6)}
            for entry in document["context"]["popcount_epochs"]["ratios"]:
                entry["b_over_a_interval"] = None if below else entry["b_over_a_interval"]
            return document

        self.assertEqual(self.refused(with_record(2.0, False, 0.02)), "")
        self.assertEqual(self.refused(with_record(7.485, True, 0.0)), "")
        self.assertEqual(self.refused(with_record(2.0, False, 0.0)), "run.json: popcnt_a/0x00000000_estimate."
                         "estimate_interval: 2.002000 to 2.004000, where its epochs give 1.961960 to 2.044080")

    def test_an_epoch_on_the_edge_of_the_state_may_be_in_it_or_not(self):
        # Half of a trial's epochs at 2.1, its state's limit (2.0 x 1.05),
        # as the file writes them: each may have been a hair above it.
        trial = "popcnt_a/0x00000000"
        epochs = {trial: lambda r: 2.0 + 0.001 * (r % 6) if r % 6 < 3 else 2.1}
        within, beyond = blocks_document(epochs), blocks_document(epochs, {trial: 2.09})
        figures = [{entry["name"]: entry["real_time"] for entry in document["benchmarks"]}[f"{trial}_estimate"]
                   for document in (within, beyond)]
        self.assertEqual(figures, [2.002, 2.001])
        self.assertEqual([self.refused(within), self.refused(beyond)], ["", ""])
        for entry in within["benchmarks"]:
            if entry["name"] == f"{trial}_estimate":
                entry["real_time"] = 2.0015
        self.assertEqual(self.refused(within), f"run.json: {trial}_estimate.real_time: 2.0015, where its epochs give "
                                               "2.001000 or 2.002000")


class Names(Folder):
    def test_a_run_s_path_is_shown_as_printable_text(self):
        # An escape, a newline, a quote and a byte that is not UTF-8.
        names = [("x\x1b[2J.json", "x\\x1b[2J.json"), ('a\nb"\udcff.json', 'a\\x0ab"\\xff.json')]
        paths = [self.write(name, gbench_json(every_trial([2.0]))) for name, _ in names]
        status, out, err = tool("run-spread", *paths)
        self.assertEqual(status, 0, err)
        shown = ", ".join(self.path(escaped) for _, escaped in names)
        self.assertEqual(out.split(b"\n")[0], f"2 runs: {shown}".encode())


class Figures(unittest.TestCase):
    def test_clean_median_and_clean_pairs_as_popcount_epochs_takes_them(self):
        self.assertEqual(estimators.clean_median([2.5, 2.0, 9.0, 2.1, 3.0, 2.2, 2.21], 0.10), 2.1)
        clearing = [10.0 if k % 20 == 3 else 15.0 + k * 0.01 for k in range(100)]
        tree = [8.0 if k % 20 == 3 else 18.0 + k * 0.012 for k in range(100)]
        # The 5 clean rounds and the 4 least busy: the median pair is clean.
        self.assertEqual(estimators.clean_pairs_ratio(clearing, tree, 0.05), 0.8)
        # Of 20 rounds 5 % is one, but it takes 9 at the least: one clean
        # round among them does not make the figure.
        self.assertEqual(estimators.clean_pairs_ratio(clearing[:20], tree[:20], 0.05), 1.2)

    def test_a_trial_moving_by_a_known_amount_and_each_runs_crossover(self):
        # The tree costs half the bit-clearing routine from 4 set bits on,
        # 1.5 times below; on 2 set bits 0.9 times in run 2, 1.1 otherwise.
        runs = []
        for k, ns in enumerate((2.0, 2.04, 2.02)):
            times = {}
            for pair in PAIRS:
                times[pair.clearing.name] = [ns * 1.5, ns]
                times[pair.tree.name] = [ns * (0.5 if pair.set_bits >= 4 else 1.5)]
            times["popcnt_b/0x00000011"] = [ns * (0.9 if k == 1 else 1.1)]
            runs.append(run_files.read_run(gbench_json(times), f"run-{k + 1}"))
        text = spread_text.text(runs)
        self.assertIn("popcnt_a/0x00000000               0    2.000    2.040    2.020    0.99%", text)
        self.assertIn("0x00000011                        2   1.1000   0.9000   1.1000   10.00%", text)
        self.assertIn("32-bit: 4 2 4\n  64-bit: 4 4 4", text)


if __name__ == "__main__":
    unittest.main()
