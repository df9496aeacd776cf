"""summarize-runs as a user runs it, on the handmade runs of
tests/fixtures/runs whose figures tests/fixtures/runs/summary.expected
holds, worked out by hand (see test_stats), and on damaged copies of them."""

import json
import os
import unittest

from .fixtures import RUNS, Folder, crlf, edit, swap, tool

THREE = [os.path.join(RUNS, f"run-{k}.txt") for k in (1, 2, 3)]


def expected(name: str) -> bytes:
    with open(os.path.join(RUNS, name), "rb") as file:
        return file.read()


class Summaries(Folder):
    def test_the_text_the_json_and_the_table(self):
        self.assertEqual(tool("summarize-runs", *THREE), (0, expected("summary.expected"), b""))
        status, out, _ = tool("summarize-runs", "--json", *THREE)
        self.assertEqual((status, out), (0, expected("summary.json.expected")))
        json.loads(out)
        status, out, _ = tool("summarize-runs", "--table", *THREE)
        lines = out.decode().splitlines()
        self.assertEqual(lines[1], "# trial WIDTH ROUTINE VALUE SET_BITS MEDIAN_NS MIN_NS MAX_NS  (ns per call)")
        self.assertEqual(lines[4], "trial 32 popcnt_a 0x00000000 0 2.000000 1.960938 2.199219")
        self.assertIn("fit 64 popcnt64_a 1.000000 0.250000", lines)
        self.assertIn("crossover 64 16", lines)

    def test_the_median_s_interval_as_the_runs_give_it_and_none_from_one_run(self):
        cases = [(1, "interval: none, from one run"),
                 (2, "interval: the median's 50.0 % interval, from the fastest to the slowest run (under 95 %: "
                     "fewer than 6 runs)")]
        for count, words in cases:
            with self.subTest(runs=count):
                status, out, err = tool("summarize-runs", *THREE[:count])
                self.assertEqual(status, 0, err)
                lines = out.decode().splitlines()
                self.assertEqual(lines[1], words)
                trial = next(line for line in lines if line.startswith("popcnt_a "))
                self.assertEqual(trial.split()[9], "-" if count == 1 else "0.5120-0.5630")

    def test_the_median_report_of_three_and_of_four_runs_and_its_line_ends(self):
        for runs in (THREE, THREE + [os.path.join(RUNS, "run-4.txt")]):
            with self.subTest(runs=len(runs)):
                self.assertEqual(tool("summarize-runs", "--median-report", self.path("median.txt"), *runs)[0], 0)
                self.assertEqual(self.read("median.txt"), expected("median.expected"))
        windows = [self.write(f"crlf-{k}.txt", crlf(expected(f"run-{k}.txt"))) for k in (1, 2, 3)]
        self.assertEqual(tool("summarize-runs", "--median-report", self.path("median-crlf.txt"), *windows)[0], 0)
        self.assertEqual(self.read("median-crlf.txt"), crlf(expected("median.expected")))


# A damaged third run after two good ones, or alone: how it is made from
# run 3, and what the message says.
IN_A_SET = [
    ("truncated", lambda d: b"\n".join(d.split(b"\n")[:30]) + b"\n",
     "run-3.txt: line 31: the report stops here, short of its 38 lines"),
    ("empty", lambda d: b"", "run-3.txt: line 1: the report stops here"),
    ("not-a-report", lambda d: b"popcount notes\n", "run-3.txt: line 1: not a popcount_bench report"),
    ("other-value", lambda d: edit(d, 25, b":0000", b":1000"),
     "run-3.txt: line 25: expected the trial on 0x0000000000000001, the program's value 2 of its 64-bit table, "
     "found one on 0x8000000000000001"),
    ("other-count", lambda d: edit(d, 38, b"a=0", b"a=1"),
     "run-3.txt: line 38: differs from run-1.txt in more than the seconds"),
    ("wrong-count", lambda d: edit(d, 13, b": 4:", b": 5:"),
     "run-3.txt: line 13: the count 5 is not the number of ones in the bits, 4"),
    ("swapped", lambda d: swap(d, 4, 6),
     "run-3.txt: line 4: expected the trial on 0x00000000, the program's value 1 of its 32-bit table, found one on "
     "0x00000001"),
    ("crlf", crlf, "run-3.txt: line 1: its lines end in CR LF, those of run-1.txt in LF"),
    ("mixed-line-ends", lambda d: edit(d, 5, b" sec", b" sec\r"),
     "run-3.txt: line 5: this line ends in CR LF, the report's first line in LF"),
]
ALONE = [
    ("wrong-count", lambda d: edit(d, 30, b": 8:", b": 9:"),
     "line 30: the count 9 is not the number of ones in the bits, 8"),
    ("flipped-bit", lambda d: edit(d, 13, b"popcnt_b:0", b"popcnt_b:1"),
     "line 13: expected the trial on 0x00001111, the program's value 5 of its 32-bit table, found one on 0x80001111"),
    ("swapped", lambda d: swap(d, 22, 24),
     "line 22: expected the trial on 0x0000000000000000, the program's value 1 of its 64-bit table, found one on "
     "0x0000000000000001"),
    ("mixed-line-ends", lambda d: edit(d, 1, b"\xab", b"\xab\r"),
     "line 2: this line ends in LF, the report's first line in CR LF"),
]


class Refusals(Folder):
    def test_a_damaged_run_in_a_set_is_refused_and_nothing_is_written(self):
        for name, damage, message in IN_A_SET:
            with self.subTest(name):
                folder = self.path(name)
                os.mkdir(folder)
                for k in (1, 2):
                    self.write(f"{name}/run-{k}.txt", expected(f"run-{k}.txt"))
                self.write(f"{name}/run-3.txt", damage(expected("run-3.txt")))
                status, _, err = tool("summarize-runs", "--median-report", "median.txt", "run-1.txt", "run-2.txt",
                                      "run-3.txt", cwd=folder)
                self.assertEqual(status, 1)
                self.assertIn(f"summarize-runs: {message}".encode(), err)
                self.assertEqual(sorted(os.listdir(folder)), ["run-1.txt", "run-2.txt", "run-3.txt"])

    def test_a_damaged_report_alone_is_refused(self):
        for name, damage, message in ALONE:
            with self.subTest(name):
                path = self.write(f"alone-{name}.txt", damage(expected("run-3.txt")))
                status, _, err = tool("summarize-runs", path)
                self.assertEqual(status, 1)
                self.assertIn(f"{path}: {message}".encode(), err)


if __name__ == "__main__":
    unittest.main()
