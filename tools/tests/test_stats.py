"""The figures of handmade sets of reports, known by hand."""

import unittest

from popcount_tools import report, stats, summary
from .fixtures import runs_of


def clearing_runs(width, ns_by_bits):
    """One run whose bit-clearing routine of width costs ns_by_bits[set bits]
    ns per call, and its tree 100 ns (never cheaper)."""
    seconds = {}
    for line, trial in report.TRIAL_AT.items():
        if trial.width == width:
            ns = ns_by_bits[trial.set_bits] if trial.routine.clearing else 100.0
            seconds[line] = [ns * report.CALLS / 1e9]
    return runs_of(seconds)


class MedianInterval(unittest.TestCase):
    def test_rank_and_coverage_from_the_binomial(self):
        # n runs: [k-th fastest, k-th slowest] holds the median with
        # 1 - 2 P(B < k), B ~ binomial(n, 1/2): 1 - 2/2^5 = 93.75 % for 5.
        for n, rank, coverage in [(1, 1, 0.0), (2, 1, 50.0), (3, 1, 75.0), (5, 1, 93.75), (6, 1, 96.875),
                                  (8, 1, 99.21875), (9, 2, 96.09375), (10, 2, 97.85156), (20, 6, 95.86105)]:
            with self.subTest(n=n):
                self.assertEqual(stats.median_interval_rank(n), rank)
                self.assertAlmostEqual(stats.coverage(n, rank) * 100, coverage, places=4)

    def test_interval_of_nine_runs_leaves_out_the_ends(self):
        seconds = [1.0, 1.9, 1.2, 1.5, 1.1, 1.4, 1.6, 1.3, 1.8]
        trial = stats.summarise(runs_of({4: seconds})).trials[0]
        self.assertEqual((trial.median, trial.median_interval, trial.fastest, trial.slowest),
                         (1.4, (1.1, 1.8), 1.0, 1.9))

    def test_even_runs_take_the_lower_middle_that_was_measured(self):
        trial = stats.summarise(runs_of({4: [0.6, 0.5, 0.8, 0.7]})).trials[0]
        self.assertEqual((trial.median, trial.median_run), (0.6, 0))


class RunsNeeded(unittest.TestCase):
    def test_runs_for_a_median_within_one_percent(self):
        for seconds, needed in [
            ([0.64, 0.64, 0.64], 6),  # no spread: the fewest with a 95 % interval
            # The interval's ends, read off these runs' quantiles, within +-1 %
            # of 0.64 from 40 runs on.
            ([0.63, 0.64, 0.65], 40),
            ([0.502, 0.512, 0.563], 1569),
            # One slow run in five: the interval's upper end must stay under
            # the 4th fastest, at 4/6, as it does from 40 runs, at 27/41.
            ([1.0, 1.0, 3.0, 1.0, 1.0], 40),
            ([1.0, 2.0, 100.0], stats.MOST_RUNS + 1),  # no number will do
            ([1.0, 1.5], None),  # too few to tell
        ]:
            with self.subTest(seconds=seconds):
                self.assertEqual(stats.runs_needed(seconds), needed)


class Spread(unittest.TestCase):
    def test_spread_is_the_half_range_over_the_middle(self):
        for figures, spread in [([1.0, 1.02, 1.01], 0.02 / 2.02 * 100), ([2.0, 2.0], 0.0), ([0.5, 1.5], 50.0)]:
            with self.subTest(figures=figures):
                self.assertAlmostEqual(stats.spread_pct(figures), spread)

    def test_a_trial_is_marked_unsteady_over_two_and_a_half_percent_only(self):
        for low, high, unsteady in [(0.9750, 1.0250, False), (0.9750, 1.0251, True), (0.9800, 1.0300, False)]:
            with self.subTest(low=low, high=high):
                trial = stats.summarise(runs_of({4: [low, 1.0, high]})).trials[0]
                self.assertEqual(trial.unsteady, unsteady)


class CostModel(unittest.TestCase):
    def test_a_straight_cost_fits(self):
        cost = {bits: 2.0 + 0.5 * bits for bits in range(65)}
        m = stats.summarise(clearing_runs(64, cost)).models[2]
        self.assertAlmostEqual(m.fixed, 2.0)
        self.assertAlmostEqual(m.per_bit, 0.5)
        self.assertTrue(m.fits)
        self.assertEqual([step[:2] for step in m.steps], [(0, 1), (1, 2), (2, 4), (4, 8), (8, 16), (16, 32), (32, 64)])

    def test_a_bent_cost_is_named_where_it_bends(self):
        # 0.17 ns per bit up to 32 set bits, 0.59 ns per bit beyond.
        cost = {bits: 6.0 + 0.17 * min(bits, 32) + 0.59 * max(bits - 32, 0) for bits in range(65)}
        figures = stats.summarise(clearing_runs(64, cost))
        m = figures.models[2]
        self.assertFalse(m.fits)
        (low0, high0, per_bit0), (low1, high1, per_bit1) = m.jump()
        self.assertEqual((low0, high0, low1, high1), (16, 32, 32, 64))
        self.assertAlmostEqual(per_bit0, 0.17, places=3)
        self.assertAlmostEqual(per_bit1, 0.59, places=3)
        self.assertIn("warning: one line does not fit popcnt64_a (R^2 0.9", summary.text(figures))
        self.assertIn("goes from 0.170 ns (16 to 32 set bits) to 0.590 ns (32 to 64 set bits)",
                      summary.text(figures))

    def test_the_32_bit_table_s_two_values_of_one_bit_add_no_step(self):
        m = stats.summarise(clearing_runs(32, {bits: float(bits + 1) for bits in range(33)})).models[0]
        self.assertEqual([step[:2] for step in m.steps], [(0, 1), (1, 2), (2, 4), (4, 8), (8, 16), (16, 32)])


class Crossover(unittest.TestCase):
    def test_a_tree_as_fast_to_the_ten_thousandth_is_not_cheaper(self):
        # The 32-bit tree at half the bit-clearing routine's seconds but on
        # the value with the most set bits, where it takes tree_last.
        last = max(line for line, trial in report.TRIAL_AT.items() if trial.width == 32)
        for tree_last, bits in [(1.0, None), (0.9999, 0)]:
            seconds = {line: [1.0 if trial.routine.clearing else 0.5]
                       for line, trial in report.TRIAL_AT.items() if trial.width == 32}
            seconds[last] = [tree_last]
            with self.subTest(tree_last=tree_last):
                self.assertEqual(stats.summarise(runs_of(seconds)).crossovers[32].set_bits, bits)

    def test_says_how_many_runs_agree(self):
        # The trees at 0.64 s; popcnt_a at 0.5 s up to 2 set bits, then 1.0
        # s on 0x00001111 (line 12) but 0.6 s in run 2, and slower beyond:
        # runs 1 and 3 cross over from 4 set bits, run 2 from 8.
        seconds = {line: [0.64] * 3 for line in range(5, 20, 2)}
        seconds.update({4: [0.5] * 3, 6: [0.5] * 3, 8: [0.5] * 3, 10: [0.5] * 3, 12: [1.0, 0.6, 1.0],
                        14: [1.5] * 3, 16: [2.0] * 3, 18: [3.0] * 3})
        runs = runs_of(seconds)
        crossover = stats.summarise(runs).crossovers[32]
        self.assertEqual((crossover.set_bits, crossover.per_run), (4, (4, 8, 4)))
        self.assertEqual(summary.crossover_words(32, crossover),
                         "popcnt_b is cheaper from 4 set bits on (2 of 3 runs agree; 1 says 8)")


if __name__ == "__main__":
    unittest.main()
