"""Where a tool writes: a new or regular file whole or not at all, a link's
target (the link kept), anything else straight through, "-" standard
output."""

import io
import os
import stat
import threading
import unittest
from unittest import mock

from . import outputs
from .errors import ToolError
from .fixtures import Folder


class Writing(Folder):
    def test_replaces_a_regular_file_with_the_usual_mode(self):
        with open(self.path("median.txt"), "w") as file:
            file.write("old")
        umask = os.umask(0o027)
        try:
            outputs.write_output(self.path("median.txt"), b"new\n")
        finally:
            os.umask(umask)
        self.assertEqual(self.read("median.txt"), b"new\n")
        if os.name == "posix":
            self.assertEqual(stat.S_IMODE(os.stat(self.path("median.txt")).st_mode), 0o640)
        self.assertEqual(os.listdir(self.dir), ["median.txt"])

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

    def test_refuses_a_folder_and_a_folder_that_is_not_there(self):
        os.mkdir(self.path("runs"))
        with self.assertRaisesRegex(ToolError, "runs: is a folder, not a file"):
            outputs.write_output(self.path("runs"), b"x")
        with self.assertRaisesRegex(ToolError, "missing/median.txt: cannot write: No such file or directory"):
            outputs.write_output(self.path("missing/median.txt"), b"x")

    def test_dash_is_standard_output(self):
        out = io.BytesIO()
        with mock.patch.object(outputs.sys, "stdout", mock.Mock(buffer=out)):
            outputs.write_output("-", b"report\n")
        self.assertEqual(out.getvalue(), b"report\n")
        self.assertEqual(os.listdir(self.dir), [])

    @unittest.skipUnless(hasattr(os, "symlink") and os.name == "posix", "no symbolic links here")
    def test_a_link_keeps_its_place_and_its_target_is_written_whole(self):
        os.symlink("target.png", self.path("next.png"))
        os.symlink("next.png", self.path("link.png"))
        outputs.write_output(self.path("link.png"), b"image")
        self.assertTrue(os.path.islink(self.path("link.png")) and os.path.islink(self.path("next.png")))
        self.assertEqual(self.read("target.png"), b"image")
        self.assertEqual(sorted(os.listdir(self.dir)), ["link.png", "next.png", "target.png"])

    @unittest.skipUnless(hasattr(os, "mkfifo"), "no FIFOs here")
    def test_a_fifo_is_written_straight_through(self):
        os.mkfifo(self.path("fifo"))
        received = []

        def read():
            with open(self.path("fifo"), "rb") as fifo:
                received.append(fifo.read())

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        outputs.write_output(self.path("fifo"), b"report\n")
        reader.join(timeout=10)
        self.assertEqual(received, [b"report\n"])
        self.assertTrue(stat.S_ISFIFO(os.stat(self.path("fifo")).st_mode))

    @unittest.skipUnless(os.name == "posix" and hasattr(os, "geteuid") and os.geteuid() == 0 and
                         os.path.exists("/dev/full"), "making a device takes root")
    def test_a_device_is_written_straight_through_and_stays_a_device(self):
        # A device of the test's own, never /dev's: were it replaced, no
        # harm would be done.
        os.mknod(self.path("full"), stat.S_IFCHR | 0o666, os.stat("/dev/full").st_rdev)
        with self.assertRaisesRegex(ToolError, "full: cannot write: No space left on device"):
            outputs.write_output(self.path("full"), b"report\n")
        self.assertTrue(stat.S_ISCHR(os.stat(self.path("full")).st_mode))
        os.mknod(self.path("null"), stat.S_IFCHR | 0o666, os.stat("/dev/null").st_rdev)
        outputs.write_output(self.path("null"), b"report\n")
        self.assertTrue(stat.S_ISCHR(os.stat(self.path("null")).st_mode))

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
