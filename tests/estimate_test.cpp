#include "bench/epochs/estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace {

// Order statistics on figures whose answers are known: the figures 1 to n
// in any order, so that the k-th smallest is k.
std::vector<double> one_to(int n) {
  std::vector<double> figures;
  for (int k = n; k >= 1; --k) {
    figures.push_back(k);
  }
  return figures;
}

TEST(QuantileOf, GivesTheOrderStatisticAndItsDistributionFreeInterval) {
  struct known {
    int n;
    double q;
    double value, low, high, coverage;
  };
  // B, the figures under the true quantile, is binomial(n, q); the
  // interval [l-th, u-th] covers P(l <= B < u). 100 figures at 0.1:
  // P(B <= 4) = 0.0237, P(B <= 16) = 0.9794; 15 at 0.5: P(B <= 3) =
  // 576 / 32768, P(B <= 11) = 1 - 576 / 32768; 16 at 0.5 (a run's
  // blocks): P(B <= 3) = 697 / 65536; 9 at 0.5: P(B <= 1) = 10 / 512; 50
  // at 0.5: P(B <= 17) = 0.0164, P(B <= 18) = 0.0325, past the 2.5 % tail.
  const known cases[] = {
      {100, 0.1, 10, 5, 17, 0.9794 - 0.0237},     {50, 0.5, 25, 18, 33, 1 - 2 * 0.016420},
      {15, 0.5, 8, 4, 12, 1 - 2 * 576.0 / 32768}, {16, 0.5, 8, 4, 13, 1 - 2 * 697.0 / 65536},
      {9, 0.5, 5, 2, 8, 1 - 2 * 10.0 / 512},      {1, 0.5, 1, 1, 1, 0.0}};
  for (const known& c : cases) {
    const quantile_estimate found = quantile_of(one_to(c.n), c.q);
    EXPECT_EQ(found.value, c.value) << c.n << " figures at " << c.q;
    EXPECT_EQ(found.range.low, c.low) << c.n << " figures at " << c.q;
    EXPECT_EQ(found.range.high, c.high) << c.n << " figures at " << c.q;
    EXPECT_NEAR(found.range.coverage, c.coverage, 1e-4) << c.n << " figures at " << c.q;
  }
}

// A handmade run of one slot: blocks of epochs, round after round.
struct handmade {
  std::vector<double> ns;
  std::vector<bool> disturbed;
  std::vector<int> block_of;

  void add(int block, double epoch, bool was_disturbed = false) {
    ns.push_back(epoch);
    disturbed.push_back(was_disturbed);
    block_of.push_back(block);
  }
  epoch_series series() const { return {ns, disturbed, block_of}; }
};

// 16 blocks of 30 epochs a little over 2 ns each, from a fixed seed: a
// steady machine.
handmade steady_run(unsigned seed = 1) {
  std::mt19937_64 generator(seed);
  std::uniform_real_distribution<double> noise(0, 0.02);
  handmade run;
  for (int block = 0; block < 16; ++block) {
    for (int epoch = 0; epoch < 30; ++epoch) {
      run.add(block, 2.0 * (1 + noise(generator)));
    }
  }
  return run;
}

TEST(EstimateTrial, IsTheMedianOverTheBlocksOfTheirTypicalCheapEpochs) {
  const trial_estimate found = estimate_trial(steady_run().series());
  EXPECT_EQ(found.cost.unsteady, unsteady_cause::none);
  EXPECT_EQ(found.cost.blocks, 16U);
  EXPECT_EQ(found.cost.usable, 480U);
  EXPECT_GT(found.cost.value, 2.0);
  EXPECT_LT(found.cost.value, 2.02);
  EXPECT_LE(found.cost.range.low, found.cost.value);
  EXPECT_GE(found.cost.range.high, found.cost.value);
  EXPECT_LT(found.cost.range.high - found.cost.range.low, 0.01);
  EXPECT_NEAR(found.cost.range.coverage, 1 - 2 * 697.0 / 65536, 1e-6);
  EXPECT_GE(found.cheapest, 2.0);
  EXPECT_EQ(found.epochs, 480U);
}

// The cheapest epoch decided the old estimate: one fast epoch made every
// other epoch unclean. Here it moves nothing: not one fast epoch in the
// run, nor one in every block (which the run calls unsteady, for the
// machine ran at two speeds).
TEST(EstimateTrial, OneFastOutlierEpochDoesNotMoveIt) {
  const handmade run = steady_run();
  const double without = estimate_trial(run.series()).cost.value;
  handmade one = run;
  one.ns[77] = 1.0;
  handmade one_a_block = run;
  for (std::size_t k = 5; k < run.ns.size(); k += 30) {
    one_a_block.ns[k] = 1.0;
  }
  const trial_estimate in_the_run = estimate_trial(one.series());
  EXPECT_NEAR(in_the_run.cost.value, without, without * 0.002);
  EXPECT_EQ(in_the_run.cost.unsteady, unsteady_cause::none);
  const trial_estimate in_every_block = estimate_trial(one_a_block.series());
  EXPECT_NEAR(in_every_block.cost.value, without, without * 0.002);
  EXPECT_EQ(in_every_block.cost.unsteady, unsteady_cause::speeds_differ);
}

// Epochs with evidence of disturbance are left out and counted: here each
// of them read fast, which would pull the figure down if it counted.
TEST(EstimateTrial, LeavesDisturbedEpochsOutAndCountsThem) {
  handmade run = steady_run();
  for (std::size_t k = 0; k < run.ns.size(); k += 7) {
    run.ns[k] = 1.0;
    run.disturbed[k] = true;
  }
  const trial_estimate found = estimate_trial(run.series());
  EXPECT_EQ(found.disturbed, 69U);
  EXPECT_EQ(found.cost.usable, 480U - 69U);
  EXPECT_GT(found.cheapest, 2.0);
  EXPECT_GT(found.cost.value, 2.0);
}

// Too little to vouch for: no interval, and why.
TEST(EstimateTrial, IsUnsteadyWithNoIntervalWhereTheRunCannotVouchForIt) {
  struct known {
    const char* what;
    int blocks;
    int epochs_per_block;
    int disturbed_every;  // 0: none
    double slow_share;    // epochs in each block that run 1.5 times as long
    double block_step;    // each block this much dearer than the one before
    unsteady_cause cause;
  };
  const known cases[] = {
      {"16 blocks of one epoch", 16, 1, 0, 0, 0, unsteady_cause::few_epochs},
      {"every epoch disturbed", 16, 30, 1, 0, 0, unsteady_cause::few_epochs},
      {"three blocks", 3, 60, 0, 0, 0, unsteady_cause::few_blocks},
      {"blocks of four epochs", 16, 4, 0, 0, 0, unsteady_cause::few_blocks},
      {"blocks 2 % apart each", 16, 30, 0, 0, 0.02, unsteady_cause::blocks_differ},
      {"two speeds", 16, 30, 0, 0.6, 0, unsteady_cause::speeds_differ},
      {"steady", 16, 30, 0, 0, 0, unsteady_cause::none},
      {"a few disturbed", 16, 30, 5, 0, 0, unsteady_cause::none},
  };
  std::mt19937_64 generator(7);
  std::uniform_real_distribution<double> noise(0, 0.01);
  for (const known& c : cases) {
    handmade run;
    for (int block = 0; block < c.blocks; ++block) {
      for (int epoch = 0; epoch < c.epochs_per_block; ++epoch) {
        const bool slow = epoch < c.slow_share * c.epochs_per_block;
        const bool disturbed = c.disturbed_every > 0 && epoch % c.disturbed_every == 0;
        run.add(block, 2.0 * (1 + c.block_step * block) * (slow ? 1.5 : 1) * (1 + noise(generator)),
                disturbed);
      }
    }
    const trial_estimate found = estimate_trial(run.series());
    EXPECT_EQ(found.cost.unsteady, c.cause) << c.what;
  }
}

// With every epoch disturbed there is still a figure, of them all, for the
// report and the tools; it is unsteady.
TEST(EstimateTrial, HasAFigureOfAllTheEpochsWhereNoneIsUsable) {
  handmade run = steady_run();
  for (std::size_t k = 0; k < run.ns.size(); ++k) {
    run.disturbed[k] = true;
  }
  const trial_estimate found = estimate_trial(run.series());
  EXPECT_EQ(found.cost.unsteady, unsteady_cause::few_epochs);
  EXPECT_EQ(found.disturbed, 480U);
  EXPECT_NEAR(found.cost.value, 2.0, 0.04);
  EXPECT_GE(found.cheapest, 2.0);
  const ratio_estimate ratio = estimate_ratio(run.series(), found, run.series(), found);
  EXPECT_DOUBLE_EQ(ratio.ratio.value, 1.0);
}

// Neighbouring epochs that move together, as the machine's speed drifts:
// the same epochs in the order of a slow trend, so that each block holds
// a slice of it, against the same epochs in no order. The interval comes
// from how the blocks differ, so the drifting run's is the wider.
TEST(EstimateTrial, GivesADriftingRunAWiderIntervalThanAnIndependentOne) {
  std::mt19937_64 generator(3);
  std::uniform_real_distribution<double> spread(0, 0.08);
  std::vector<double> epochs(480);
  for (double& epoch : epochs) {
    epoch = 2.0 * (1 + spread(generator));
  }
  std::vector<double> trend = epochs;
  std::sort(trend.begin(), trend.end());
  handmade independent;
  handmade drifting;
  for (std::size_t k = 0; k < epochs.size(); ++k) {
    independent.add(static_cast<int>(k / 30), epochs[k]);
    drifting.add(static_cast<int>(k / 30), trend[k]);
  }
  const run_figure apart = estimate_trial(independent.series()).cost;
  const run_figure together = estimate_trial(drifting.series()).cost;
  EXPECT_GT(together.range.high - together.range.low, 3 * (apart.range.high - apart.range.low));
}

// b/a per block from the rounds in which neither trial was disturbed: the
// tree's epochs read 1.6 times the bit-clearing routine's, but in every
// third round the bit-clearing epoch was disturbed and the tree read 1 ns.
TEST(EstimateRatio, IsTheMedianOverTheBlocksOfTheirFiguresRatioInUndisturbedRounds) {
  handmade clearing = steady_run(1);
  handmade tree = steady_run(2);
  for (std::size_t k = 0; k < tree.ns.size(); ++k) {
    tree.ns[k] *= 1.6;
    if (k % 3 == 0) {
      clearing.disturbed[k] = true;
      tree.ns[k] = 1.0;
    }
  }
  const trial_estimate a = estimate_trial(clearing.series());
  const trial_estimate b = estimate_trial(tree.series());
  const ratio_estimate found = estimate_ratio(clearing.series(), a, tree.series(), b);
  EXPECT_NEAR(found.ratio.value, 1.6, 0.02);
  EXPECT_EQ(found.ratio.usable, 320U);
  EXPECT_EQ(found.rounds, 480U);
  EXPECT_EQ(found.tree_cheaper, 160U);
  // The tree's own epochs ran at two speeds, so its figure is unsteady,
  // and so is a ratio of it; of two steady trials, the ratio is steady.
  EXPECT_EQ(b.cost.unsteady, unsteady_cause::speeds_differ);
  EXPECT_EQ(found.ratio.unsteady, unsteady_cause::trial_unsteady);
  EXPECT_EQ(estimate_ratio(clearing.series(), a, tree.series(), a).ratio.unsteady,
            unsteady_cause::none);
}

// A figure as the checks see it: a value with an interval, steady or not.
run_figure figure(double value, double low, double high,
                  unsteady_cause unsteady = unsteady_cause::none) {
  return {value, {low, high, 0.979}, unsteady, 16, 480};
}

trial_estimate trial_at(double ns, unsteady_cause unsteady = unsteady_cause::none) {
  return {figure(ns, ns * 0.99, ns * 1.01, unsteady), ns, ns, 0, 480};
}

ratio_estimate ratio_of(double value, double spread,
                        unsteady_cause unsteady = unsteady_cause::none) {
  return {figure(value, value - spread, value + spread, unsteady), 0, 480};
}

// One story: the trials' figures, 1.391 ns for the tree and 1.092 for the
// bit-clearing routine, give 1.274; a b/a of 1.0032 whose interval leaves
// that out disagrees with them.
TEST(EstimatesAgree, OnlyWhereTheTrialsRatioLiesInBOverAsInterval) {
  struct known {
    double clearing, tree, ratio, spread;
    unsteady_cause unsteady;
    bool agree;
  };
  const known cases[] = {
      {1.092, 1.391, 1.0032, 0.01, unsteady_cause::none, false},
      {1.092, 1.391, 1.27, 0.01, unsteady_cause::none, true},
      {1.092, 1.391, 1.26, 0.01, unsteady_cause::none, false},
      {1.092, 1.391, 1.27, 0.01, unsteady_cause::blocks_differ, false},
  };
  for (const known& c : cases) {
    EXPECT_EQ(estimates_agree(trial_at(c.clearing), trial_at(c.tree),
                              ratio_of(c.ratio, c.spread, c.unsteady)),
              c.agree)
        << "b/a " << c.ratio;
  }
  EXPECT_FALSE(estimates_agree(trial_at(1.092, unsteady_cause::few_epochs), trial_at(1.391),
                               ratio_of(1.27, 0.01)));
}

TEST(CrossoverOf, IsTheFewestSetBitsFromWhichTheTreeIsCheaperOnEveryValue) {
  const std::vector<int> bits = {0, 1, 1, 2, 4, 8, 16, 32};
  struct known {
    std::vector<double> ratios;
    double spread;
    int unsteady_at;  // the value whose b/a is unsteady, -1 for none
    int set_bits;
    bool sure;
    int doubtful_bits;
  };
  const known cases[] = {
      // Cheaper from 4 on; sure, for 2 set bits lies above 1 and 4 below.
      {{1.0, 1.2, 1.2, 1.05, 0.75, 0.5, 0.3, 0.15}, 0.01, -1, 4, true, -1},
      // The tree is cheaper on 0 but not on 1 set bit: from 2 on.
      {{0.9, 1.2, 1.2, 0.95, 0.75, 0.5, 0.3, 0.15}, 0.01, -1, 2, true, -1},
      // At 2 set bits the ratio is 1.005, but its interval holds 1.
      {{1.0, 1.2, 1.2, 1.005, 0.75, 0.5, 0.3, 0.15}, 0.01, -1, 4, false, 2},
      // Cheaper everywhere: from 0; nothing below to decide.
      {{0.9, 0.9, 0.9, 0.8, 0.7, 0.5, 0.3, 0.15}, 0.01, -1, 0, true, -1},
      // Not cheaper on the value with the most set bits: none.
      {{0.9, 0.9, 0.9, 0.8, 0.7, 0.5, 0.3, 1.1}, 0.01, -1, -1, true, -1},
      // Cheaper from 8 on, but 16's interval reaches 1.
      {{1.5, 1.5, 1.5, 1.4, 1.1, 0.9, 0.995, 0.8}, 0.01, -1, 8, false, 16},
      // Cheaper from 4 on, but 2's b/a, which decides it, is unsteady.
      {{1.0, 1.2, 1.2, 1.05, 0.75, 0.5, 0.3, 0.15}, 0.01, 3, 4, false, 2},
      // An unsteady b/a that decides nothing leaves it sure.
      {{1.0, 1.2, 1.2, 1.05, 0.75, 0.5, 0.3, 0.15}, 0.01, 1, 4, true, -1},
  };
  for (const known& c : cases) {
    std::vector<ratio_estimate> ratios;
    for (std::size_t k = 0; k < c.ratios.size(); ++k) {
      ratios.push_back(ratio_of(c.ratios[k], c.spread,
                                static_cast<int>(k) == c.unsteady_at ? unsteady_cause::blocks_differ
                                                                     : unsteady_cause::none));
    }
    const crossover_estimate found = crossover_of(bits, ratios);
    EXPECT_EQ(found.set_bits, c.set_bits) << "ratio on 2 set bits " << c.ratios[3];
    EXPECT_EQ(found.sure, c.sure) << "ratio on 2 set bits " << c.ratios[3];
    EXPECT_EQ(found.doubtful_bits, c.doubtful_bits) << "ratio on 2 set bits " << c.ratios[3];
  }
}

}  // namespace
