"""plot-report as a user runs it: what a fault of the chart would break (the
image's kind and size, the series, their points and the scale, the models,
the crossovers and the bars), and bad input refused, naming its line, with
no image left behind."""

import json
import os
import re
import shutil
import stat
import struct
import unittest
import xml.etree.ElementTree as ElementTree
import zlib
from typing import List

from popcount_tools import trials
from .fixtures import GOOD, RUNS, Folder, crlf, edit, json_bytes, swap, tool, versus_document
from .run_fixture import run_document

GNUPLOT = shutil.which("gnuplot")


def axis_tops(svg: str):
    """The highest tick label of each y axis, as gnuplot's SVG writes them."""
    labels = re.findall(r'text-anchor="end"[^>]*>\s*<text>\s*(\d+)\s*</text>', svg)
    tops: List[int] = []
    previous = None
    for label in labels + [None]:
        if previous is not None and (label is None or int(label) < int(previous)):
            tops.append(int(previous))
        previous = label
    return tops


def png_rows(image: bytes, count: int) -> List[bytes]:
    """The first count rows of an 8-bit RGB PNG (gnuplot's pngcairo), 3
    bytes a pixel, unfiltered."""
    width, height, depth, colour = struct.unpack(">IIBB", image[16:26])
    assert (depth, colour) == (8, 2), (depth, colour)
    data, at = b"", 8
    while at < len(image):
        length, kind = struct.unpack(">I4s", image[at:at + 8])
        if kind == b"IDAT":
            data += image[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(data)
    stride = 3 * width
    rows, previous = [], bytes(stride)
    for y in range(min(count, height)):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 3] if x >= 3 else 0
            up, corner = previous[x], previous[x - 3] if x >= 3 else 0
            if kind == 4:
                p = left + up - corner
                near = min((abs(p - left), 0, left), (abs(p - up), 1, up), (abs(p - corner), 2, corner))[2]
            line[x] = (line[x] + [0, left, up, (left + up) // 2, near if kind == 4 else 0][kind]) & 0xFF
        rows.append(bytes(line))
        previous = line
    return rows


@unittest.skipIf(GNUPLOT is None, "gnuplot is not installed")
class Charts(Folder):
    def test_a_png_of_one_report(self):
        self.write("report.txt", GOOD)
        self.assertEqual(tool("plot-report", "-o", self.path("chart.png"), self.path("report.txt"))[0], 0)
        image = self.read("chart.png")
        self.assertEqual(image[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", image[16:24]), (1200, 600))

    def test_a_long_context_fits_across_the_png(self):
        # Where a line of the heading is wider than the image, gnuplot cuts
        # it at both edges: the image's edges above the panels stay blank.
        for k in (1, 2, 3):
            with open(os.path.join(RUNS, f"run-{k}.txt"), "rb") as file:
                self.write(f"runs/run-{k}.txt", file.read())
        context = {"format": 1, "date": "2026-12-19T10:00:00+00:00", "host": "vm",
                   "cpu_model": "Intel(R) Xeon(R) Processor @ 2.00GHz", "logical_cores": 16, "governor": None,
                   "load_average": None, "kernel": "Linux 6.1.0-28-cloud-amd64", "benchmark": "/b",
                   "compiler": "GCC: (Debian 12.2.0-14+deb12u1) 12.2.0", "pinned_cpu": 9}
        self.write("runs/context.json", json.dumps(context).encode())
        status, _, err = tool("plot-report", "-o", self.path("chart.png"),
                              *(self.path("runs", f"run-{k}.txt") for k in (1, 2, 3)))
        self.assertEqual(status, 0, err)
        white = b"\xff" * 6
        inked = [y for y, row in enumerate(png_rows(self.read("chart.png"), 50)) if white != row[:6] or
                 white != row[-6:]]
        self.assertEqual(inked, [])

    def test_an_svg_from_standard_input_its_series_points_and_scale(self):
        with open(self.write("report.txt", crlf(GOOD)), "rb") as report:
            self.assertEqual(tool("plot-report", "-o", self.path("chart.svg"), stdin=report)[0], 0)
        svg = self.read("chart.svg").decode()
        for routine in trials.ROUTINES:
            self.assertIn(f"<text>{routine.name}, {routine.algorithm}</text>", svg)
        # Every trial's point, and a sample point of each routine in the key.
        self.assertEqual(len(re.findall(r"<g transform='translate\([0-9.,]+\) scale", svg)),
                         len(trials.TRIALS) + len(trials.ROUTINES))
        self.assertNotIn("<use", svg)
        # The slowest trials, 13.49 and 26.95 ns per call: the axes end at 14 and 30.
        self.assertEqual(axis_tops(svg), [14, 30])

    def test_several_runs_with_models_crossovers_and_bars(self):
        runs = [os.path.join(RUNS, f"run-{k}.txt") for k in (1, 2, 3)]
        self.assertEqual(tool("plot-report", "-o", self.path("runs.svg"), *runs)[0], 0)
        svg = self.read("runs.svg").decode()
        for text in ("each trial's median of 3 runs with the fastest to the slowest run",
                     "popcnt_a model: 2.00 ns + 0.500 ns per set bit",
                     "popcnt64_a model: 1.00 ns + 0.250 ns per set bit",
                     "crossover: popcnt_b cheaper from 2 set bits on",
                     "crossover: popcnt64_b cheaper from 16 set bits on"):
            self.assertIn(f"{text}</text>", svg)
        # popcnt_a's bar on 0 spans its runs: a vertical line in its colour.
        self.assertRegex(svg, r"stroke='rgb\(148, +0, 211\)' +d='M([0-9.]+),[0-9.]+ L\1,[0-9.]+")
        self.assertEqual(axis_tops(svg), [25, 25])
        self.assertIn("<title>popcount-bench: the cost of one call against the set bits of the value</title>", svg)

    def test_the_context_beside_the_reports_names_where_they_ran_and_one_damaged_is_refused(self):
        with open(os.path.join(RUNS, "run-1.txt"), "rb") as file:
            self.write("runs/run-1.txt", file.read())
        context = {"format": 1, "date": "2026-12-19T00:05:09+00:00", "host": "vm", "cpu_model": "AMD EPYC",
                   "logical_cores": 15, "governor": None, "load_average": None, "kernel": "Linux 6.18",
                   "benchmark": "/b", "compiler": "GCC: (Debian 12.2.0-14) 12.2.0", "pinned_cpu": None}
        self.write("runs/context.json", json.dumps(context).encode())
        self.assertEqual(tool("plot-report", "-o", self.path("chart.svg"), self.path("runs", "run-1.txt"))[0], 0)
        self.assertIn("<text>AMD EPYC (15 logical cores), Linux 6.18; GCC: (Debian 12.2.0-14) 12.2.0; "
                      "2026-12-19 00:05:09+00:00</text>", self.read("chart.svg").decode())
        self.write("runs/context.json", json.dumps(dict(context, logical_cores="many")).encode())
        status, _, err = tool("plot-report", "-o", self.path("chart.svg"), self.path("runs", "run-1.txt"))
        self.assertEqual((status, err.decode()), (1, f"plot-report: {self.path('runs', 'context.json')}: "
                                                     "logical_cores: expected a whole number or null, found a "
                                                     "string (as a context.json)\n"))

    def test_a_gnuplot_found_through_a_relative_entry_of_path_draws(self):
        # gnuplot runs in a folder of its own: found as ./gnuplot, it must
        # be run by its full path. This one says it was the one run.
        self.write("gnuplot", f'#!/bin/sh\ntouch "{self.path("ran")}"\nexec {GNUPLOT} "$@"\n'.encode())
        os.chmod(self.path("gnuplot"), stat.S_IRWXU)
        self.write("report.txt", GOOD)
        self.write("v.json", json_bytes(versus_document()))
        environment = dict(os.environ, PATH=os.pathsep.join([".", "/usr/bin", "/bin"]))
        for name, arguments in (("plot-report", ["-o", "chart.png", "report.txt"]),
                                ("compare-runs", ["--versus", "v.json", "-o", "chart.png"])):
            with self.subTest(tool=name):
                status, _, err = tool(name, *arguments, env=environment, cwd=self.dir)
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(self.read("chart.png")[:8], b"\x89PNG\r\n\x1a\n")
                self.assertTrue(os.path.exists(self.path("ran")))
                os.remove(self.path("ran"))


class RunsOfEpochs(Folder):
    """A JSON file of popcount_epochs, drawn by the tool itself: no gnuplot."""

    def test_each_output_of_a_run_and_of_a_run_of_two_builds(self):
        self.write("run.json", json_bytes(run_document()))
        self.write("v.json", json_bytes(versus_document({"popcnt_b/0x00000000": None})))
        cases = [(["-o", "run.svg", "run.json"], "run.svg", "<title>the figures of run.json</title>"),
                 (["--weather", "-o", "weather.svg", "run.json"], "weather.svg", "The run's weather"),
                 (["-o", "run.html", "run.json"], "run.html", "popcnt_b is cheaper from 8 set bits on (sure)"),
                 (["-o", "v.svg", "v.json"], "v.svg", "B (clang/popcount_epochs) over A (release/popcount_epochs)"),
                 (["-o", "v.html", "v.json"], "v.html", "geometric mean of B/A is 1.0000"),
                 (["--format", "html", "-o", "-", "-"], None, "popcnt64_b is cheaper from 8 set bits on (sure)")]
        environment = dict(os.environ, PATH="/nowhere")  # no gnuplot to be had
        for arguments, output, words in cases:
            with self.subTest(arguments=arguments), open(self.path("run.json"), "rb") as run:
                status, out, err = tool("plot-report", *arguments, cwd=self.dir, env=environment, stdin=run)
                self.assertEqual((status, err), (0, b""))
                text = (self.read(output) if output else out).decode()
                self.assertIn(words, text)
                if output and output.endswith(".svg"):
                    ElementTree.fromstring(text)

    def test_what_it_cannot_draw_of_a_run_is_refused_and_leaves_no_file(self):
        self.write("run.json", json_bytes(run_document()))
        self.write("other.json", json_bytes(run_document(build="fedcba9876543210")))
        self.write("v.json", json_bytes(versus_document()))
        self.write("report.txt", GOOD)
        cases = [(["-o", "x.png", "run.json"],
                  "x.png: a run of popcount_epochs is drawn as SVG (.svg), or as its page (.html), not as PNG"),
                 (["-o", "x.svg", "run.json", "report.txt"], "report.txt: a report among JSON files"),
                 (["-o", "x.svg", "run.json", "other.json"], "other.json: another build or machine than run.json's"),
                 (["-o", "x.html", "run.json", "run.json"], "run.json: named twice"),
                 (["--weather", "-o", "x.svg", "v.json"], "v.json: --weather draws a run of one build"),
                 (["--weather", "-o", "x.html", "run.json"], "x.html: the weather is drawn as SVG"),
                 (["--weather", "-o", "x.svg", "report.txt"], "--weather draws a run of popcount_epochs"),
                 (["-o", "x.html", "report.txt"], "x.html: a page is of a run of popcount_epochs"),
                 (["-o", "x.pdf", "run.json"], "x.pdf: the output must end in .png, .svg or .html")]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                status, _, err = tool("plot-report", *arguments, cwd=self.dir)
                self.assertEqual(status, 1)
                self.assertTrue(err.decode().startswith(f"plot-report: {message}"), err)
                self.assertFalse(os.path.exists(self.path(arguments[arguments.index("-o") + 1])))


BAD = [
    ("not-a-report", lambda d: b"Notes on popcount\n\nnothing else\n", "line 1: not a popcount_bench report"),
    ("empty", lambda d: b"", "line 1: the report stops here"),
    ("truncated", lambda d: b"\n".join(d.split(b"\n")[:20]) + b"\n",
     "line 21: the report stops here, short of its 38 lines"),
    ("bad-seconds", lambda d: edit(d, 9, b" sec", b" s"), "line 9: expected a popcnt_b trial line"),
    ("short-bits", lambda d: edit(d, 25, b":0", b":"), "line 25: expected a popcnt64_b trial line"),
    ("swapped-routines", lambda d: edit(d, 4, b"popcnt_a", b"popcnt_b"), "line 4: expected a popcnt_a trial line"),
    ("wrong-header", lambda d: edit(d, 21, b"64bit", b"32bit"), "line 21: expected the 64-bit header"),
    ("one-line-too-many", lambda d: d + b"extra\n", "line 39: a report ends at line 38"),
    ("faulty-count", lambda d: edit(d, 13, b": 4:", b": 3:"),
     "line 13: the count 3 is not the number of ones in the bits, 4"),
    ("swapped-lines", lambda d: swap(d, 4, 6), "line 4: expected the trial on 0x00000000"),
]


@unittest.skipIf(GNUPLOT is None, "gnuplot is not installed")
class Refusals(Folder):
    def test_bad_input_is_refused_naming_its_line_and_leaves_no_image(self):
        for name, damage, message in BAD:
            with self.subTest(name):
                os.mkdir(self.path(name))
                report = self.write(f"{name}.report", damage(GOOD))
                status, _, err = tool("plot-report", "-o", self.path(name, "chart.png"), report)
                self.assertEqual(status, 1)
                self.assertIn(message.encode(), err)
                self.assertEqual(os.listdir(self.path(name)), [])

    def test_a_failure_leaves_an_existing_image_as_it_was(self):
        self.write("old.png", b"kept")
        self.assertEqual(tool("plot-report", "-o", self.path("old.png"), os.devnull)[0], 1)
        self.assertEqual(self.read("old.png"), b"kept")
        # So does a gnuplot that fails half-way, its image unfinished.
        failing = self.write("failing/gnuplot", b"#!/bin/sh\nprintf half >chart\nexit 1\n")
        os.chmod(failing, stat.S_IRWXU)
        report = self.write("report.txt", GOOD)
        environment = dict(os.environ, PATH=os.path.dirname(failing) + os.pathsep + os.environ["PATH"])
        status, _, err = tool("plot-report", "-o", self.path("old.png"), report, env=environment)
        self.assertEqual((status, err), (1, b"plot-report: gnuplot could not draw the chart\n"))
        self.assertEqual(self.read("old.png"), b"kept")


if __name__ == "__main__":
    unittest.main()
