"""A run of popcount_epochs read from its JSON file piece by piece: every
figure as the file states it, and a file whose figures no run could state
refused with where it goes wrong, before any chart or page is made."""

import copy
import io
import json
import re
import unittest

from popcount_tools import ending, epochs_run, json_runs, run_files, schema, versus
from popcount_tools.errors import ToolError
from .fixtures import versus_document
from .run_fixture import RUN_ROUNDS, run_document


def read(document) -> epochs_run.Run:
    return epochs_run.read_run(io.BytesIO(json.dumps(document).encode()).read, "run.json")


def estimate(document: dict, trial: str) -> dict:
    return next(e for e in document["benchmarks"] if e["name"] == f"{trial}_estimate")


def edited(change):
    document = run_document(["popcnt_a/0x00000000"])
    change(document)
    return document


def stated(document: dict) -> dict:
    return document["context"]["popcount_epochs"]


class Reading(unittest.TestCase):
    def test_every_figure_as_the_file_states_it(self):
        document = run_document(["popcnt_a/0x00000000"])
        run = read(document)
        self.assertEqual([f.trial for f in run.figures][:4] + [f.trial for f in run.figures][-2:],
                         ["popcnt_a/0x00000000", "popcnt_b/0x00000000", "popcnt_c/0x00000000", "popcnt_a/0x00000001",
                          "call_alone/0x00000000", "call_alone64/0x0000000000000000"])
        for f in run.figures:
            entry = estimate(document, f.trial)
            self.assertEqual((f.ns, f.blocks, f.in_state, f.x_call), (entry["real_time"], entry["blocks"],
                                                                      entry["in_state_epochs"], entry["x_call"]))
            self.assertEqual(f.interval is None, f.trial == "popcnt_a/0x00000000")
            self.assertEqual(list(run.epochs[f.trial].ns), [e["real_time"] for e in document["benchmarks"]
                                                            if e["name"] == f.trial])
        self.assertEqual([r.ratio for r in run.ratios], [r["b_over_a"] for r in stated(document)["ratios"]])
        self.assertEqual((run.record.runs, run.state.seen_blocks, run.crossovers[32].set_bits), (5, 6, 8))

    def test_epochs_in_any_order_are_taken_by_their_round(self):
        document = run_document()
        document["benchmarks"].reverse()
        run = read(document)
        self.assertEqual(list(run.epochs["popcnt_b/0x00000000"].block), [r // 4 for r in range(RUN_ROUNDS)])

    def test_fields_the_format_may_lack_are_none(self):
        document = run_document()
        for entry in document["benchmarks"]:
            for field in ("x_instruction", "record_change_pct", "slower", "in_state_epochs"):
                entry.pop(field, None)
        stated(document)["record"] = None
        run = read(document)
        self.assertEqual({(f.x_instruction, f.record_change_pct, f.slower, f.in_state) for f in run.figures},
                         {(None, None, None, None)})
        self.assertIsNone(run.record)

    def test_how_the_run_ended_as_the_file_states_it(self):
        for ended_by, precision, budget in (("answered", 0.5, 120), ("budget", 0.25, 60.5), ("length", None, None)):
            with self.subTest(ended_by=ended_by):
                run = read(edited(lambda d: stated(d).update(ended_by=ended_by, precision_pct=precision,
                                                             max_seconds=budget)))
                self.assertEqual((run.ended_by, run.precision_pct, run.max_seconds), (ended_by, precision, budget))

    def test_a_file_of_format_3_is_read_without_its_seed_and_ending_its_method_named_as_now(self):
        document = run_document()
        document["format"] = 3
        for field in ("seed", *ending.FIELDS):
            del stated(document)[field]
        method = stated(document)["method"]
        method["confidence"] = method.pop("state_confidence")  # as format 3 named it
        run = read(document)
        self.assertEqual((run.seed, run.ended_by), (None, None))
        self.assertEqual(run.method["state_confidence"], 0.99)
        stated(document)["seed"] = 7  # which format 3 had not
        with self.assertRaisesRegex(epochs_run.EpochsError, r"context.popcount_epochs.seed: not a field this format"):
            read(document)

    def test_a_file_no_run_could_state_is_refused_saying_where(self):
        def drop(name):
            return lambda d: d.__setitem__("benchmarks", [e for e in d["benchmarks"] if e["name"] != name])

        cases = [
            (lambda d: d.__setitem__("format", 6), "run.json: format 6, which this tool does not know (it reads "
                                                   "format 5, 4, 3 without the fields added since)"),
            (lambda d: stated(d).pop("seed"), "run.json: context.popcount_epochs: has no seed"),
            (lambda d: stated(d).__setitem__("estimates_only", True), "each trial's estimate alone"),
            (drop("popcnt_b/0x00000001_estimate"), "run.json: no popcnt_b/0x00000001_estimate, the trial's figure"),
            (lambda d: d["benchmarks"].__setitem__(5, {**d["benchmarks"][5], "repetition_index": 4}),
             "run.json: popcnt_a/0x00000000: not one epoch for each of the run's 32 rounds"),
            (lambda d: d["benchmarks"][7].__setitem__("real_time", 1e-9), "popcnt_a/0x00000000: round 7: 1e-09 ns per "
                                                                          "call, outside the 1e-06 to 1e+09 ns"),
            (lambda d: d["benchmarks"][7].__setitem__("block", 8), "an epoch of block 8, where the run has 8 blocks"),
            (lambda d: d["benchmarks"][7].__setitem__("seed", 1), "benchmarks[7].seed: not a field this format has"),
            (lambda d: estimate(d, "popcnt_b/0x00000000").__setitem__("real_time", 9.0),
             "popcnt_b/0x00000000_estimate: estimate_interval 3.17434 to 3.23846, which does not hold its figure, 9"),
            (lambda d: estimate(d, "popcnt_b/0x00000000").__setitem__("unsteady", "too few usable epochs"),
             "popcnt_b/0x00000000_estimate: an interval and a cause of unsteadiness together"),
            (lambda d: stated(d)["ratios"].reverse(), "context.popcount_epochs.ratios[0]: popcnt64_a/popcnt64_b/"
                                                      "0xffffffffffffffff where the table has popcnt_a/popcnt_b/"),
            (lambda d: stated(d)["ratios"][2].__setitem__("b_over_a", 1e20), "ratios[2].b_over_a: 1e+20, outside"),
            (lambda d: stated(d).__setitem__("instruction_timed", False), "popcnt_c/0x00000000: a trial this run "
                                                                          "does not time"),
        ]
        for change, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(epochs_run.EpochsError) as refused:
                    read(edited(change))
                self.assertIn(message, str(refused.exception))
                self.assertTrue(str(refused.exception).startswith("run.json: "))

    def test_each_kind_of_file_is_known_by_what_it_holds(self):
        for document, kind in ((run_document(), epochs_run.Run), (versus_document(), json_runs.versus.Versus)):
            with self.subTest(kind=kind.__name__):
                found = json_runs.read_json(io.BytesIO(json.dumps(document).encode()).read, "f.json")
                self.assertIsInstance(found, kind)
        with self.assertRaisesRegex(ToolError, r"^f.json: neither a run of popcount_epochs --json"):
            json_runs.read_json(io.BytesIO(b'{"format": 3}').read, "f.json")
        with self.assertRaisesRegex(ToolError, r"^f.json: trials\[0\].ratio: expected a number"):
            document = copy.deepcopy(versus_document())
            document["trials"][0]["ratio"] = "1"
            json_runs.read_json(io.BytesIO(json.dumps(document).encode()).read, "f.json")


# How a run ended, each wrong form of it (on a run that was answered within
# +-0.5 %, in a budget of 120 s) with the field named and what is wrong.
ANSWERED = {"precision_pct": 0.5, "max_seconds": 120, "ended_by": "answered"}
DROPPED = object()
WRONG_ENDINGS = [
    ({"ended_by": "stopped"}, "ended_by", 'expected one of "answered", "budget", "length", found "stopped"'),
    ({"precision_pct": 0}, "precision_pct", "0 is not over its bound, 0"),
    ({"max_seconds": "120"}, "max_seconds", "expected a number or null, found a string"),
    ({"ended_by": DROPPED}, "", "has no ended_by"),
    ({"ended_by": "length"}, "precision_pct", '0.5, where a run of fixed length (ended_by "length") has no precision: '
                                              "null expected"),
    ({"ended_by": "length", "precision_pct": None}, "max_seconds", "120, where a run of fixed length (ended_by "
                                                                   '"length") has no budget: null expected'),
    ({"max_seconds": None}, "max_seconds", 'null, where a run that ended_by "answered" has its budget: a number '
                                           "expected"),
    ({"ended_by": "budget", "precision_pct": None}, "precision_pct", 'null, where a run that ended_by "budget" has '
                                                                     "its precision: a number expected"),
]


def readers():
    """Each reader of a file that says how its run ended: its name, a file
    it reads, the object that holds the three fields, where that is in the
    file, the format before them, and the reader."""
    return [("popcount_epochs --json", run_document(), stated, "context.popcount_epochs", 4,
             lambda data: epochs_run.read_run(io.BytesIO(data).read, "run.json")),
            ("run-spread", run_document(), stated, "context.popcount_epochs", 4,
             lambda data: run_files.read_run(data, "run.json")),
            ("--versus", versus_document(), lambda d: d, "", 3, lambda data: versus.read_versus(data, "run.json"))]


class Ending(unittest.TestCase):
    def test_each_wrong_form_of_how_a_run_ended_is_refused_by_every_reader_naming_the_file_and_field(self):
        for reader, document, holder, where, _, read_data in readers():
            for change, field, message in WRONG_ENDINGS:
                with self.subTest(reader=reader, change=change):
                    edited = copy.deepcopy(document)
                    holder(edited).update(ANSWERED)
                    read_data(json.dumps(edited).encode())
                    holder(edited).update(change)
                    for name in [name for name, value in change.items() if value is DROPPED]:
                        del holder(edited)[name]
                    with self.assertRaises(ToolError) as refused:
                        read_data(json.dumps(edited).encode())
                    at = (schema.at(where, field) if field else where) or "the file"
                    self.assertTrue(str(refused.exception).startswith(f"run.json: {at}: {message} (as "),
                                    str(refused.exception))

    def test_the_format_before_is_read_by_every_reader_as_a_run_that_does_not_say_how_it_ended(self):
        for reader, document, holder, where, earlier, read_data in readers():
            with self.subTest(reader=reader):
                edited = copy.deepcopy(document)
                edited["format"] = earlier
                for field in ending.FIELDS:
                    del holder(edited)[field]
                found = read_data(json.dumps(edited).encode())
                if reader != "run-spread":  # which shows no run's facts
                    self.assertEqual([getattr(found, field) for field in ending.FIELDS], [None] * 3)
                holder(edited)["ended_by"] = "length"
                with self.assertRaisesRegex(ToolError, rf"^run.json: {re.escape(schema.at(where, 'ended_by'))}: not "
                                                       "a field this format has"):
                    read_data(json.dumps(edited).encode())


if __name__ == "__main__":
    unittest.main()
