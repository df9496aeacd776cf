"""Comparisons of handmade sets whose answers are known, and the exact
tests' p-values against ones worked out by hand:

Mann-Whitney, A = 1 2 3, B = 4 5 6: A's rank sum 6 is one of the two most
extreme of the C(6, 3) = 20 splits (6 and 15): p = 2/20 = 0.1. A = 1 2 4,
B = 3 5 6: rank sum 7, 3.5 from the middle 10.5; as far or farther: 6, 7,
14, 15, one split each: p = 4/20 = 0.2.
Wilcoxon, differences 1 2 3 4 5: all 5 signs positive, W+ = 15, as extreme
as W+ = 0: p = 2/2^5 = 0.0625. Differences -1 2 3 4 5: W+ = 14; 14 or 15,
and 0 or 1, each one signing: p = 4/32 = 0.125."""

import itertools
import math
import random
import unittest
from collections import Counter

from popcount_tools import compare
from popcount_tools.errors import ToolError
from .fixtures import GOOD, edit, noisy_runs, runs_of
from popcount_tools.report import read_report


def verdicts(comparison):
    return {(t.routine, t.hex): t.verdict for t in comparison.trials}


SIXTEEN_BITS = {0x55555555, 0x1111111111111111}


class ExactTests(unittest.TestCase):
    def test_p_values_worked_out_by_hand(self):
        self.assertAlmostEqual(compare.mann_whitney([1, 2, 3], [4, 5, 6]), 0.1)
        self.assertAlmostEqual(compare.mann_whitney([1, 2, 4], [3, 5, 6]), 0.2)
        self.assertAlmostEqual(compare.wilcoxon([1, 2, 3, 4, 5]), 0.0625)
        self.assertAlmostEqual(compare.wilcoxon([-1, 2, 3, 4, 5]), 0.125)

    def test_ties_share_their_rank(self):
        # Ranks 1.5 1.5 3.5 against 3.5 5.5 5.5: as extreme as A's sum 6.5
        # are the 4 splits of sums 6.5 (twice: either 3.5) and 14.5 (twice).
        self.assertAlmostEqual(compare.mann_whitney([1, 1, 2], [2, 3, 3]), 0.2)
        self.assertEqual(compare.wilcoxon([0, 0, 0]), 1.0)

    def test_the_distributions_count_every_split_and_every_signing_ties_and_all(self):
        rng = random.Random(10)
        for n in (1, 2, 5, 9, 12):
            ranks = tuple(sorted(compare.doubled_ranks([rng.randrange(4) for _ in range(n)])))
            with self.subTest(ranks=ranks):
                signings = Counter(sum(r for r, sign in zip(ranks, signs) if sign)
                                   for signs in itertools.product((0, 1), repeat=n))
                self.assertEqual(compare.signed_sums(ranks), tuple(signings[s] for s in range(sum(ranks) + 1)))
                for size in range(n + 1):
                    splits = Counter(map(sum, itertools.combinations(ranks, size)))
                    self.assertEqual(compare.subset_sums(ranks, size),
                                     tuple(splits[s] for s in range(sum(ranks) + 1)))

    def test_order_statistics_of_many_estimates_are_those_of_all_sorted(self):
        # Beyond the estimates sorted whole; heavy ties, as a report's four
        # places give them, and one value throughout.
        rng = random.Random(11)
        for m, n, places in ((100, 100, 3), (120, 95, 2), (100, 100, None)):
            xs = [round(rng.gauss(0, 0.05), places) if places else 0.25 for _ in range(m)]
            ys = [round(rng.gauss(0.01, 0.05), places) if places else 0.25 for _ in range(n)]
            d = [y - x for x, y in zip(xs, ys)]
            every = {"differences": (compare.differences(xs, ys), sorted(y - x for x in xs for y in ys)),
                     "walsh": (compare.walsh_averages(d),
                               sorted((d[i] + d[j]) / 2 for i in range(len(d)) for j in range(i, len(d))))}
            for name, (kth, ordered) in every.items():
                self.assertGreater(len(ordered), compare.SORTED_WHOLE)
                # Down from the middle, across the edge of the estimates
                # sorted for the one before.
                middle = len(ordered) // 2
                for k in (1, 2, 97, *range(middle + 1, max(0, middle - 3000), -1), len(ordered) - 96, len(ordered)):
                    with self.subTest(m=m, n=n, places=places, estimates=name, k=k):
                        self.assertAlmostEqual(kth(k), ordered[k - 1], delta=compare.RESOLUTION)

    def test_interval_ranks_from_the_tables(self):
        # 5 and 5 runs: [3rd, 3rd from the top] of the 25 ratios, 1 - 2 x 4/252;
        # 10 pairs: [9th, 9th from the top] of the 55 Walsh averages, 1 - 2 x 25/1024.
        u = compare.subset_sums(tuple(range(2, 21, 2)), 5)[::2][15:]
        self.assertEqual(compare.ratio_interval_rank(u), (3, 1 - 8 / 252))
        t = compare.signed_sums(tuple(range(2, 21, 2)))[::2]
        self.assertEqual(compare.ratio_interval_rank(t), (9, 1 - 50 / 1024))

    def test_the_interval_leaves_out_the_ranks_the_test_allows(self):
        # 8 pairs: P(T <= 3) = 5/256, P(T <= 4) = 7/256, so the 95 % interval
        # runs from the 4th smallest to the 4th largest of the 36 averages.
        t = compare.signed_sums(tuple(range(2, 17, 2)))[::2]
        rank, coverage = compare.ratio_interval_rank(t)
        self.assertEqual(compare.hodges_lehmann(lambda k: k - 1, 36, rank, coverage), (17.5, 3, 32, 1 - 10 / 256))

    def test_many_runs_take_the_normal_approximation_for_the_interval_too(self):
        # 100 and 100 runs: mn / 2 - 1.96 sqrt(mn (m + n + 1) / 12) = 5000 - 802.3;
        # 100 pairs: m (m + 1) / 4 - 1.96 sqrt(m (m + 1) (2m + 1) / 24) = 2525 - 570.0.
        self.assertEqual(compare.ratio_interval_rank_normal(5000, 10000 * 201 / 12)[0], 4198)
        a, b = noisy_runs(100, 1), noisy_runs(100, 2, lambda routine, value: 1.2)
        xs = [math.log(run.trials[0].seconds) for run in a]
        ys = [math.log(run.trials[0].seconds) for run in b]
        d = [y - x for x, y in zip(xs, ys)]
        estimates = {False: sorted(y - x for x in xs for y in ys),
                     True: sorted((d[i] + d[j]) / 2 for i in range(100) for j in range(i, 100))}
        for paired, rank in ((False, 4198), (True, 1955)):
            with self.subTest(paired=paired):
                comparison = compare.compare(a, b, paired)
                self.assertEqual(set(verdicts(comparison).values()), {"slower"})
                low, high = comparison.trials[0].ratio_interval
                self.assertAlmostEqual(math.log(low), estimates[paired][rank - 1])
                self.assertAlmostEqual(math.log(high), estimates[paired][-rank])
                self.assertAlmostEqual(comparison.trials[0].coverage, 0.95, places=3)


def one_trial(a_seconds, b_seconds):
    """Runs in which only popcnt_a on 0 (line 4) differs from run to run."""
    return runs_of({4: a_seconds}), runs_of({4: b_seconds})


class Verdicts(unittest.TestCase):
    def test_a_trial_of_no_measurable_time_has_no_ratio(self):
        zero = read_report(edit(GOOD, 4, b"0.5690", b"0.0000"), "zero.txt")
        for a, b in (([zero], noisy_runs(3, 1)), (noisy_runs(3, 1), [zero])):
            with self.assertRaisesRegex(ToolError, r"^zero.txt: line 4: popcnt_a on 0x00000000 took 0.0000 s, "):
                compare.compare(a, b, False)

    def test_b_equal_to_a(self):
        for paired in (False, True):
            with self.subTest(paired=paired):
                c = compare.compare(noisy_runs(8, 1), noisy_runs(8, 2), paired)
                self.assertLessEqual(set(verdicts(c).values()), {"no difference", "within"})
                self.assertAlmostEqual(c.geometric_means["all"], 1.0, delta=0.002)

    def test_b_slower_on_sixteen_set_bits_only(self):
        slower = noisy_runs(8, 2, lambda routine, value: 1.10 if value in SIXTEEN_BITS else 1.0)
        for paired in (False, True):
            with self.subTest(paired=paired):
                c = compare.compare(noisy_runs(8, 1), slower, paired)
                for t in c.trials:
                    if int(t.hex, 16) in SIXTEEN_BITS:
                        self.assertEqual(t.verdict, "slower")
                        self.assertLess(t.ratio_interval[0], 1.10)
                        self.assertLess(1.10, t.ratio_interval[1])
                        self.assertAlmostEqual(t.ratio, 1.10, delta=0.005)
                    else:
                        self.assertIn(t.verdict, ("no difference", "within"), t)

    def test_half_a_percent_is_under_the_threshold(self):
        # Significant where p < 0.05, but within 1 %: not called slower.
        c = compare.compare(noisy_runs(8, 1), noisy_runs(8, 2, lambda routine, value: 1.005), False)
        self.assertEqual(set(verdicts(c).values()), {"no difference", "within"})
        for t in c.trials:
            self.assertEqual(t.verdict, "within" if t.p < 0.05 else "no difference", t)
        with_less = compare.compare(noisy_runs(8, 1), noisy_runs(8, 2, lambda routine, value: 1.005), False, 0.002)
        self.assertIn("slower", verdicts(with_less).values())

    def test_a_large_difference_that_is_not_significant(self):
        a, b = one_trial([1.00, 1.20, 0.90, 1.10], [1.05, 1.25, 0.95, 1.00])
        first = compare.compare(a, b, False).trials[0]
        self.assertGreater(first.ratio, 1.01)
        self.assertGreater(first.p, 0.05)
        self.assertEqual(first.verdict, "no difference")

    def test_pairs_see_through_a_drift(self):
        # The machine slows down run by run; B is 2 % slower in every pair.
        drift = [1.0 + 0.05 * k for k in range(8)]
        a, b = one_trial(drift, [round(s * 1.02, 4) for s in drift])
        self.assertEqual(compare.compare(a, b, True).trials[0].verdict, "slower")
        self.assertEqual(compare.compare(a, b, False).trials[0].verdict, "no difference")

    def test_two_runs_a_side_are_too_few(self):
        for paired in (False, True):
            with self.subTest(paired=paired):
                c = compare.compare(noisy_runs(2, 1), noisy_runs(2, 2, lambda routine, value: 2.0), paired)
                self.assertTrue(c.too_few)
                self.assertEqual(set(verdicts(c).values()), {"too few runs"})
                self.assertAlmostEqual(c.smallest_p, 0.5 if paired else 1 / 3)

    def test_b_faster_everywhere_and_its_means(self):
        c = compare.compare(noisy_runs(8, 1), noisy_runs(8, 2, lambda routine, value: 0.8), True)
        self.assertEqual(set(verdicts(c).values()), {"faster"})
        self.assertAlmostEqual(c.geometric_means["popcnt64_b"], 0.8, delta=0.004)
        self.assertEqual(c.crossovers["a"], c.crossovers["b"])


if __name__ == "__main__":
    unittest.main()
