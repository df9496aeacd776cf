"""A folder given where a tool reads reports, by every tool alike: its
run-K.txt in the order of K, or where it has none its estimate-K.txt; a
folder of both, or of neither, refused with the same words."""

import os
import unittest

from .fixtures import Folder, noisy_runs, tool, write_runs

# Each tool as it reads a set of reports: its arguments before them, and
# the lines its output starts with that name them as given.
READERS = [("summarize-runs", [], 0), ("run-spread", [], 0), ("plot-report", ["-o", "chart.svg"], 0),
           ("compare-runs", ["--a", "b", "--b"], 2)]


class Folders(Folder):
    def setUp(self):
        super().setUp()
        reports = noisy_runs(3, 1)
        # Numbered 1, 2 and 10: in the order of K, not of the names.
        self.runs = [os.path.relpath(path, self.dir) for path in write_runs(self.path("runs"), reports, [1, 2, 10])]
        self.derived = []
        for path in write_runs(self.path("derived"), reports, [1, 2, 10]):
            self.derived.append(os.path.join("derived", os.path.basename(path).replace("run-", "estimate-")))
            os.rename(path, self.path(self.derived[-1]))
        write_runs(self.path("b"), noisy_runs(3, 2))

    def test_a_folder_reads_as_its_runs_in_their_order(self):
        for name, before, naming in READERS:
            for folder, paths in (("runs", self.runs), ("derived", self.derived)):
                with self.subTest(tool=name, folder=folder):
                    given = tool(name, *before, *paths, cwd=self.dir)
                    self.assertEqual(given[0], 0, given[2])
                    chart = self.read("chart.svg") if name == "plot-report" else b""
                    found = tool(name, *before, folder, cwd=self.dir)
                    self.assertEqual((found[0], found[1].splitlines()[naming:]),
                                     (0, given[1].splitlines()[naming:]), found[2])
                    if name == "plot-report":
                        self.assertEqual(self.read("chart.svg"), chart)

    def test_a_folder_of_both_kinds_or_of_neither_is_refused_alike(self):
        write_runs(self.path("both"), noisy_runs(1, 3))
        write_runs(self.path("both"), noisy_runs(1, 4), [2])
        os.rename(self.path("both", "run-2.txt"), self.path("both", "estimate-2.txt"))
        os.mkdir(self.path("empty"))
        self.write("empty/notes.txt", b"no runs\n")
        cases = [("both", "both: holds both runs (run-K.txt) and derived reports (estimate-K.txt): give the reports "
                          "of one kind"),
                 ("empty", "empty: no runs (run-K.txt) or derived reports (estimate-K.txt) in the folder")]
        for name, before, _ in READERS + [("compare-runs", ["b"], 0)]:
            for folder, message in cases:
                with self.subTest(tool=name, folder=folder, before=before):
                    status, out, err = tool(name, *before, folder, cwd=self.dir)
                    self.assertEqual((status, out), (1, b""), err)
                    self.assertIn(f"{name}: ".encode(), err)
                    self.assertIn(message.encode(), err)


if __name__ == "__main__":
    unittest.main()
