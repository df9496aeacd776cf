"""compare-runs as a user runs it: six runs a side within +-0.4 % of the
report's seconds (fixed seeds), B's popcnt_b on 0x55555555 10 % slower, so
that B is slower there and nowhere else; unlike tables and too few runs
refused or given no verdict; Google Benchmark's own compare.py, where
installed, finding the same slower trial; and --run alternating two
stand-ins pair by pair, keeping only complete pairs."""

import json
import os
import re
import shutil
import stat
import subprocess
import unittest
from xml.etree import ElementTree

from popcount_tools import compare_sides, trials
from .fixtures import (GOOD, STANDIN, Folder, edit, epochs_document, json_bytes, noisy_runs, tool, versus_document,
                       versus_interval, write_runs)
from popcount_tools.names import printable
from popcount_tools.report import read_report

POSIX = os.name == "posix"
GOOGLE = os.environ.get("GOOGLE_BENCHMARK_COMPARE", "/usr/share/benchmark/compare.py")


def slower_on_sixteen(routine, value):
    return 1.10 if (routine, value) == ("popcnt_b", 0x55555555) else 1.0


class Comparisons(Folder):
    def setUp(self):
        super().setUp()
        write_runs(self.path("a"), noisy_runs(6, 1))
        write_runs(self.path("b"), noisy_runs(6, 2, slower_on_sixteen))

    def test_b_is_slower_on_the_one_trial_it_is_slower_on(self):
        status, out, err = tool("compare-runs", self.path("a"), self.path("b"))
        self.assertEqual(status, 0, err)
        text = out.decode()
        self.assertRegex(text, r"(?m)^popcnt_b    0x55555555           16 .* 1\.(09|10|11)\d .*  slower$")
        verdicts = [line.rsplit("  ", 1)[1] for line in text.splitlines() if line.startswith("popcnt")]
        self.assertEqual(verdicts.count("slower"), 1)
        self.assertEqual(sum(1 for v in verdicts if v in ("no difference", "within 1 %")), 31)
        self.assertRegex(text, r"(?m)^B is faster on 0 trials, slower on 1, within 1 % on \d+, "
                               r"and no different on \d+\.$")
        self.assertIn("two sets run apart: Mann-Whitney U test (exact)", text)
        swapped = tool("compare-runs", self.path("b"), self.path("a"))[1].decode()
        self.assertRegex(swapped, r"(?m)^B is faster on 1 trial, slower on 0, ")
        named = tool("compare-runs", "--a", *[self.path("a", f"run-{k}.txt") for k in range(1, 7)],
                     "--b", *[self.path("b", f"run-{k}.txt") for k in range(1, 7)])[1].decode()
        self.assertEqual(named.splitlines()[2:], text.splitlines()[2:])

    def test_a_folder_of_derived_reports_compares_as_one_of_runs_and_one_of_both_is_refused(self):
        for side in ("a", "b"):
            for k in range(1, 7):
                self.write(f"derived-{side}/estimate-{k}.txt", self.read(side, f"run-{k}.txt"))
        runs = tool("compare-runs", "--paired", self.path("a"), self.path("b"))
        derived = tool("compare-runs", "--paired", self.path("derived-a"), self.path("derived-b"))
        self.assertEqual(derived[0], 0, derived[2])
        self.assertEqual(derived[1].splitlines()[2:], runs[1].splitlines()[2:])
        self.write("both/run-1.txt", self.read("a", "run-1.txt"))
        self.write("both/estimate-2.txt", self.read("a", "run-2.txt"))
        status, _, err = tool("compare-runs", self.path("both"), self.path("b"))
        self.assertEqual(status, 1)
        self.assertIn(b"both: holds both runs (run-K.txt) and derived reports (estimate-K.txt)", err)

    def test_the_json(self):
        comparison = json.loads(tool("compare-runs", "--json", self.path("a"), self.path("b"))[1])
        slower = [t for t in comparison["trials"] if t["verdict"] == "slower"]
        self.assertEqual([(t["routine"], t["value"]) for t in slower], [("popcnt_b", "0x55555555")])
        interval = slower[0]["ratio_interval"]
        self.assertTrue(interval["low"] < 1.10 < interval["high"] and slower[0]["p_value"] < 0.05)
        self.assertFalse(comparison["paired"])

    def test_unlike_tables_damage_and_too_few_runs(self):
        def set_of(name, damage):
            for k in (1, 2, 3):
                data = self.read("b", f"run-{k}.txt")
                self.write(f"{name}/run-{k}.txt", damage(data, k))
        set_of("other-table", lambda d, k: edit(d, 1, b"64 bit", b"32 bit") if k == 2 else d)
        set_of("unlike-table", lambda d, k: edit(d, 1, b"64 bit", b"32 bit"))
        set_of("damaged", lambda d, k: edit(d, 17, b":16:", b":15:") if k == 3 else d)
        cases = [("other-table", "other-table/run-2.txt: line 1: differs from"),
                 ("unlike-table", "line 1: not the table of A's"),
                 ("damaged", "damaged/run-3.txt: line 17: the count 15 is not the number of ones")]
        for name, message in cases:
            with self.subTest(name):
                status, _, err = tool("compare-runs", self.path("a"), self.path(name))
                self.assertEqual(status, 1)
                self.assertIn(message.encode(), err)
        write_runs(self.path("two-a"), noisy_runs(2, 1))
        write_runs(self.path("two-b"), noisy_runs(2, 2))
        status, out, _ = tool("compare-runs", self.path("two-a"), self.path("two-b"))
        self.assertIn(b"No verdicts: with 2 and 2 runs no p-value can come under 0.05 (the smallest is 0.333);", out)
        self.assertEqual(len(re.findall(rb"  too few runs$", out, re.MULTILINE)), 32)

    def test_pairs_need_each_run_number_once_and_each_option_adds_reports(self):
        write_runs(self.path("c"), noisy_runs(6, 3))
        write_runs(self.path("d"), noisy_runs(1, 4), [1])
        os.rename(self.path("d", "run-1.txt"), self.path("d", "run-01.txt"))
        os.rename(self.path("c", "run-6.txt"), self.path("a", "run-01.txt"))
        a, b, c = ([self.path(side, f"run-{k}.txt") for k in range(1, 6)] for side in "abc")
        cases = [(["--paired", self.path("a"), self.path("b")], r"A's .*/a/run-01?.txt and .*/a/run-0?1.txt are "),
                 (["--paired", "--a", *a, c[0], "--b", *b, self.path("b", "run-6.txt")],
                  r"A's .*/a/run-1.txt and .*/c/run-1.txt are ")]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                status, _, err = tool("compare-runs", *arguments)
                self.assertEqual(status, 1, err)
                self.assertRegex(err.decode(), f"^compare-runs: --paired: {message}both run 1: pairs are run K with "
                                               "run K, one of each\n$")
        status, out, err = tool("compare-runs", "--a", *a[:2], "--b", *b, "--a", *a[2:])
        self.assertEqual(status, 0, err)
        self.assertIn(b"A: 5 reports from", out)

    @unittest.skipUnless(os.path.isfile(GOOGLE), "compare.py is not installed (Debian: libbenchmark-tools)")
    def test_google_benchmarks_compare_py_finds_the_same(self):
        if not POSIX:
            self.skipTest("the stand-in benchmark is a shell script")
        folders = self.runs_of_repeat_runs()
        python = next((p for p in (shutil.which("python3"), "/usr/bin/python3")
                       if p and subprocess.run([p, "-c", "import scipy"], capture_output=True).returncode == 0), None)
        if python is None:
            self.skipTest("no Python with scipy for compare.py")
        done = subprocess.run([python, GOOGLE, "--no-color", "-d", self.path("google.json"), "benchmarks",
                               os.path.join(folders["a"], "benchmark.json"),
                               os.path.join(folders["b"], "benchmark.json")],
                              capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        results = {r["name"]: r for r in json.loads(self.read("google.json")) if r.get("utest")}
        self.assertEqual(len(results), 32)
        slowed = results["popcnt_b/0x55555555"]
        change = sorted(m["time"] for m in slowed["measurements"])[len(slowed["measurements"]) // 2]
        self.assertLess(slowed["utest"]["time_pvalue"], 0.05)
        self.assertTrue(0.09 < change < 0.11, change)

    def runs_of_repeat_runs(self):
        """The two sets as repeat-runs leaves them, run by the stand-in."""
        folders = {}
        for side in ("a", "b"):
            os.makedirs(self.path(f"{side}.state"))
            environment = dict(os.environ, STANDIN_STATE=self.path(f"{side}.state"), STANDIN_RUNS=self.path(side))
            folders[side] = self.path(f"repeat-{side}")
            status, _, err = tool("repeat-runs", "-n", "6", "-d", folders[side], STANDIN, env=environment)
            self.assertEqual(status, 0, err)
        return folders


@unittest.skipUnless(POSIX, "the stand-in benchmark is a shell script")
class RunningPairs(Folder):
    def setUp(self):
        super().setUp()
        write_runs(self.path("a-reports"), noisy_runs(6, 1))
        write_runs(self.path("b-reports"), noisy_runs(6, 2, slower_on_sixteen))
        for side in ("a", "b"):
            bench = self.write(f"bench_{side}", f"#!/usr/bin/env bash\nSTANDIN_NAME={side} STANDIN_RUNS="
                                                f"{self.path(side + '-reports')} exec bash {STANDIN}\n".encode())
            os.chmod(bench, stat.S_IRWXU)

    def pairs(self, name, *arguments, env=None):
        os.makedirs(self.path(f"{name}.state"))
        environment = dict(os.environ, STANDIN_STATE=self.path(f"{name}.state"), **(env or {}))
        return tool("compare-runs", *arguments, "--run", self.path("bench_a"), self.path("bench_b"), "-d",
                    self.path(name), env=environment)

    def test_pairs_alternate_and_the_folders_say_the_same_again(self):
        status, out, err = self.pairs("paired", "-n", "6", "--cpu", "0", "-o", self.path("paired.svg"))
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read("paired.state", "order").split(), b"a b b a a b b a a b b a".split())
        text = out.decode()
        self.assertIn("6 pairs run side by side: Wilcoxon signed-rank test", text)
        self.assertRegex(text, r"(?m)^popcnt_b    0x55555555 .*  slower$")
        self.assertEqual(out, self.read("paired", "comparison.txt"))
        for name in ("a/run-6.txt", "a/context.json", "a/summary.txt", "a/benchmark.json", "b/run-6.txt",
                     "b/median.txt", "comparison.json"):
            self.assertTrue(os.path.getsize(self.path("paired", name)) > 0, name)
        self.assertRegex(err.decode(), r"(?m)^pair 4 of 6, B, trial \d+ of 32, ")
        self.assertEqual([line for line in err.decode().splitlines()
                          if not line.startswith(("pair ", "compare-runs: "))], [])
        again = tool("compare-runs", "--paired", self.path("paired", "a"), self.path("paired", "b"))[1]
        self.assertEqual(again.splitlines()[2:], out.splitlines()[2:])
        # The chart names the programs by what of their paths differs, and
        # where each side ran.
        if shutil.which("gnuplot"):
            svg = self.read("paired.svg").decode()
            self.assertIn("<title>B: bench_b over A: bench_a, per trial", svg)
            texts = re.findall(r"<text>([^<]*)</text>", svg)
            side = next(k for k, text in enumerate(texts) if text.startswith(("A and B: ", "A: ")))
            self.assertTrue(any(text.endswith("; pinned to core 0") for text in texts[side:side + 2]), texts[:6])

    def test_programs_of_unlike_tables_are_refused_after_the_first_pair(self):
        write_runs(self.path("other-reports"), [read_report(edit(GOOD, 1, b"64 bit", b"32 bit"), "other")])
        bench = self.write("bench_other", f"#!/usr/bin/env bash\nSTANDIN_NAME=b STANDIN_RUNS="
                                          f"{self.path('other-reports')} exec bash {STANDIN}\n".encode())
        os.chmod(bench, stat.S_IRWXU)
        os.makedirs(self.path("unlike.state"))
        status, _, err = tool("compare-runs", "--run", self.path("bench_a"), bench, "-n", "10", "-d",
                              self.path("unlike"), env=dict(os.environ, STANDIN_STATE=self.path("unlike.state")))
        self.assertEqual(status, 1)
        self.assertRegex(err.decode(), r"compare-runs: B: pair 1, B: line 1: not the table of A's pair 1, A: .*; "
                                       r"0 complete pairs kept in")
        self.assertEqual(self.read("unlike.state", "order").split(), [b"a", b"b"])

    def test_one_pair_is_said_as_one(self):
        status, _, err = self.pairs("one", "-n", "1")
        self.assertEqual(status, 0, err)
        self.assertIn(f"compare-runs: 1 pair of runs of {self.path('bench_a')} (A) and {self.path('bench_b')} (B) "
                      f"into {self.path('one')}\n".encode(), err)

    def test_a_failing_run_keeps_the_whole_pairs_only(self):
        status, _, err = self.pairs("broken", "-n", "3", env={"STANDIN_FAULT": "fail-2", "STANDIN_FAULT_NAME": "a"})
        self.assertEqual(status, 1)
        self.assertRegex(err.decode(),
                         r"compare-runs: pair 2, A: .*bench_a ended with status 3; 1 complete pair kept in")
        for side in ("a", "b"):
            self.assertEqual(sorted(n for n in os.listdir(self.path("broken", side)) if n.startswith("run-")),
                             ["run-1.txt"])


class Labels(unittest.TestCase):
    def test_the_default_labels_differ_wherever_a_and_b_do(self):
        cases = [(["build/gcc/popcount_bench"], ["build/clang/popcount_bench"], ("gcc", "clang")),
                 (["docs/gcc-clang/a"], ["docs/gcc-clang/b"], ("a", "b")),
                 (["runs"], ["runs/old"], ("runs", "old")),
                 (["gcc/run-1.txt", "gcc/run-2.txt"], ["clang/run-1.txt"], ("gcc", "clang")),
                 (["r/run-1.txt"], ["r/run-2.txt"], ("run-1.txt", "run-2.txt")),
                 (["r/run-1.txt", "r/run-2.txt"], ["r/run-3.txt"], ("A, 2 reports from r", "B, 1 report from r")),
                 (["same"], ["same"], ("same", "same"))]
        for a, b, expected in cases:
            with self.subTest(a=a, b=b):
                self.assertEqual(compare_sides.labels(a, b, None, None), expected)
        self.assertEqual(compare_sides.labels(["x/a"], ["x/b"], "GCC", None), ("GCC", "b"))


# A gnuplot that keeps the commands it was given and, once done, the files
# in its folder, and otherwise is gnuplot.
CAPTURING_GNUPLOT = """#!/bin/sh
tee "$CAPTURE.script" | "$REAL_GNUPLOT" "$@"
status=$?
ls -A >"$CAPTURE.files"
exit $status
"""


@unittest.skipUnless(POSIX and shutil.which("gnuplot"), "needs gnuplot and a shell")
class VersusCharts(Folder):
    """A run of popcount_epochs --versus, drawn from its file: B/A per trial
    as the run gives it; the file read as hostile input."""

    def test_draws_each_trials_ratio_its_interval_and_verdict_and_the_floors(self):
        document = versus_document({"popcnt_a/0x00000000": 1.05, "popcnt_b/0x00000000": None, "call_alone64": 1.004})
        self.write("v.json", json_bytes(document))
        os.mkdir(self.path("bin"))
        # gnuplot as it is, but for its commands and data kept.
        gnuplot = self.write("bin/gnuplot", CAPTURING_GNUPLOT.replace("ls -A", 'cp data "$CAPTURE.data"; ls -A')
                             .encode())
        os.chmod(gnuplot, stat.S_IRWXU)
        environment = dict(os.environ, PATH=self.path("bin") + os.pathsep + os.environ["PATH"],
                           REAL_GNUPLOT=shutil.which("gnuplot"), CAPTURE=self.path("chart"))
        status, out, err = tool("compare-runs", "--versus", self.path("v.json"), "-o", self.path("v.svg"),
                                env=environment)
        self.assertEqual((status, out), (0, b""), err)
        script = self.read("chart.script").decode()
        self.assertIn("popcnt_a, clearing lowest bit: slower", script)
        self.assertIn("popcnt_b, pairwise-sum tree: unsteady", script)
        self.assertIn("call_alone64, the floor: 1.0040", script)
        self.assertIn("B: clang/popcount_epochs over A: release/popcount_epochs, in one run of 16 pairs", script)
        rows = [line.split() for line in self.read("chart.data").decode().splitlines() if line.strip()]
        # The slower trial with its interval, the unsteady one with no bar.
        self.assertIn(["-0.12", "1.05", *(str(round(end, 6)) for end in versus_interval(1.05))], rows)
        self.assertIn(["0.12", "1.0", "1.0", "1.0"], rows)
        self.assertTrue(ElementTree.parse(self.path("v.svg")).getroot().tag.endswith("svg"))

    def test_refuses_a_damaged_file_naming_it_and_where(self):
        document = versus_document()
        cut = json.loads(json.dumps(document))
        cut["trials"][3]["epochs"]["b"].pop()
        swapped = json.loads(json.dumps(document))
        swapped["trials"][0], swapped["trials"][1] = swapped["trials"][1], swapped["trials"][0]
        damaged_ratio = json.loads(json.dumps(document))
        damaged_ratio["trials"][5]["ratio"] = "1.2"
        # Epochs under any run's resolution, every other one: the middle of
        # a block's ratios between two of them.
        tiny = json.loads(json.dumps(document))
        tiny["trials"][0]["epochs"]["b"][::2] = [1e-7] * (len(tiny["trials"][0]["epochs"]["b"]) // 2)

        def changed(field: str, k: int, **values) -> bytes:
            edited = json.loads(json.dumps(document))
            edited[field][k].update(values)
            return json_bytes(edited)
        interval = document["trials"][2]["ratio_interval"]
        cases = [(b"not json", "line 1: not JSON"),
                 (json_bytes(damaged_ratio), "trials[5].ratio: expected a number, found a string"),
                 (json_bytes(cut), "trials[3].epochs.b: 95 epochs, one for each of the run's 96 rounds expected"),
                 (json_bytes(tiny), "trials[0].epochs.b[0]: 1e-07 ns per call, outside the 1e-06 to 1e+09 ns of any "
                  "run"),
                 (json_bytes(swapped), "trials[0]: popcnt_b/0x00000000 where the table has popcnt_a/0x00000000"),
                 (json_bytes({**document, "format": 2}), "format 2, which this tool does not know"),
                 (json_bytes(epochs_document([{trial.name: 2.0 for trial in trials.TRIALS}])),
                  "a JSON file of popcount_epochs --json, not one of popcount_epochs --versus PROGRAM (plot-report, "
                  "summarize-runs or run-spread reads it)"),
                 (changed("trials", 4, ratio=1e300, ratio_interval=None, unsteady="the blocks differ", verdict=None),
                  "trials[4].ratio: 1e+300, outside the 1e-15 to 1e+15 of any ratio"),
                 (changed("floor", 1, ratio=1e-300), "floor[1].ratio: 1e-300, outside the 1e-15 to 1e+15"),
                 (changed("trials", 2, ratio_interval={**interval, "low": 1.5, "high": 0.5}),
                  "trials[2].ratio_interval: 1.5 to 0.5, which does not hold its ratio, 1"),
                 (changed("trials", 2, ratio=2.0), f"trials[2].ratio_interval: {interval['low']:g} to "
                  f"{interval['high']:g}, which does not hold its ratio, 2"),
                 (changed("trials", 2, ratio_interval=None), "trials[2]: an interval, a verdict or a cause of "
                  "unsteadiness without the others"),
                 (changed("trials", 2, verdict="faster"), "trials[2].verdict: 'faster', where B/A 1 with its "
                  f"interval {interval['low']:g} to {interval['high']:g} gives 'no difference'"),
                 (changed("trials", 2, ratio=0.5, ratio_interval={**interval, "low": 0.49, "high": 0.51},
                          verdict="faster"),
                  "trials[2].ratio: 0.5 for popcnt_a/0x00000001, where its epochs give 1.000000"),
                 (json_bytes({**document, "geometric_mean": {**document["geometric_mean"], "all": 1e99}}),
                  "geometric_mean.all: 1e+99, outside the 1e-15 to 1e+15")]
        for data, message in cases:
            with self.subTest(message=message):
                self.write("v.json", data)
                status, out, err = tool("compare-runs", "--versus", self.path("v.json"), "-o", self.path("v.png"))
                self.assertEqual(status, 1)
                self.assertIn(f"compare-runs: {self.path('v.json')}: {message}", err.decode())
                self.assertFalse(os.path.exists(self.path("v.png")))

    def test_takes_one_file_and_a_chart_and_nothing_else(self):
        self.write("v.json", json_bytes(versus_document()))
        write_runs(self.path("a"), noisy_runs(3, 1))
        cases = [([], "--versus draws the run's chart: give -o FILE"),
                 (["-o", "c.png", "--threshold", "2"], "--threshold applies to reports: a run of --versus has its own"),
                 (["-o", "c.png", self.path("a"), self.path("a")], "--versus takes one JSON file"),
                 (["-o", "c.png", "--json"], "--versus takes one JSON file")]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                status, out, err = tool("compare-runs", "--versus", self.path("v.json"), *arguments, cwd=self.dir)
                self.assertEqual(status, 2, err)
                self.assertIn(message, err.decode())
        with open(self.path("v.json"), "rb") as standard_input:
            status, out, err = tool("compare-runs", "--versus", "-", "-o", self.path("c.png"), stdin=standard_input)
        self.assertEqual(status, 0, err)


@unittest.skipUnless(POSIX and shutil.which("gnuplot"), "needs gnuplot and a shell")
class HostileNames(Folder):
    def test_names_and_labels_make_no_command_of_gnuplot_and_are_shown_as_printable_text(self):
        # A folder's name (the label unless one is given) and a label, each
        # with what would end a double-quoted gnuplot string and its line:
        # gnuplot would run touch in its folder. And what an SVG's text
        # cannot hold as it is, which gnuplot writes as it is: "]]>".
        folder = os.fsdecode(b"x\nsystem('touch pwned')\n# \" `touch pwned` $(touch pwned) @m \\ \xff ]]> <&")
        label = "x\nsystem('touch pwned')\n# ]]>"
        write_runs(self.path(folder), noisy_runs(3, 1))
        write_runs(self.path("b"), noisy_runs(3, 2))
        os.mkdir(self.path("bin"))
        gnuplot = self.write("bin/gnuplot", CAPTURING_GNUPLOT.encode())
        os.chmod(gnuplot, stat.S_IRWXU)
        environment = dict(os.environ, PATH=self.path("bin") + os.pathsep + os.environ["PATH"],
                           REAL_GNUPLOT=shutil.which("gnuplot"))
        lines, titles = {}, {}
        for name, labels in (("plain", ["--label-a", "A", "--label-b", "B"]), ("named", []),
                             ("labelled", ["--label-b", label])):
            with self.subTest(labels=name):
                environment["CAPTURE"] = self.path(name)
                status, out, err = tool("compare-runs", "--json", "-o", self.path(f"{name}.svg"), *labels,
                                        self.path(folder), self.path("b"), env=environment, cwd=self.dir)
                self.assertEqual(status, 0, err)
                self.assertEqual(json.loads(out.decode("utf-8"))["a"]["name"], printable(self.path(folder)))
                self.assertEqual(self.read(f"{name}.files").split(), [b"chart", b"data"])
                lines[name] = len(self.read(f"{name}.script").decode("utf-8").splitlines())
                svg = ElementTree.parse(self.path(f"{name}.svg")).getroot()
                titles[name] = svg.find("{http://www.w3.org/2000/svg}title").text
        self.assertIn(f"over A: {printable(folder)}, per trial", titles["named"])
        self.assertIn(f"B: {printable(label)} over A", titles["labelled"])
        self.assertEqual(lines["named"], lines["plain"])
        self.assertEqual(lines["labelled"], lines["plain"])
        self.assertNotIn("pwned", os.listdir(self.dir))
        status, out, err = tool("compare-runs", self.path(folder), self.path("b"))
        self.assertEqual(status, 0, err)
        self.assertIn(f"A: {printable(self.path(folder))}, 3 runs\n".encode(), out)


if __name__ == "__main__":
    unittest.main()
