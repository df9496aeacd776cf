"""The trial table's reader: the package's own table as the report's order
needs it, every damaged table refused with where and why, and the table
found beside the package wherever the tools are copied to."""

import copy
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

from popcount_tools import report, trials
from .fixtures import FIXTURES, GOOD, TOOLS

with open(trials.PATH, "rb") as table_file:
    DOCUMENT = json.load(table_file)


def edited(edit):
    document = copy.deepcopy(DOCUMENT)
    edit(document)
    return json.dumps(document).encode()


def set_path(*path_and_value):
    *path, value = path_and_value

    def edit(document):
        for key in path[:-1]:
            document = document[key]
        document[path[-1]] = value
    return edit


DAMAGED = [
    ("not JSON", b'{"format": 1,\n "widths": [}', "trials.json: line 2: not JSON"),
    ("another format", edited(set_path("format", 2)), 'expected an object of "format": 1 and "widths"'),
    ("a width of 12 bits", edited(set_path("widths", 0, "width", 12)),
     "widths[0].width: expected 8, 16, 32 or 64, found 12"),
    ("the wider width first", edited(lambda d: d["widths"].reverse()),
     "widths[1].width: 32 after 64: expected each width once, the narrowest first"),
    ("a width twice", edited(lambda d: d["widths"].__setitem__(1, d["widths"][0])),
     "widths[1].width: 32 after 32: expected each width once"),
    ("the tree first", edited(lambda d: d["widths"][0]["routines"].reverse()),
     "widths[0].routines: expected a clearing lowest bit routine, a pairwise-sum tree routine, perhaps an "
     "instruction routine, and a call alone routine, in this order"),
    ("an unknown algorithm", edited(set_path("widths", 1, "routines", 1, "algorithm", "lookup table")),
     "widths[1].routines[1].algorithm: expected one of clearing lowest bit, pairwise-sum tree, instruction, call "
     "alone"),
    ("a label that names no C++ function", edited(set_path("widths", 0, "routines", 0, "label", "popcnt-a")),
     "widths[0].routines[0]: expected {\"label\": a C++ name"),
    ("a label twice", edited(set_path("widths", 1, "routines", 0, "label", "popcnt_a")),
     "widths[1].routines[0].label: popcnt_a comes twice, as widths[0].routines[0]'s"),
    ("a label twice within a width", edited(set_path("widths", 0, "routines", 2, "label", "popcnt_b")),
     "widths[0].routines[2].label: popcnt_b comes twice, as widths[0].routines[1]'s"),
    ("a label that is a word of C++'s own", edited(set_path("widths", 0, "routines", 1, "label", "delete")),
     "widths[0].routines[1].label: delete is a word of C++'s own, no function's name"),
    ("a value short of its digits", edited(set_path("widths", 0, "values", 3, "0x11")),
     "widths[0].values[3]: expected 0x and 8 lower-case hex digits, found '0x11'"),
    ("a value in capitals", edited(set_path("widths", 1, "values", 7, "0xFFFFFFFFFFFFFFFF")),
     "widths[1].values[7]: expected 0x and 16 lower-case hex digits"),
    ("a value twice", edited(set_path("widths", 0, "values", 2, "0x00000001")),
     "widths[0].values[2]: 0x00000001 comes twice, as values[1]"),
    ("set bits out of order", edited(set_path("widths", 0, "values", 5, "0x00000003")),
     "widths[0].values[5]: 0x00000003 has fewer set bits than the value before it"),
    ("no values", edited(set_path("widths", 0, "values", [])), "widths[0].values: expected a list of values"),
    ("no routines", edited(set_path("widths", 0, "routines", [])),
     "widths[0].routines: expected a clearing lowest bit routine"),
    ("no widths", edited(set_path("widths", [])), "trials.json: widths: expected a list of widths"),
    ("far too long", b" " * (trials.LARGEST + 1), "more than a trial table's"),
]


class Reading(unittest.TestCase):
    def test_the_package_s_table_is_the_report_s_order(self):
        self.assertEqual([w.width for w in trials.TABLE], [32, 64])
        for width in trials.TABLE:
            clearing, tree = width.counting
            self.assertEqual((clearing.algorithm, tree.algorithm, width.call_alone.algorithm),
                             (trials.CLEARING, trials.TREE, trials.CALL_ALONE))
            self.assertEqual(len(width.values), 8)
            self.assertTrue(all(value < 2 ** width.width for value in width.values))
            self.assertEqual([r.algorithm for r in width.timed], [trials.CLEARING, trials.TREE, trials.INSTRUCTION])
        # The report's trials are the pairs; popcount_epochs times the
        # instruction on each value beside them.
        self.assertEqual(len(trials.TRIALS), 32)
        self.assertEqual(len(trials.TIMED_TRIALS), 48)
        self.assertEqual([t.name for t in trials.TIMED_TRIALS[:3]],
                         ["popcnt_a/0x00000000", "popcnt_b/0x00000000", "popcnt_c/0x00000000"])

    def test_a_table_may_have_no_instruction_but_never_it_out_of_its_place(self):
        def without(d):
            for width in d["widths"]:
                del width["routines"][2]
        self.assertEqual([len(w.timed) for w in trials.read(edited(without), "trials.json")], [2, 2])
        with self.assertRaises(trials.TableError):
            trials.read(edited(lambda d: d["widths"][0]["routines"].insert(0, d["widths"][0]["routines"].pop(2))),
                        "trials.json")

    def test_refuses_every_damaged_table_saying_where_and_why(self):
        for case, data, message in DAMAGED:
            with self.subTest(case=case):
                with self.assertRaises(trials.TableError) as raised:
                    trials.read(data, "trials.json")
                self.assertIn(message, str(raised.exception))


class Installed(unittest.TestCase):
    def test_the_tools_find_the_table_beside_their_package_and_a_damaged_one_stops_them_cleanly(self):
        with tempfile.TemporaryDirectory() as prefix:
            tools = os.path.join(prefix, "share", "tools")
            shutil.copytree(TOOLS, tools, ignore=shutil.ignore_patterns("__pycache__"))
            command = [sys.executable, os.path.join(tools, "summarize-runs"), os.path.join(FIXTURES, "report.txt")]
            done = subprocess.run(command, capture_output=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(os.path.join(tools, "popcount_tools", "trials.json"), "w") as table:
                table.write('{"format": 1, "widths": []}')
            done = subprocess.run(command, capture_output=True)
            self.assertEqual(done.returncode, 1)
            self.assertIn(b"trials.json: widths: expected a list of widths", done.stderr)
            self.assertNotIn(b"Traceback", done.stderr)


def reports_of(document: dict, runs: int) -> list:
    """Reports of a table as the program would print them: each bit-clearing
    routine 1 ns per call and 0.5 ns per set bit, each tree 2.6 ns, every
    run within +-0.5 % of that by a fixed seed."""
    rng = random.Random(29)
    made = []
    for _ in range(runs):
        lines = [GOOD.split(b"\n")[0]]
        for width in document["widths"]:
            lines += [b"", report.HEADERS[width["width"]]]
            for text in width["values"]:
                value = int(text, 16)
                bits = trials.set_bits_of(value)
                for routine in width["routines"][:2]:
                    ns = 1 + 0.5 * bits if routine["algorithm"] == trials.CLEARING else 2.6
                    seconds = ns * report.CALLS / 1e9 * (1 + rng.uniform(-0.005, 0.005))
                    lines.append(f"{routine['label']}:{value:0{width['width']}b}:{bits:2d}:{seconds:7.4f} sec".encode())
        made.append(b"\n".join(lines + [b"a=0", b""]))
    return made


class AnotherTable(unittest.TestCase):
    def test_a_value_added_to_the_table_is_all_the_tools_need(self):
        # 0x00000007 is the first of the 32-bit table with 3 set bits.
        document = copy.deepcopy(DOCUMENT)
        values = document["widths"][0]["values"]
        values.insert(next(k for k, v in enumerate(values) if trials.set_bits_of(int(v, 16)) > 3), "0x00000007")
        with tempfile.TemporaryDirectory() as prefix:
            tools = os.path.join(prefix, "tools")
            shutil.copytree(TOOLS, tools, ignore=shutil.ignore_patterns("__pycache__"))
            with open(os.path.join(tools, "popcount_tools", "trials.json"), "w") as table:
                json.dump(document, table)
            paths = []
            for k, data in enumerate(reports_of(document, 6), start=1):
                paths.append(os.path.join(prefix, f"run-{k}.txt"))
                with open(paths[-1], "wb") as file:
                    file.write(data)

            def tool(name, *arguments):
                done = subprocess.run([sys.executable, os.path.join(tools, name), *arguments], capture_output=True)
                self.assertEqual((done.returncode, done.stderr), (0, b""), name)
                return done.stdout.decode()

            summary = tool("summarize-runs", *paths)
            self.assertRegex(summary, r"\npopcnt_a +0x00000007 +3 +6 ")
            self.assertIn("32-bit: popcnt_b is cheaper from 4 set bits on (6 of 6 runs agree)", summary)
            self.assertIn("crossover 32 4\ncrossover 64 4\n", tool("summarize-runs", "--table", *paths))
            spread = tool("run-spread", *paths[:3])
            self.assertRegex(spread, r"\npopcnt_b/0x00000007 +3 ")
            self.assertIn("  32-bit: 4 4 4\n  64-bit: 4 4 4\n", spread)
            comparison = tool("compare-runs", "--a", *paths[:3], "--b", *paths[3:])
            self.assertIn("A 32-bit from 4, 64-bit from 4; B 32-bit from 4, 64-bit from 4", comparison)
            if shutil.which("gnuplot"):
                tool("plot-report", "-o", os.path.join(prefix, "chart.svg"), *paths)
                tool("compare-runs", "-o", os.path.join(prefix, "comparison.svg"), "--a", *paths[:3], "--b",
                     *paths[3:])


if __name__ == "__main__":
    unittest.main()
