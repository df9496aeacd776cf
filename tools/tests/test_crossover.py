"""The one crossover, on handmade figures whose answers are known by hand;
tests/check_crossover.py holds popcount_epochs' to the same answers on
these and on many more."""

import unittest

from popcount_tools.crossover import crossover_of_ratios

# (set bits, b/a) per value in the table's order, and the crossover.
CASES = [
    ([(0, 1.0), (1, 1.2), (1, 1.2), (2, 1.05), (4, 0.75), (8, 0.5)], 4),
    # Cheaper on 0 but not on 1 set bit: from 2 on.
    ([(0, 0.9), (1, 1.2), (2, 0.95), (4, 0.75)], 2),
    ([(0, 0.9), (1, 0.9), (2, 0.8)], 0),
    # Not cheaper on the most set bits: none.
    ([(0, 0.9), (1, 0.9), (64, 1.1)], None),
    # Dearer again on 4 set bits: from 8 on.
    ([(0, 2.0), (2, 0.7), (4, 1.3), (8, 0.4)], 8),
    # A tie is not cheaper, even a hair under it.
    ([(0, 2.0), (2, 1.0)], None),
    ([(0, 2.0), (2, 0.9999999999999999)], 2),
    ([(0, 2.0), (2, 1.0), (4, 0.5)], 4),
    # Two values of one count of set bits: both must be cheaper.
    ([(0, 1.5), (1, 0.9), (1, 1.1), (2, 0.8)], 2),
    ([(0, 1.5), (1, 0.9), (1, 0.9), (2, 0.8)], 1),
]


class Crossover(unittest.TestCase):
    def test_the_fewest_set_bits_from_which_the_tree_is_cheaper_on_every_value(self):
        for ratios, expected in CASES:
            with self.subTest(ratios=ratios):
                self.assertEqual(crossover_of_ratios(ratios), expected)


if __name__ == "__main__":
    unittest.main()
