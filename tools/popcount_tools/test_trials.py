"""The trial table's reader: the package's own table as the report's order
needs it, every damaged table refused with where and why, and the table
found beside the package wherever the tools are copied to."""

import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from . import trials
from .fixtures import FIXTURES, TOOLS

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
    ("the wider width first", edited(lambda d: d["widths"].reverse()), "expected each width once, the narrowest first"),
    ("the tree first", edited(lambda d: d["widths"][0]["routines"].reverse()),
     "widths[0].routines: expected a clearing lowest bit routine, a pairwise-sum tree routine and a call alone"),
    ("an unknown algorithm", edited(set_path("widths", 1, "routines", 1, "algorithm", "lookup table")),
     "widths[1].routines[1].algorithm: expected one of clearing lowest bit, pairwise-sum tree, call alone"),
    ("a label that names no C++ function", edited(set_path("widths", 0, "routines", 0, "label", "popcnt-a")),
     "widths[0].routines[0]: expected {\"label\": a C++ name"),
    ("a label twice", edited(set_path("widths", 1, "routines", 0, "label", "popcnt_a")),
     "a routine's label comes twice"),
    ("a value short of its digits", edited(set_path("widths", 0, "values", 3, "0x11")),
     "widths[0].values[3]: expected 0x and 8 lower-case hex digits, found '0x11'"),
    ("a value in capitals", edited(set_path("widths", 1, "values", 7, "0xFFFFFFFFFFFFFFFF")),
     "widths[1].values[7]: expected 0x and 16 lower-case hex digits"),
    ("a value twice", edited(set_path("widths", 0, "values", 2, "0x00000001")),
     "widths[0].values: a value comes twice"),
    ("set bits out of order", edited(set_path("widths", 0, "values", 5, "0x00000003")),
     "widths[0].values[5]: 0x00000003 has fewer set bits than the value before it"),
    ("no values", edited(set_path("widths", 0, "values", [])), "widths[0].values: expected a list of values"),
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


if __name__ == "__main__":
    unittest.main()
