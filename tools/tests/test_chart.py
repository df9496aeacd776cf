"""What the chart is drawn from: each trial's median and its bar, which is
the median's interval from 6 runs on and the range of the runs below; a
linear set-bits axis with the values of one count apart, and a step a value
for a comparison; series named by their algorithm, and the subtitle of
where the runs ran; and that text reaches gnuplot as strings only, each on
its line."""

import os
import re
import shutil
import tempfile
import unittest

from popcount_tools import chart, compare, ratio_chart, report_chart, stats, trials, versus
from .fixtures import json_bytes, noisy_runs, runs_of, versus_document

# What a name may hold to take over gnuplot's commands: a new line, either
# quote, a backslash, a backquoted command, a macro, and a byte that is not
# UTF-8 (as Python decodes it from a name).
HOSTILE = "x\nsystem('touch pwned')\n# \" `touch pwned` $(touch pwned) @title \\ \r\u2028 \udcff '"
LITERAL = re.compile(r"'(?:[^'\n]|'')*'")


def first_row(figures):
    data, settings = report_chart.report_files(figures)
    return [float(field) for field in data.split("\n")[0].split()], settings


class Bars(unittest.TestCase):
    def test_fewer_than_six_runs_span_the_runs(self):
        # popcnt_a on 0 over 5 runs: 0.256 s is 1 ns per call.
        row, settings = first_row(stats.summarise(runs_of({4: [0.256, 0.512, 0.768, 1.024, 2.56]})))
        self.assertEqual(row, [0, 3.0, 1.0, 10.0])
        self.assertIn("median of 5 runs with the fastest to the slowest run'\n", settings)

    def test_nine_runs_show_the_median_s_interval(self):
        seconds = [0.256 * k for k in (1, 9, 2, 5, 3, 6, 7, 4, 8)]
        row, settings = first_row(stats.summarise(runs_of({4: seconds})))
        self.assertEqual(row, [0, 5.0, 2.0, 8.0])
        self.assertIn("median of 9 runs with its 96.1 % interval'\n", settings)

    def test_crossover_and_model_settings(self):
        _, settings = report_chart.report_files(stats.summarise(runs_of({4: [0.5, 0.6, 0.7]})))
        self.assertIn("runs = 3\n", settings)
        self.assertRegex(settings, r"fixed32 = -?\d+\.\d{6}\nper_bit32 = \d+\.\d{6}\n")
        self.assertRegex(settings, r"crossover32 = (-1|\d+)\ncrossover64 = (-1|\d+)\n")
        self.assertIn("subtitle = ''\n", settings)


def xs(block):
    return [float(row.split()[0]) for row in block]


class Axes(unittest.TestCase):
    def test_a_report_s_set_bits_are_linear_its_models_straight_and_values_of_one_count_apart(self):
        figures = stats.summarise(runs_of({4: [0.5, 0.6, 0.7]}))
        data, _ = report_chart.report_files(figures)
        blocks = [block.split("\n") for block in re.split(r"\n\s*\n", data.strip())]
        self.assertEqual(xs(blocks[0]), [0, 0.6, 1.4, 2, 4, 8, 16, 32])  # popcnt_a: 0x00000001, then 0x80000000
        self.assertEqual(xs(blocks[2]), [0, 1, 2, 4, 8, 16, 32, 64])  # popcnt64_a
        model = figures.models[2]
        self.assertEqual([[float(field) for field in row.split()] for row in blocks[5]],
                         [[0, round(model.fixed, 6)], [64, round(model.fixed + 64 * model.per_bit, 6)]])

    def test_the_counts_are_named_where_their_names_have_room(self):
        self.assertEqual(chart.xtics(32, chart.PLACE, True), "'0' 0, '1' 1, '2' 2, '4' 4, '8' 8, '16' 16, '32' 32")
        self.assertEqual(chart.xtics(64, chart.PLACE, True),
                         "'0' 0, '' 1, '2' 2, '4' 4, '8' 8, '16' 16, '32' 32, '64' 64")
        self.assertEqual(chart.axis_words(32, True), "set bits in the value; at 1, from the left: 0x00000001, "
                                                     "0x80000000")

    def test_a_comparison_gives_each_value_a_step_and_names_each_series_by_its_algorithm(self):
        comparison = compare.compare(noisy_runs(3, 1), noisy_runs(3, 2), False)
        script, data, _ = ratio_chart.ratio_files(comparison, "A", "B", "svg")
        steps = sorted({round(float(row.split()[0])) for row in data.split("\n") if row.strip()})
        self.assertEqual(steps, list(range(8)))
        self.assertIn("'1' 1, '1' 2, '2' 3", script)
        for routine in ("popcnt_a, clearing lowest bit", "popcnt64_b, pairwise-sum tree"):
            self.assertIn(f"'{routine}: ", script)

    def test_the_subtitle_names_where_the_runs_ran_and_says_once_what_a_and_b_share(self):
        facts = {"date": "2026-12-19T00:05:09+00:00", "cpu_model": "AMD EPYC", "logical_cores": 15,
                 "kernel": "Linux 6.18", "compiler": "GCC: (Debian 12.2.0-14) 12.2.0", "pinned_cpu": 5}
        line = ("AMD EPYC (15 logical cores), Linux 6.18; GCC: (Debian 12.2.0-14) 12.2.0; 2026-12-19 00:05:09+00:00; "
                "pinned to core 5")
        _, settings = report_chart.report_files(stats.summarise(noisy_runs(3, 1)), facts)
        self.assertIn(f"subtitle = {chart.literal(line)}\n", settings)
        clang = dict(facts, compiler="Debian clang version 14.0.6", pinned_cpu=None)
        self.assertEqual(ratio_chart.comparison_subtitle(facts, facts), [f"A and B: {line}"])
        self.assertEqual(ratio_chart.comparison_subtitle(facts, clang),
                         [f"A: {line}", "B: AMD EPYC (15 logical cores), Linux 6.18; Debian clang version 14.0.6; "
                                        "2026-12-19 00:05:09+00:00"])
        self.assertEqual(ratio_chart.comparison_subtitle(None, clang)[0], "A: not known")
        self.assertEqual(ratio_chart.comparison_subtitle(None, None), [])


# A closed rectangle of gnuplot's SVG: a panel's border or a key's box.
RECTANGLE = re.compile(r"d='M([0-9.]+),([0-9.]+) L\1,([0-9.]+) L([0-9.]+),\3 L\4,\2 L\1,\2 Z")


@unittest.skipIf(shutil.which("gnuplot") is None, "gnuplot is not installed")
class Key(unittest.TestCase):
    def test_the_key_of_a_ratio_chart_covers_no_figure(self):
        # Every verdict in the 32-bit panel, so that its key is tall, and a
        # bar that reaches the top of the range, under where a key inside
        # the panel would stand.
        verdicts = ["slower", "faster", "within", "no difference", "too few runs", "unsteady"]
        points = [ratio_chart.Point(trial.routine.name, trial.hex, 1.0, 0.99, 1.01, verdicts[k % 6])
                  for k, trial in enumerate(trials.TRIALS)]
        points[3] = ratio_chart.Point("popcnt_a", "0x00000011", 1.08, 1.044, 1.127, "slower")
        script, data, title = ratio_chart.ratio_chart(points, 0.01, "B over A", ["B / A"], "svg",
                                                      floors={32: ("call_alone", 0.999)})
        with tempfile.TemporaryDirectory() as folder:
            output = os.path.join(folder, "chart.svg")
            chart.render({"data": data}, script, output, chart.find_gnuplot() or "", "svg", title)
            with open(output, encoding="utf-8") as file:
                svg = file.read()
        boxes = sorted({tuple(sorted((float(x), float(x2)))) + tuple(sorted((float(y), float(y2))))
                        for x, y, y2, x2 in RECTANGLE.findall(svg)})
        self.assertEqual(len(boxes), 4, boxes)  # each panel's border and its key's box
        overlaps = [(a, b) for a in boxes for b in boxes if a < b and min(a[1], b[1]) - max(a[0], b[0]) > 1 and
                    min(a[3], b[3]) - max(a[2], b[2]) > 1]
        self.assertEqual(overlaps, [])


class Svg(unittest.TestCase):
    def test_markers_are_drawn_in_place_and_the_title_is_real(self):
        svg = ("<svg><title>Gnuplot</title>\n<defs>\n"
               "\t<circle id='gpPt5' stroke-width='0.222' stroke='currentColor' cx='0' cy='0' r='1'/>\n"
               "\t<use xlink:href='#gpPt5' id='gpPt6' fill='currentColor' stroke='none'/>\n</defs>\n"
               "\t<use xlink:href='#gpPt6' transform='translate(5,6) scale(4.50)' color='red'/>\n</svg>")
        drawn = chart.svg_as_drawn(svg, "B over A & more")
        self.assertNotIn("<use", drawn)
        self.assertNotIn("id='gpPt6'", drawn)  # a shape made of another, now drawn where used
        self.assertIn("<g transform='translate(5,6) scale(4.50)' color='red'><g fill='currentColor' stroke='none'>"
                      "<circle stroke-width='0.222' stroke='currentColor' cx='0' cy='0' r='1'/></g></g>", drawn)
        self.assertIn("<title>B over A &amp; more</title>", drawn)


if __name__ == "__main__":
    unittest.main()


class Strings(unittest.TestCase):
    def test_a_literal_is_one_single_quoted_string_of_the_text_as_shown(self):
        cases = [("plain", "'plain'"), ("it's", "'it''s'"), ("", "''"), ('say "x"', "'say \"x\"'"),
                 ("a\\b", "'a\\b'"), ("`cmd`", "'`cmd`'"), ("line\nnext", "'line\\x0anext'"),
                 ("u\udcff", "'u\\xff'"), ("\u2028", "'\\u2028'"), ("\x1b[2J", "'\\x1b[2J'"), ("\u00e9", "'\u00e9'")]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(chart.literal(text), expected)

    def test_no_text_outside_a_literal_and_one_line_per_string_whatever_the_labels(self):
        _, settings = report_chart.report_files(stats.summarise(noisy_runs(3, 1)))
        comparison = compare.compare(noisy_runs(3, 1), noisy_runs(3, 2), False)
        plain, hostile = (ratio_chart.ratio_files(comparison, label, label + label, "svg")[0]
                          for label in ("A", HOSTILE))
        self.assertEqual(len(hostile.splitlines()), len(plain.splitlines()))
        run = versus.read_versus(json_bytes(versus_document({"popcnt_b/0x00000000": None})), "v.json")
        plain_run, hostile_run = (ratio_chart.versus_files(run, label, label, "svg")[0] for label in ("A", HOSTILE))
        self.assertEqual(len(hostile_run.splitlines()), len(plain_run.splitlines()))
        for script in (report_chart.report_script("png") + settings, report_chart.report_script("svg"), hostile,
                       hostile_run):
            for line in script.splitlines():
                with self.subTest(line=line):
                    self.assertTrue(line.isprintable())
                    bare = LITERAL.sub("", line)
                    self.assertFalse(set(bare) & set("'\"`@$"))
                    self.assertNotIn("\\", bare.rstrip("\\"))  # a backslash only as a line's continuation
