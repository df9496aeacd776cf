"""Where a tool writes, as popcount_epochs does: the shared table of cases
(output_cases) through summarize-runs --median-report, and what only a
test inside the process can do (a failure at the last step, a stop half
way, a descriptor of its own)."""

import glob
import io
import os
import sys
import unittest
from unittest import mock

from popcount_tools import outputs
from . import output_cases
from popcount_tools.errors import ToolError
from .fixtures import RUNS, TOOLS, Folder

SUMMARIZE = output_cases.Writer(
    "summarize-runs",
    lambda path: [sys.executable, os.path.join(TOOLS, "summarize-runs"), "--median-report", path,
                  *sorted(glob.glob(os.path.join(RUNS, "run-*.txt")))],
    output_cases.whole_report)


class SharedCases(unittest.TestCase):
    def test_every_case_of_the_table(self):
        output_cases.check_writer(self, SUMMARIZE, output_cases.CASES + output_cases.FOLDER_LINK_CASES)

    def test_writers_at_once_leave_one_whole_file(self):
        output_cases.check_at_once(self, SUMMARIZE)

    @unittest.skipUnless(os.path.exists("/dev/stdout"), "no /dev/stdout here")
    def test_standard_output_by_another_name_into_a_closed_pipe_ends_as_dash_does(self):
        output_cases.check_closed_pipe(self, SUMMARIZE, output_cases.STDOUT_SPELLINGS)


class Writing(Folder):
    def test_a_failed_write_leaves_the_old_file_and_no_other_and_says_where(self):
        with open(self.path("median.txt"), "w") as file:
            file.write("old")
        with mock.patch.object(outputs.os, "replace", side_effect=OSError(28, "No space left on device")):
            with self.assertRaisesRegex(ToolError, r"median.txt: cannot write: No space left on device$"):
                outputs.write_output(self.path("median.txt"), b"new\n")
        self.assertEqual(self.read("median.txt"), b"old")
        self.assertEqual(os.listdir(self.dir), ["median.txt"])

    def test_a_stop_half_way_leaves_no_partial_file(self):
        with mock.patch.object(outputs.os, "replace", side_effect=KeyboardInterrupt):
            with self.assertRaises(KeyboardInterrupt):
                outputs.write_output(self.path("median.txt"), b"new\n")
        self.assertEqual(os.listdir(self.dir), [])

    @unittest.skipUnless(hasattr(os, "mkfifo"), "no FIFOs here")
    def test_a_link_put_in_a_fifo_s_place_once_it_was_looked_at_is_not_followed(self):
        os.mkfifo(self.path("out"))
        self.write("precious", b"old\n")

        def swap(found):
            os.remove(self.path("out"))
            os.symlink("precious", self.path("out"))
            return None
        with mock.patch.object(outputs, "own_descriptor", side_effect=swap):
            with self.assertRaisesRegex(ToolError, r"out: cannot write: Too many levels of symbolic links$"):
                outputs.write_output(self.path("out"), b"new\n")
        self.assertEqual(self.read("precious"), b"old\n")

    @unittest.skipIf(output_cases.available("root"), "changing a link's owner takes root")
    def test_no_folder_is_made_through_a_link_another_user_planted(self):
        path = self.path(output_cases.planted_folder_link(output_cases.OTHER_USER, 0)(self.dir), "runs")
        with self.assertRaisesRegex(OSError, outputs.PLANTED):
            outputs.make_folder(path)
        self.assertEqual(os.listdir(self.path("victim")), [])

    def test_dash_is_standard_output(self):
        out = io.BytesIO()
        with mock.patch.object(outputs.sys, "stdout", mock.Mock(buffer=out)):
            outputs.write_output("-", b"report\n")
        self.assertEqual(out.getvalue(), b"report\n")
        self.assertEqual(os.listdir(self.dir), [])

    @unittest.skipUnless(os.path.isdir("/proc/self/fd"), "no /proc/self/fd here")
    def test_a_link_to_a_file_descriptor_is_written_through_it(self):
        with open(self.path("redirected"), "wb") as file:
            os.symlink(f"/proc/self/fd/{file.fileno()}", self.path("stdout"))
            file.write(b"before\n")
            file.flush()
            outputs.write_output(self.path("stdout"), b"through\n")
            file.write(b"after\n")
        # At the descriptor's own place: neither what came before nor what
        # comes after is written over.
        self.assertEqual(self.read("redirected"), b"before\nthrough\nafter\n")
        self.assertTrue(os.path.islink(self.path("stdout")))


if __name__ == "__main__":
    unittest.main()
