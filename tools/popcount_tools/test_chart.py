"""What the chart is drawn from: each trial's median and its bar, which is
the median's interval from 6 runs on and the range of the runs below."""

import unittest

from . import chart, stats
from .test_stats import runs_of


def first_row(figures):
    data, settings = chart.chart_files(figures)
    return [float(field) for field in data.split("\n")[0].split()], settings


class Bars(unittest.TestCase):
    def test_fewer_than_six_runs_span_the_runs(self):
        # popcnt_a on 0 over 5 runs: 0.256 s is 1 ns per call.
        row, settings = first_row(stats.summarise(runs_of({4: [0.256, 0.512, 0.768, 1.024, 2.56]})))
        self.assertEqual(row, [0, 3.0, 1.0, 10.0])
        self.assertIn('bars = ", median and fastest to slowest run"', settings)

    def test_nine_runs_show_the_median_s_interval(self):
        seconds = [0.256 * k for k in (1, 9, 2, 5, 3, 6, 7, 4, 8)]
        row, settings = first_row(stats.summarise(runs_of({4: seconds})))
        self.assertEqual(row, [0, 5.0, 2.0, 8.0])
        self.assertIn('bars = ", median and its 96.1 % interval"', settings)

    def test_crossover_and_model_settings(self):
        _, settings = chart.chart_files(stats.summarise(runs_of({4: [0.5, 0.6, 0.7]})))
        self.assertIn("runs = 3\n", settings)
        self.assertRegex(settings, r"fixed32 = -?\d+\.\d{6}\nper_bit32 = \d+\.\d{6}\n")
        self.assertRegex(settings, r"crossover32 = (-1|\d+)\ncrossover64 = (-1|\d+)\n")


if __name__ == "__main__":
    unittest.main()
