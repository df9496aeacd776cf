"""What a tool refuses to read, and why."""

import os
import unittest

from . import inputs, report
from .errors import ToolError
from .fixtures import Folder


class Reading(Folder):
    def test_says_why_a_path_cannot_be_read(self):
        os.mkdir(self.path("runs"))
        cases = [(self.path("missing.txt"), "missing.txt: no such file"),
                 (self.path("runs"), "runs: is a folder, not a report")]
        for path, message in cases:
            with self.subTest(path=path), self.assertRaisesRegex(ToolError, message):
                list(inputs.read_inputs([path], report.bound))

    @unittest.skipIf(os.name != "posix" or os.geteuid() == 0, "root reads every file")
    def test_says_so_of_a_file_without_permission(self):
        with open(self.path("run-1.txt"), "w"):
            pass
        os.chmod(self.path("run-1.txt"), 0)
        with self.assertRaisesRegex(ToolError, "run-1.txt: cannot read: permission denied"):
            list(inputs.read_inputs([self.path("run-1.txt")], report.bound))

    def test_refuses_the_same_file_twice(self):
        with open(self.path("run-1.txt"), "w"):
            pass
        with self.assertRaisesRegex(ToolError, "named twice"):
            list(inputs.read_inputs([self.path("run-1.txt"), os.path.join(self.dir, ".", "run-1.txt")], report.bound))


if __name__ == "__main__":
    unittest.main()
