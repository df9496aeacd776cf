"""A run of popcount_epochs as exports (CSV, Markdown, its summary), on the
handmade run of fixtures.run_document."""

import csv
import io
import json
import unittest

from popcount_tools import baseline, ending, epochs_run, run_exports, schema
from .run_fixture import ENDINGS, ended, run_document

UNSTEADY = ("popcnt_a/0x00000011", "call_alone64/0x0000000000000000")


def read(document: dict) -> epochs_run.Run:
    return epochs_run.read_run(io.BytesIO(json.dumps(document).encode()).read, "run.json")


class Exports(unittest.TestCase):
    def test_a_trial_a_row_in_csv_and_markdown(self):
        run = read(run_document(UNSTEADY))
        rows = list(csv.reader(io.StringIO(run_exports.csv_text(run))))
        self.assertEqual(tuple(rows[0]), run_exports.COLUMNS)
        self.assertEqual([f"{row[0]}/{row[1]}" for row in rows[1:]], [f.trial for f in run.figures])
        for row, f in zip(rows[1:], run.figures):
            with self.subTest(trial=f.trial):
                self.assertAlmostEqual(float(row[3]), f.ns, places=6)
                if f.interval is None:
                    self.assertEqual(row[4:], ["", "", "", "true", "the fastest state showed in too few blocks"])
                else:
                    self.assertEqual([float(x) for x in row[4:7]], list(f.interval))
                    self.assertEqual(row[7:], ["false", ""])
                self.assertEqual(row[2], "" if f.routine.startswith("call_alone") else str(f.set_bits))
        markdown = run_exports.markdown_text(run)
        for f in run.figures:
            self.assertIn(f"| {f.routine} | {f.hex} |", markdown)
        self.assertIn("| popcnt_a | 0x00000011 | 2 | 2.004 |  | yes | the fastest state showed in too few blocks |",
                      markdown)
        self.assertIn("**Answer:** popcnt\\_b is cheaper from 8 set bits on (sure)", markdown)

    def test_text_from_the_file_is_only_text_in_markdown(self):
        run = read(run_document(machine="<img src=x> | *x* [a](b)\n# h"))
        first = run_exports.markdown_text(run).splitlines()[0]
        self.assertIn("\\<img src=x\\> \\| \\*x\\* \\[a\\](b)\\\\x0a# h", first)

    def test_the_summary_holds_the_answer_every_figure_and_the_record_an_entry_a_line(self):
        document = run_document(UNSTEADY)
        run = read(document)
        text = run_exports.summary_text(run)
        summary = json.loads(text)
        self.assertIsNone(schema.first_problem(summary, schema.load("run-summary")))
        self.assertEqual(summary["answer"], "popcnt_b is cheaper from 8 set bits on (sure); popcnt64_b is cheaper "
                                            "from 8 set bits on (sure)")
        self.assertEqual(summary["record"], document["context"]["popcount_epochs"]["record"])
        self.assertEqual([(f["routine"], f["value"], f["ns_per_call"]) for f in summary["figures"]],
                         [(f.routine, f.hex, f.ns) for f in run.figures])
        self.assertEqual([r["b_over_a"] for r in summary["b_over_a"]], [r.ratio for r in run.ratios])
        # A line a field, and one an entry of a list: read by eye.
        self.assertEqual(len(text.splitlines()), 2 + len(summary) + 2 + len(run.figures) + len(run.ratios))

    def test_how_the_run_ended_is_in_the_summary_and_markdown_where_the_file_says(self):
        for fields, said in ENDINGS:
            with self.subTest(said=said):
                run = read(ended(run_document(), fields))
                summary = json.loads(run_exports.summary_text(run))
                self.assertIsNone(schema.first_problem(summary, schema.load("run-summary")))
                baseline.of_summary(summary, "summary.json")
                self.assertEqual({field: summary[field] for field in ending.FIELDS if field in summary}, fields or {})
                self.assertTrue(run_exports.markdown_text(run).splitlines()[0].endswith(
                    f"8 blocks; {said}." if said else "8 blocks."))


if __name__ == "__main__":
    unittest.main()
