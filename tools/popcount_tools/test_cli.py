"""A file the tools write is whole under its name, or not there at all."""

import os
import stat
import tempfile
import unittest
from unittest import mock

from . import cli


class WriteWhole(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.folder.name, "median.txt")

    def tearDown(self):
        self.folder.cleanup()

    def test_replaces_the_file_with_the_usual_mode(self):
        with open(self.path, "w") as file:
            file.write("old")
        umask = os.umask(0o027)
        try:
            cli.write_whole(self.path, b"new\n")
        finally:
            os.umask(umask)
        with open(self.path, "rb") as file:
            self.assertEqual(file.read(), b"new\n")
        if os.name == "posix":
            self.assertEqual(stat.S_IMODE(os.stat(self.path).st_mode), 0o640)
        self.assertEqual(os.listdir(self.folder.name), ["median.txt"])

    def test_a_failed_write_leaves_the_old_file_and_no_other(self):
        with open(self.path, "w") as file:
            file.write("old")
        with mock.patch.object(cli.os, "replace", side_effect=OSError(28, "No space left on device")):
            with self.assertRaises(OSError):
                cli.write_whole(self.path, b"new\n")
        with open(self.path) as file:
            self.assertEqual(file.read(), "old")
        self.assertEqual(os.listdir(self.folder.name), ["median.txt"])


if __name__ == "__main__":
    unittest.main()
