"""What a tool refuses to read, and why: each path's reason, the limit
every input is read to, the same file by another name, and an output that
is one of the inputs."""

import io
import os
import unittest

from popcount_tools import inputs, report, run_files
from popcount_tools.errors import ToolError
from .fixtures import GOOD, Folder

LINKS = hasattr(os, "symlink") and os.name == "posix"


class Reading(Folder):
    def test_says_why_a_path_cannot_be_read(self):
        os.mkdir(self.path("runs"))
        cases = [(self.path("missing.txt"), "missing.txt: no such file$"),
                 (self.path("runs"), "runs: is a folder, not a report$")]
        if LINKS:
            os.symlink("nowhere.txt", self.path("dangling.txt"))
            os.symlink("loop-b", self.path("loop-a"))
            os.symlink("loop-a", self.path("loop-b"))
            cases += [(self.path("dangling.txt"), "dangling.txt: a link to nowhere.txt, which is not there$"),
                      (self.path("loop-a"), "loop-a: a loop of links, which never reaches a file$")]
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

    def test_refuses_the_same_file_twice_by_any_name_and_in_another_set(self) -> None:
        first = self.write("run-1.txt", GOOD)
        names = [os.path.join(self.dir, ".", "run-1.txt")]
        if hasattr(os, "link"):
            os.link(first, self.path("hard.txt"))
            names.append(self.path("hard.txt"))
        for name in names:
            with self.subTest(name=name), self.assertRaisesRegex(ToolError, r"named twice \(as .*run-1.txt too\)"):
                list(inputs.read_inputs([first, name], report.bound))
        seen: inputs.Seen = {}
        list(inputs.read_inputs([first], report.bound, seen=seen))
        with self.assertRaisesRegex(ToolError, "named twice"):
            list(inputs.read_inputs([names[-1]], report.bound, seen=seen))

    def test_reads_no_further_than_its_kind_s_limit(self):
        asked = []

        def endless(count: int) -> bytes:  # as good as endless: ten times a report's limit
            count = min(count, 10 * report.MOST_BYTES - sum(asked))
            asked.append(count)
            return b"p" * count

        for head, most in ((b"{", run_files.JSON_BYTES), (b"popcnt", report.MOST_BYTES), (b"", report.MOST_BYTES)):
            with self.subTest(head=head):
                self.assertEqual(run_files.bound(head + b" " * inputs.HEAD)[0], most)
        with self.assertRaisesRegex(ToolError, r"^endless: larger than any report \(65,536 bytes at most\): not a "
                                               r"report$"):
            inputs.read_bounded(endless, "endless", report.bound)
        self.assertLessEqual(sum(asked), report.MOST_BYTES + 1)
        self.assertEqual(inputs.read_bounded(io.BytesIO(GOOD).read, "report.txt", report.bound), GOOD)

    @unittest.skipUnless(os.path.exists("/dev/zero"), "no /dev/zero here")
    def test_a_device_that_never_ends_is_refused(self):
        with self.assertRaisesRegex(ToolError, "/dev/zero: larger than any report"):
            list(inputs.read_inputs(["/dev/zero"], report.bound))


class Overwriting(Folder):
    def test_an_output_that_is_an_input_is_refused_by_any_name(self) -> None:
        run = self.write("run-1.txt", GOOD)
        seen: inputs.Seen = {}
        list(inputs.read_inputs([run], report.bound, seen=seen))
        names = [run, os.path.join(self.dir, "..", os.path.basename(self.dir), "run-1.txt")]
        if hasattr(os, "link"):
            os.link(run, self.path("hard.txt"))
            names.append(self.path("hard.txt"))
        for name in names:
            with self.subTest(name=name):
                with self.assertRaisesRegex(ToolError, r": is .*run-1.txt, which was read: it would be replaced$"):
                    inputs.refuse_overwrite(name, seen)
        inputs.refuse_overwrite(self.path("new.txt"), seen)
        inputs.refuse_overwrite(self.path("missing", "new.txt"), seen)


if __name__ == "__main__":
    unittest.main()
