"""What the chart is drawn from: each trial's median and its bar, which is
the median's interval from 6 runs on and the range of the runs below; and
that text reaches gnuplot as strings only, each on its line."""

import re
import unittest

from . import chart, compare, stats, versus
from .fixtures import json_bytes, noisy_runs, runs_of, versus_document

# What a name may hold to take over gnuplot's commands: a new line, either
# quote, a backslash, a backquoted command, a macro, and a byte that is not
# UTF-8 (as Python decodes it from a name).
HOSTILE = "x\nsystem('touch pwned')\n# \" `touch pwned` $(touch pwned) @title \\ \r\u2028 \udcff '"
LITERAL = re.compile(r"'(?:[^'\n]|'')*'")


def first_row(figures):
    data, settings = chart.report_files(figures)
    return [float(field) for field in data.split("\n")[0].split()], settings


class Bars(unittest.TestCase):
    def test_fewer_than_six_runs_span_the_runs(self):
        # popcnt_a on 0 over 5 runs: 0.256 s is 1 ns per call.
        row, settings = first_row(stats.summarise(runs_of({4: [0.256, 0.512, 0.768, 1.024, 2.56]})))
        self.assertEqual(row, [0, 3.0, 1.0, 10.0])
        self.assertIn("bars = ', median and fastest to slowest run'", settings)

    def test_nine_runs_show_the_median_s_interval(self):
        seconds = [0.256 * k for k in (1, 9, 2, 5, 3, 6, 7, 4, 8)]
        row, settings = first_row(stats.summarise(runs_of({4: seconds})))
        self.assertEqual(row, [0, 5.0, 2.0, 8.0])
        self.assertIn("bars = ', median and its 96.1 % interval'", settings)

    def test_crossover_and_model_settings(self):
        _, settings = chart.report_files(stats.summarise(runs_of({4: [0.5, 0.6, 0.7]})))
        self.assertIn("runs = 3\n", settings)
        self.assertRegex(settings, r"fixed32 = -?\d+\.\d{6}\nper_bit32 = \d+\.\d{6}\n")
        self.assertRegex(settings, r"crossover32 = (-1|\d+)\ncrossover_bits32 = (-1|\d+)\ncrossover64 = (-1|\d+)\n")

    def test_set_bits_take_equal_steps(self):
        data, _ = chart.report_files(stats.summarise(runs_of({4: [0.5, 0.6, 0.7]})))
        blocks = [block.split("\n") for block in re.split(r"\n\s*\n", data.strip())]
        steps = [float(row.split()[0]) for row in blocks[2]]  # popcnt64_a: 0, 1, 2, 4 ... 64 set bits
        self.assertEqual(steps, [0, 1, 2, 3, 4, 5, 6, 7])
        self.assertEqual([len(block) for block in blocks[4:]], [7, 8])  # the models, at 0 ... 32 and 0 ... 64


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
        _, settings = chart.report_files(stats.summarise(noisy_runs(3, 1)))
        comparison = compare.compare(noisy_runs(3, 1), noisy_runs(3, 2), False)
        plain, hostile = (chart.ratio_files(comparison, label, label + label, "svg")[0] for label in ("A", HOSTILE))
        self.assertEqual(len(hostile.splitlines()), len(plain.splitlines()))
        run = versus.read_versus(json_bytes(versus_document({"popcnt_b/0x00000000": None})), "v.json")
        plain_run, hostile_run = (chart.versus_files(run, label, label, "svg")[0] for label in ("A", HOSTILE))
        self.assertEqual(len(hostile_run.splitlines()), len(plain_run.splitlines()))
        for script in (chart.report_script("png") + settings, chart.report_script("svg"), hostile, hostile_run):
            for line in script.splitlines():
                with self.subTest(line=line):
                    self.assertTrue(line.isprintable())
                    bare = LITERAL.sub("", line)
                    self.assertFalse(set(bare) & set("'\"`@$"))
                    self.assertNotIn("\\", bare.rstrip("\\"))  # a backslash only as a line's continuation
