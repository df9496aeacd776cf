"""A later run of popcount_epochs against a baseline (a run, or its
summary): on the handmade run of fixtures.run_document and copies of it
whose figures are known to have moved."""

import io
import json
import os
import re
import unittest

from popcount_tools import baseline, epochs_run, run_exports
from popcount_tools.errors import ToolError
from .fixtures import Folder, json_bytes, tool, versus_document
from .run_fixture import run_document

UNSTEADY = ("popcnt_a/0x00000011", "call_alone64/0x0000000000000000")
DROPPED = object()


def read(document: dict) -> epochs_run.Run:
    return epochs_run.read_run(io.BytesIO(json.dumps(document).encode()).read, "run.json")


def moved(document: dict, factor, spread_pct: float = 0.0) -> dict:
    """A copy whose every figure is factor(trial) times the document's, its
    interval with it, and whose record's spread is spread_pct."""
    copy = json.loads(json.dumps(document))
    for entry in copy["benchmarks"]:
        if entry.get("aggregate_name") == "estimate":
            scale = factor(entry["run_name"])
            entry["real_time"] = entry["cpu_time"] = round(entry["real_time"] * scale, 6)
            if entry["estimate_interval"]:
                for end in ("low", "high"):
                    entry["estimate_interval"][end] = round(entry["estimate_interval"][end] * scale, 6)
    copy["context"]["popcount_epochs"]["record"]["machine_spread_pct"] = spread_pct
    return copy


def verdicts(comparison: baseline.Comparison) -> dict:
    return {change.trial: change.verdict for change in comparison.changes}


class Summaries(unittest.TestCase):
    def test_a_run_s_summary_is_the_run_as_a_baseline(self):
        run = read(run_document(UNSTEADY))
        summary = json.loads(run_exports.summary_text(run))
        self.assertEqual(baseline.of_summary(summary, "s.json")._replace(name="run.json"), baseline.of_run(run))

    def test_a_summary_whose_run_ended_in_a_way_no_run_can_is_refused(self):
        summary = json.loads(run_exports.summary_text(read(run_document())))
        cases = [({"ended_by": "length"}, 'precision_pct: 0.5, where a run of fixed length (ended_by "length") has no '
                                          "precision"),
                 ({"max_seconds": None}, 'max_seconds: null, where a run that ended_by "answered" has its budget'),
                 ({"precision_pct": DROPPED, "max_seconds": DROPPED}, "the file: has ended_by but no precision_pct")]
        for change, message in cases:
            with self.subTest(message=message):
                edited = {**summary, **change}
                with self.assertRaisesRegex(ToolError, f"^s.json: {re.escape(message)}"):
                    baseline.of_summary({k: v for k, v in edited.items() if v is not DROPPED}, "s.json")


class Baselines(unittest.TestCase):
    def test_what_changed_against_a_baseline(self):
        document = run_document(UNSTEADY)

        def clearing_on_most_bits(trial):
            return 1.2 if trial.startswith("popcnt_a/") and trial.split("/")[1] in ("0x55555555", "0xffffffff") \
                else 1.0
        cases = [
            # (the later run, what each trial's verdict is)
            ("the run itself", document, lambda trial: "no difference"),
            ("bit clearing 20 % dearer on its most set bits", moved(document, clearing_on_most_bits, 1.25),
             lambda trial: "slower" if clearing_on_most_bits(trial) > 1 else "no difference"),
            ("every figure 10 % cheaper, the calls alone too: the machine moved",
             moved(document, lambda trial: 0.9), lambda trial: "no difference"),
            ("every figure but the calls alone 6 % cheaper, the record's spread 1 %",
             moved(document, lambda trial: 1.0 if trial.startswith("call_alone") else 0.94, 1.0),
             lambda trial: "no difference" if trial.startswith("call_alone") else "faster"),
            ("the same, the record's spread 4 %: within the machine's move",
             moved(document, lambda trial: 1.0 if trial.startswith("call_alone") else 0.94, 4.0),
             lambda trial: "no difference"),
        ]
        for words, later, expected in cases:
            with self.subTest(words):
                comparison = baseline.compare(baseline.of_run(read(document)), baseline.of_run(read(later)))
                for trial, verdict in verdicts(comparison).items():
                    self.assertEqual(verdict, None if trial in UNSTEADY else expected(trial), trial)
                self.assertIn(baseline.ADVICE, " ".join(baseline.text(comparison).split()))

    def test_the_machine_s_drift_is_the_largest_the_runs_show(self):
        document = run_document()  # its record's spread 1.25 %
        cases = [(0.0, lambda trial: 1.0, 0.0125), (2.5, lambda trial: 1.0, 0.025),
                 (0.5, lambda trial: 1.1 if trial.startswith("call_alone64") else 1.0, 0.1 / 2.1)]
        for spread, factor, drift in cases:
            with self.subTest(spread=spread):
                comparison = baseline.compare(baseline.of_run(read(document)),
                                              baseline.of_run(read(moved(document, factor, spread))))
                self.assertAlmostEqual(comparison.drift, drift, places=6)


class CommandLine(Folder):
    def test_compare_runs_takes_a_run_or_its_summary_as_the_baseline(self):
        self.write("old.json", json_bytes(run_document()))
        self.write("new.json", json_bytes(moved(run_document(), lambda trial: 1.2 if trial.startswith("popcnt64_b")
                                                else 1.0, 1.0)))
        status, summary, err = tool("summarize-runs", "--json", self.path("old.json"))
        self.assertEqual((status, err), (0, b""))
        self.write("old-summary.json", summary)
        for old in ("old.json", "old-summary.json"):
            with self.subTest(baseline=old):
                status, out, err = tool("compare-runs", self.path(old), self.path("new.json"))
                self.assertEqual((status, err), (0, b""))
                lines = out.decode().splitlines()
                self.assertIn("popcnt64_b  0xffffffffffffffff    4.208    5.050   1.2000", "\n".join(lines))
                self.assertTrue(all(line.endswith("slower") for line in lines if line.startswith("popcnt64_b ")))
                self.assertTrue(all(line.endswith("no difference") for line in lines if line.startswith("popcnt_a ")))
                self.assertIn("verdicts, a difference counting beyond 1 %: no difference 42, slower 8", out.decode())

    def test_what_is_not_a_baseline_is_refused(self):
        self.write("old.json", json_bytes(run_document()))
        self.write("v.json", json_bytes(versus_document()))
        self.write("bad-summary.json", b'{"format": 1, "summary_of": "popcount_epochs --json"}')
        cases = [(["v.json", "old.json"], "v.json: not a run of one build of popcount_epochs"),
                 (["bad-summary.json", "old.json"], "bad-summary.json: the file: has no date (as summarize-runs "
                                                    "--json of a run of popcount_epochs)"),
                 (["--paired", "old.json", "old.json"], "no --paired or --json")]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                status, _, err = tool("compare-runs", *arguments, cwd=self.dir)
                self.assertIn(status, (1, 2))
                self.assertIn(message, err.decode())
        self.assertFalse(os.path.exists(self.path("chart.png")))


if __name__ == "__main__":
    unittest.main()
