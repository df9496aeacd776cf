"""B/A of a run of popcount_epochs --versus made again from its file's own
epochs: on handmade pairs whose figures are worked out by hand, on the
run docs/versus ships (the program's own figures, which must be what its
epochs give), and on files whose stated figures their epochs do not give,
each refused naming its trial and field, however close short of the
epochs' rounding."""

import json
import math
import os
import unittest

from popcount_tools import versus, versus_pairs
from popcount_tools.trials import TIMED_TRIALS
from .fixtures import TOOLS, VERSUS_METHOD, json_bytes, versus_document
from popcount_tools.versus_pairs import BLOCKS_DIFFER, FEW_BLOCKS, FEW_PAIRS

SHIPPED = os.path.join(TOOLS, "..", "docs", "versus", "versus.json")


def slot(rounds, disturbed=()):
    """A slot's entry from (block, A's epoch, B's epoch) per round, B first
    in the second and third of every four rounds; the rounds named in
    disturbed disturbed on B's side."""
    return {"epochs": {"a": [a for _, a, _ in rounds], "b": [b for _, _, b in rounds]},
            "b_first": [k % 4 in (1, 2) for k in range(len(rounds))],
            "disturbed": {"a": [False] * len(rounds), "b": [k in disturbed for k in range(len(rounds))]}}, \
        [block for block, _, _ in rounds]


def at_two_speeds(factor, slow_factor, blocks=16):
    """Blocks of 12 rounds, every other one slow (1.6 times as dear), B's
    epochs factor times A's, and slow_factor times that where slow."""
    return [(block, 2.0 * (1.6 if slow else 1) * (1 + k / 1000),
             2.0 * (1.6 if slow else 1) * (1 + k / 1000) * factor * (slow_factor if slow else 1))
            for block in range(blocks) for k in range(12) for slow in [k % 2 == 1]]


METHOD = versus_pairs.Method.stated(VERSUS_METHOD)


def figure(rounds, disturbed=()):
    """The one reading the rounds' epochs allow: B/A with its interval, and
    why it is unsteady."""
    choices = versus_pairs.given(*slot(rounds, disturbed), METHOD).choices
    assert choices is not None and len(choices) == 1
    return choices[0]


class HandmadePairs(unittest.TestCase):
    def test_b_over_a_from_the_pairs_in_the_fastest_state_and_why_it_is_unsteady(self):
        # (rounds, B/A, the cause); a block of an even count of pairs gives
        # the geometric mean of its two middle ratios.
        spread = [(block, 2.0, 2.0 * 1.02 * math.exp((block - 7.5) / 1000)) for block in range(16) for _ in range(6)]
        seesaw = [(block, 2.0 * (1.049 if block % 2 else 1), 2.0 * (1 if block % 2 else 1.049))
                  for block in range(5) for _ in range(4)]
        cases = [
            (at_two_speeds(1.05, 1.0), 1.05, None),
            (at_two_speeds(1.02, 1.08), 1.02, None),  # the slow rounds left out, however B meets them
            (spread, 1.02, None),
            (seesaw, 1.049, BLOCKS_DIFFER),  # within each side's state, blocks 10 % apart
            ([(block, 2.0, 2.0 * 1.01) for block in range(16)], 1.01, FEW_PAIRS),
            ([(block, 2.0, 2.0 * 1.01) for block in range(4) for _ in range(10)], 1.01, FEW_BLOCKS),
        ]
        for rounds, ratio, cause in cases:
            with self.subTest(ratio=ratio, cause=cause):
                found, why = figure(rounds)
                self.assertAlmostEqual(found.ratio, ratio, places=9)
                self.assertEqual(why, cause)
        moving = versus_pairs.given(*slot(at_two_speeds(1.02, 1.08)), METHOD)
        self.assertAlmostEqual(moving.dearer_over_cheaper[1], 1.08, places=9)

    def test_the_turn_the_second_epoch_pays_leaves_a_build_against_itself_at_one(self):
        # The second epoch of each pair 0.2 % dearer, and past its first
        # four rounds a block's pairs that B began out of the state: six
        # pairs of A first to two of B first, and yet B/A 1 in every block.
        rounds = []
        for block in range(16):
            for k in range(12):
                b_first = (12 * block + k) % 4 in (1, 2)
                speed = 1.5 if k >= 4 and b_first else 1.0
                rounds.append((block, 2.0 * speed * (1.002 if b_first else 1), 2.0 * speed * (1 if b_first else 1.002)))
        found, why = figure(rounds)
        self.assertEqual((why, found.pairs, found.blocks), (None, 128, 16))
        self.assertAlmostEqual(found.ratio, 1.0, places=12)
        self.assertAlmostEqual(found.low, 1.0, places=12)
        self.assertAlmostEqual(found.high, 1.0, places=12)

    def test_the_pairs_are_chosen_by_their_cost_never_by_one_side_s_limit(self):
        # Five cheap epochs of A's (their B disturbed) set its limit under
        # B's; the pairs spread alike on both sides, so B/A is 1, where
        # cutting each side at its own limit would leave out the pairs of
        # A's dearest epochs and read B/A high.
        spread = [1.00, 1.01, 1.02, 1.03, 1.04]
        rounds = [(block, 2.0 * spread[k % 25 // 5], 2.0 * spread[k % 5]) for block in range(6) for k in range(50)]
        rounds += [(5, 2.0 * 0.99, 2.0)] * 5
        entry, block_of = slot(rounds, disturbed=range(300, 305))
        entry["b_first"] = [k % 50 >= 25 for k in range(len(rounds))]
        choices = versus_pairs.given(entry, block_of, METHOD).choices
        assert choices is not None
        found, _ = choices[0]
        self.assertEqual(found.pairs, 300)
        self.assertAlmostEqual(found.ratio, 1.0, places=12)

    def test_disturbed_pairs_are_left_out_and_the_interval_is_the_blocks_median_s(self):
        rounds = [(block, 2.0, 2.0 * math.exp((block - 7.5) / 1000)) for block in range(16) for _ in range(9)]
        # Every third round's B epoch disturbed, and read as cut short.
        rounds = [(block, a, 0.5 if k % 3 == 0 else b) for k, (block, a, b) in enumerate(rounds)]
        found, why = figure(rounds, range(0, len(rounds), 3))
        self.assertEqual((why, found.pairs, found.blocks), (None, 96, 16))
        self.assertAlmostEqual(found.ratio, 1.0, places=12)
        # Of 16 blocks, the 4th to the 13th: 97.87 %.
        self.assertAlmostEqual(found.low, math.exp(-4.5 / 1000), places=12)
        self.assertAlmostEqual(found.high, math.exp(4.5 / 1000), places=12)
        self.assertEqual(round(found.coverage * 100, 2), 97.87)


class Files(unittest.TestCase):
    def test_the_shipped_run_is_what_its_epochs_give(self):
        with open(SHIPPED, "rb") as file:
            run = versus.read_versus(file.read(), "versus.json")
        self.assertEqual(len(run.trials), len(TIMED_TRIALS))

    def test_a_figure_its_epochs_do_not_give_is_refused_with_its_trial_and_field(self):
        with open(SHIPPED, encoding="utf-8") as file:
            shipped = json.load(file)
        steady = next(k for k, entry in enumerate(shipped["trials"]) if entry["ratio_interval"])
        label = f"{shipped['trials'][steady]['routine']}/{shipped['trials'][steady]['value']}"
        entry = shipped["trials"][steady]
        ratio, interval = entry["ratio"], entry["ratio_interval"]

        def forged(**values):
            copy = json.loads(json.dumps(shipped))
            copy["trials"][steady].update(values)
            return copy
        every_half = json.loads(json.dumps(shipped))
        for each in every_half["trials"]:
            each.update(ratio=0.5, ratio_interval={**interval, "low": 0.49, "high": 0.51}, unsteady=None,
                        verdict="faster")
        cases = [(every_half, "trials[0].ratio: 0.5 for popcnt_a/0x00000000, where its epochs give"),
                 (forged(ratio=round(ratio + 2e-5, 6), ratio_interval={**interval, "high": interval["high"] + 1e-4}),
                  f"trials[{steady}].ratio: {round(ratio + 2e-5, 6)!r} for {label}, where its epochs give "
                  f"{ratio:.6f}"),
                 (forged(ratio_interval={**interval, "low": round(interval["low"] - 1e-3, 6)}),
                  f"trials[{steady}].ratio_interval.low: "),
                 (forged(ratio_interval={**interval, "high": round(interval["high"] + 1e-3, 6)}),
                  f"trials[{steady}].ratio_interval.high: "),
                 (forged(ratio_interval={**interval, "coverage_pct": 99.5}),
                  f"trials[{steady}].ratio_interval.coverage_pct: 99.5 for {label}, where its epochs give "
                  f"{interval['coverage_pct']:.2f}"),
                 (forged(usable_pairs=entry["usable_pairs"] + 1), f"trials[{steady}].usable_pairs: "),
                 (forged(blocks=entry["blocks"] - 1), f"trials[{steady}].blocks: "),
                 (forged(pairs_in_state=entry["pairs_in_state"] + 1), f"trials[{steady}].pairs_in_state: "),
                 (forged(own_figures_disagree=not entry["own_figures_disagree"]),
                  f"trials[{steady}].own_figures_disagree: "),
                 (forged(ratio_interval=None, unsteady=BLOCKS_DIFFER, verdict=None),
                  f"trials[{steady}].unsteady: \"the blocks differ\" for {label}, where its epochs give null"),
                 (forged(dearer_over_cheaper=entry["dearer_over_cheaper"] + 0.01),
                  f"trials[{steady}].dearer_over_cheaper: "),
                 ({**shipped, "geometric_mean": {**shipped["geometric_mean"], "all": 0.5}},
                  "geometric_mean.all: 0.5, where its trials' B/A give "),
                 ({**shipped, "geometric_mean": {"all": shipped["geometric_mean"]["all"]}},
                  "geometric_mean: of all, where the trials' routines and all are ")]
        for document, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(versus.VersusError) as refused:
                    versus.read_versus(json_bytes(document), "v.json")
                self.assertIn(f"v.json: {message}", str(refused.exception))

    def test_an_unsteady_trial_stated_steady_is_refused(self):
        document = versus_document({"popcnt_b/0x00000000": None})
        entry = document["trials"][1]
        found, cause = versus_pairs.given(entry, document["block_of_round"], METHOD).choices[0]
        self.assertIsNotNone(cause)
        entry.update(unsteady=None, verdict="no difference", ratio_interval={
            "low": round(min(found.low, 0.999), 6), "high": round(max(found.high, 1.001), 6), "coverage_pct": 97.87})
        with self.assertRaises(versus.VersusError) as refused:
            versus.read_versus(json_bytes(document), "v.json")
        self.assertEqual(str(refused.exception), "v.json: trials[1].unsteady: null for popcnt_b/0x00000000, where "
                                                 f"its epochs give {cause!r}")

    def test_a_figure_within_the_rounding_of_the_epochs_is_taken(self):
        # Epochs of 2 ns to 6 decimals: B/A known to about 5e-7, and written
        # to 6 decimals itself.
        for change, taken in [(0.0, True), (4e-7, True), (-4e-7, True), (3e-6, False), (-3e-6, False)]:
            with self.subTest(change=change):
                document = versus_document({"popcnt_a/0x00000011": 1.03})
                document["trials"][6]["ratio"] += change
                if taken:
                    versus.read_versus(json_bytes(document), "v.json")
                else:
                    with self.assertRaisesRegex(versus.VersusError, r"trials\[6\]\.ratio: "):
                        versus.read_versus(json_bytes(document), "v.json")


if __name__ == "__main__":
    unittest.main()
