"""Configuring the build refuses every trial table the tools refuse, with
their message, which names the entry at fault, and writes no header from it:
the project configured anew beside its sources, the same but for the table.

usage: python3 check_table_refused.py SOURCE_DIR CMAKE [CMAKE_OPTION...]
"""

import copy
import json
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1) if __name__ == "__main__" else os.environ.get("POPCOUNT_SOURCE", ""))
CMAKE = [os.environ.get("POPCOUNT_CMAKE", "cmake")]
if __name__ == "__main__":
    CMAKE, sys.argv[1:] = sys.argv[1:], []
sys.path.insert(0, os.path.join(SOURCE, "tools"))
from popcount_tools import trials  # noqa: E402

TABLE = os.path.join("tools", "popcount_tools", "trials.json")
with open(os.path.join(SOURCE, TABLE), "rb") as table_file:
    DOCUMENT = json.load(table_file)


def widths(edit):
    def edited(document):
        edit(document["widths"])
        return document
    return edited


# Each as the build took it before it checked its table with the tools'
# reader: built and timed wrong, or failing later in the compiler or in CMake.
REFUSED = [
    ("the 32-bit values reversed", widths(lambda w: w[0]["values"].reverse()), "widths[0].values[1]: "),
    ("a value twice", widths(lambda w: w[0]["values"].__setitem__(2, w[0]["values"][1])), "widths[0].values[2]: "),
    ("a label twice", widths(lambda w: w[1]["routines"][0].__setitem__("label", "popcnt_a")),
     "widths[1].routines[0].label: "),
    ("an unknown algorithm", widths(lambda w: w[0]["routines"][1].__setitem__("algorithm", "lookup table")),
     "widths[0].routines[1].algorithm: "),
    ("a label that is a word of C++'s own", widths(lambda w: w[0]["routines"][0].__setitem__("label", "delete")),
     "widths[0].routines[0].label: "),
    ("no values", widths(lambda w: w[0].__setitem__("values", [])), "widths[0].values: "),
    ("no routines", widths(lambda w: w[1].__setitem__("routines", [])), "widths[1].routines: "),
    ("no widths", widths(lambda w: w.clear()), "widths: "),
]


def beside_the_sources(folder: str, table: bytes) -> str:
    """The project's sources seen through links, but for the table, a file
    of its own holding table."""
    made = os.path.join(folder, "source")
    for part in ("", "tools", os.path.join("tools", "popcount_tools")):
        os.mkdir(os.path.join(made, part))
        for name in os.listdir(os.path.join(SOURCE, part)):
            path = os.path.join(part, name)
            if name not in ("build", ".git", "__pycache__") and path not in ("tools", TABLE) \
                    and path != os.path.join("tools", "popcount_tools"):
                os.symlink(os.path.join(SOURCE, path), os.path.join(made, path))
    with open(os.path.join(made, TABLE), "wb") as file:
        file.write(table)
    return made


class Configure(unittest.TestCase):
    def test_refuses_every_table_the_tools_refuse_with_their_message(self):
        for case, edit, where in REFUSED:
            with self.subTest(case=case), tempfile.TemporaryDirectory() as folder:
                table = json.dumps(edit(copy.deepcopy(DOCUMENT))).encode()
                source = beside_the_sources(folder, table)
                with self.assertRaises(trials.TableError) as raised:
                    trials.read(table, os.path.join(source, TABLE))
                build = os.path.join(folder, "build")
                done = subprocess.run([*CMAKE, "-S", source, "-B", build], stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=300)
                err = done.stderr.decode()
                self.assertNotEqual(done.returncode, 0, err)
                self.assertIn(where, str(raised.exception))
                # CMake folds a long message at its spaces.
                self.assertIn(" ".join(str(raised.exception).split()), " ".join(err.split()))
                self.assertFalse(os.path.exists(os.path.join(build, "generated", "trial_table.h")))


if __name__ == "__main__":
    unittest.main()
