#include "bench/epochs/figures/estimate.h"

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
  // at 0.5: P(B <= 17) = 0.0164, P(B <= 18) = 0.0325, past the 2.5 % tail;
  // a million (a long run's epochs), as scipy.stats.binom gives them.
  const known cases[] = {
      {100, 0.1, 10, 5, 17, 0.9794 - 0.0237},          {50, 0.5, 25, 18, 33, 1 - 2 * 0.016420},
      {15, 0.5, 8, 4, 12, 1 - 2 * 576.0 / 32768},      {16, 0.5, 8, 4, 13, 1 - 2 * 697.0 / 65536},
      {9, 0.5, 5, 2, 8, 1 - 2 * 10.0 / 512},           {1, 0.5, 1, 1, 1, 0.0},
      {1000000, 0.5, 500000, 499020, 500981, 0.950121}};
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

constexpr int blocks = 16;
constexpr int rounds_per_block = 25;
constexpr std::size_t rounds = std::size_t{blocks} * rounds_per_block;

// A host's weather, round by round: which of its states the machine is
// in, the fastest (0) in about fastest_share of the rounds, the others
// alike, each state lasting a stretch of 4 to 16 rounds. From a fixed seed.
std::vector<int> weather(unsigned seed, int states, double fastest_share) {
  std::mt19937_64 generator(seed);
  std::uniform_int_distribution<int> stretch(4, 16);
  std::uniform_real_distribution<double> draw(0, 1);
  std::uniform_int_distribution<int> slower(1, states - 1);
  std::vector<int> state_of;
  while (state_of.size() < rounds) {
    const int state = draw(generator) < fastest_share ? 0 : slower(generator);
    state_of.insert(state_of.end(), static_cast<std::size_t>(stretch(generator)), state);
  }
  state_of.resize(rounds);
  return state_of;
}

// A trial's epochs in that weather: ns in the fastest state, times the
// state's factor, times its block's own (a process and a placement: every
// other block odd_blocks dearer), with up to 1 % of noise from a fixed
// seed.
handmade run_in(const std::vector<int>& state_of, double ns, const std::vector<double>& factors,
                unsigned seed = 1, double odd_blocks = 0) {
  std::mt19937_64 generator(seed);
  std::uniform_real_distribution<double> noise(0, 0.01);
  handmade run;
  for (std::size_t round = 0; round < state_of.size(); ++round) {
    const int block = static_cast<int>(round) / rounds_per_block;
    run.add(block, ns * factors[static_cast<std::size_t>(state_of[round])] *
                       (1 + odd_blocks * (block % 2)) * (1 + noise(generator)));
  }
  return run;
}

const std::vector<double> one_state = {1.0};
const std::vector<double> three_states = {1.0, 1.8, 2.3};

TEST(EstimateTrial, IsItsCostInTheFastestStateTheWholeRunShowed) {
  // The fastest state in a fifth of the rounds, in stretches, among two
  // slower ones: the figure is the fastest state's, and its interval holds
  // the state's true median, 2 ns plus half the noise.
  const trial_estimate found =
      estimate_trial(run_in(weather(5, 3, 0.2), 2.0, three_states).series());
  EXPECT_EQ(found.cost.unsteady, unsteady_cause::none);
  EXPECT_NEAR(found.cost.value, 2.01, 0.01);
  EXPECT_LE(found.cost.range.low, 2.01);
  EXPECT_GE(found.cost.range.high, 2.01);
  EXPECT_GE(found.cost.range.coverage, confidence);
  EXPECT_GE(found.cost.blocks, fewest_state_blocks);
  EXPECT_LT(found.cost.blocks, 16U);
  EXPECT_EQ(found.cost.blocks, found.block_figures.size());
  EXPECT_NEAR(static_cast<double>(found.in_state) / 400, 0.2, 0.08);
  EXPECT_GT(found.slower, 1.7);
  EXPECT_LT(found.slower, 2.4);
  EXPECT_EQ(found.epochs, 400U);
  EXPECT_NEAR(found.cheapest, 2.0, 0.001);
}

// A trial's interval is the one the run states (state_confidence, 99 %,
// in --help and the JSON's method): the order-statistics interval of its
// blocks' figures at that confidence, holding the state's figure at least
// that often wherever the blocks allow it (from 8 blocks on; 6 blocks'
// whole range covers 96.9 %).
TEST(EstimateTrial, HasTheIntervalAtTheConfidenceTheRunStates) {
  for (const int blocks_seen : {6, 7, 8, 12, 16, 40}) {
    handmade run;
    std::mt19937_64 generator(static_cast<unsigned>(blocks_seen));
    std::uniform_real_distribution<double> noise(0, 0.02);
    for (int block = 0; block < blocks_seen; ++block) {
      for (int epoch = 0; epoch < 5; ++epoch) {
        run.add(block, 2.0 * (1 + noise(generator)));
      }
    }
    const trial_estimate found = estimate_trial(run.series());
    std::vector<double> figures;
    for (const auto& [block, figure] : found.block_figures) {
      figures.push_back(figure);
    }
    ASSERT_EQ(figures.size(), static_cast<std::size_t>(blocks_seen));
    const interval stated = quantile_of(figures, 0.5, state_confidence).range;
    EXPECT_EQ(found.cost.range.low, stated.low) << blocks_seen << " blocks";
    EXPECT_EQ(found.cost.range.high, stated.high) << blocks_seen << " blocks";
    EXPECT_EQ(found.cost.range.coverage, stated.coverage) << blocks_seen << " blocks";
    if (blocks_seen >= 8) {
      EXPECT_GE(found.cost.range.coverage, state_confidence) << blocks_seen << " blocks";
    }
  }
}

TEST(EstimateTrial, IsNotUnsteadyForBlocksThatNeverSawTheState) {
  // Half the blocks spend every round 1.8 times slower: the other half
  // vouch for the figure, and those blocks count for nothing against it.
  std::vector<int> state_of(rounds, 0);
  std::fill(state_of.begin(), state_of.begin() + rounds / 2, 1);
  const trial_estimate found = estimate_trial(run_in(state_of, 2.0, three_states).series());
  EXPECT_EQ(found.cost.unsteady, unsteady_cause::none);
  EXPECT_EQ(found.cost.blocks, 8U);
  EXPECT_NEAR(found.cost.value, 2.01, 0.01);
  EXPECT_NEAR(found.slower, 1.8, 0.02);
}

TEST(EstimateTrial, IsUnsteadyWhereTheRunShowsNoFastestStateItCanVouchFor) {
  std::mt19937_64 generator(11);
  std::uniform_real_distribution<double> anywhere(1, 2);
  handmade drifting;
  handmade scattered;
  for (int round = 0; round < blocks * rounds_per_block; ++round) {
    drifting.add(round / rounds_per_block, 2.0 * (1 + round / 400.0));
    scattered.add(round / rounds_per_block, 2.0 * anywhere(generator));
  }
  handmade rare = run_in(weather(5, 3, 0.03), 2.0, three_states);
  struct known {
    const char* what;
    const handmade& run;
  };
  // One state drifting from 1x to 2x, a speed that no stretch holds, and a
  // fastest state in too few blocks.
  for (const known& c :
       {known{"drifting", drifting}, known{"scattered", scattered}, known{"rare", rare}}) {
    const trial_estimate found = estimate_trial(c.run.series());
    EXPECT_EQ(found.cost.unsteady, unsteady_cause::few_state_blocks) << c.what;
    EXPECT_LT(found.cost.blocks, fewest_state_blocks) << c.what;
  }
}

// The fastest state is found by a low quantile, not the cheapest epoch:
// four epochs at half the cost, each in a block of its own, move nothing;
// where more such epochs come, two to a block, they make the figure
// unsteady rather than their own, for no block sees them as a state.
TEST(EstimateTrial, NoFewFastEpochsDecideIt) {
  const handmade run = run_in(weather(5, 3, 0.2), 2.0, three_states);
  const double without = estimate_trial(run.series()).cost.value;
  handmade four = run;
  handmade many = run;
  for (int block = 0; block < blocks; ++block) {
    const std::size_t first = static_cast<std::size_t>(block) * rounds_per_block;
    if (block < 4) {
      four.ns[first + 3] = 1.0;
    }
    many.ns[first + 3] = 1.0;
    many.ns[first + 11] = 1.0;
  }
  const trial_estimate found = estimate_trial(four.series());
  EXPECT_EQ(found.cost.unsteady, unsteady_cause::none);
  EXPECT_NEAR(found.cost.value, without, without * 0.002);
  EXPECT_EQ(estimate_trial(many.series()).cost.unsteady, unsteady_cause::few_state_blocks);
}

// Epochs with evidence of disturbance are left out and counted: here each
// of them read fast, which would pull the figure down if it counted.
TEST(EstimateTrial, LeavesDisturbedEpochsOutAndCountsThem) {
  handmade run = run_in(weather(5, 1, 1), 2.0, one_state);
  for (std::size_t k = 0; k < run.ns.size(); k += 7) {
    run.ns[k] = 1.0;
    run.disturbed[k] = true;
  }
  const trial_estimate found = estimate_trial(run.series());
  EXPECT_EQ(found.disturbed, 58U);
  EXPECT_EQ(found.cost.usable, 400U - 58U);
  EXPECT_GE(found.cheapest, 2.0);
  EXPECT_GE(found.cost.value, 2.0);
  EXPECT_EQ(found.cost.unsteady, unsteady_cause::none);
}

// Too few usable epochs to vouch for anything; with every epoch disturbed
// there is still a figure, of them all, for the report and the tools.
TEST(EstimateTrial, IsUnsteadyWithTooFewUsableEpochsAndHasAFigureStill) {
  handmade few;
  for (int block = 0; block < blocks; ++block) {
    few.add(block, 2.0);
  }
  EXPECT_EQ(estimate_trial(few.series()).cost.unsteady, unsteady_cause::few_epochs);
  handmade all = run_in(weather(5, 1, 1), 2.0, one_state);
  std::fill(all.disturbed.begin(), all.disturbed.end(), true);
  const trial_estimate found = estimate_trial(all.series());
  EXPECT_EQ(found.cost.unsteady, unsteady_cause::few_epochs);
  EXPECT_EQ(found.disturbed, 400U);
  EXPECT_NEAR(found.cost.value, 2.0, 0.03);
  EXPECT_GE(found.cheapest, 2.0);
}

// b/a where the slower states move the ratio: there the bit-clearing
// routine costs 1.3 times as much and the tree 2.3 times, so that a ratio
// of all the epochs reads far above the fastest state's 0.2. And every
// other block costs 3 % more, on both trials alike: a ratio taken against
// another block's figure would miss.
TEST(EstimateRatio, IsPerBlockTheRatioOfTheTwoTrialsInTheFastestState) {
  const std::vector<int> state_of = weather(9, 2, 0.3);
  const handmade clearing = run_in(state_of, 10.0, {1.0, 1.3}, 1, 0.03);
  const handmade tree = run_in(state_of, 2.0, {1.0, 2.3}, 2, 0.03);
  const trial_estimate a = estimate_trial(clearing.series());
  const trial_estimate b = estimate_trial(tree.series());
  const ratio_estimate found = estimate_ratio(clearing.series(), a, tree.series(), b);
  EXPECT_EQ(found.ratio.unsteady, unsteady_cause::none);
  EXPECT_NEAR(found.ratio.value, 0.2, 0.2 * 0.004);
  EXPECT_LE(found.ratio.range.low, 0.2);
  EXPECT_GE(found.ratio.range.high, 0.2);
  EXPECT_LT(found.ratio.range.high - found.ratio.range.low, 0.2 * 0.02);
  EXPECT_EQ(found.rounds, 400U);
  EXPECT_EQ(found.tree_cheaper, 400U);
}

// A ratio is not unsteady because a trial is: each trial's own figure may
// lack an interval while the blocks that saw both still vouch for it; too
// few such blocks make it unsteady.
TEST(EstimateRatio, IsUnsteadyOnlyWhereTooFewBlocksSawBothTrialsInTheState) {
  const std::vector<int> state_of = weather(9, 2, 0.3);
  const trial_estimate a = estimate_trial(run_in(state_of, 10.0, {1.0, 1.3}, 1).series());
  trial_estimate b = estimate_trial(run_in(state_of, 2.0, {1.0, 2.3}, 2).series());
  b.cost.unsteady = unsteady_cause::few_state_blocks;
  EXPECT_EQ(ratio_of_states(b, a).unsteady, unsteady_cause::none);
  b.block_figures.resize(fewest_state_blocks - 1);
  const run_figure few = ratio_of_states(b, a);
  EXPECT_EQ(few.unsteady, unsteady_cause::few_state_blocks);
  EXPECT_EQ(few.blocks, fewest_state_blocks - 1);
  EXPECT_NEAR(few.value, 0.2, 0.002);
}

// How long a run would see the fastest state in half its 16 blocks, where
// a run of 30 s saw it in some.
TEST(SecondsForState, IsTheRunThatWouldSeeTheStateInHalfItsBlocks) {
  EXPECT_LT(seconds_for_state(30, 16, 0), 0);
  EXPECT_DOUBLE_EQ(seconds_for_state(30, 16, 8), 30);
  EXPECT_DOUBLE_EQ(seconds_for_state(30, 16, 12), 30);
  // 1 - exp(-30 r) = 4 / 16, so 1 - exp(-T r) = 1 / 2 at T = 30 ln 2 / ln(4 / 3).
  EXPECT_NEAR(seconds_for_state(30, 16, 4), 72.28, 0.01);
  EXPECT_NEAR(seconds_for_state(30, 16, 1), 322.2, 0.1);
}

// A figure as the checks see it: a value with an interval, steady or not.
run_figure figure(double value, double low, double high,
                  unsteady_cause unsteady = unsteady_cause::none) {
  return {value, {low, high, 0.979}, unsteady, 16, 480};
}

trial_estimate trial_at(double ns, unsteady_cause unsteady = unsteady_cause::none) {
  return {figure(ns, ns * 0.99, ns * 1.01, unsteady), {}, 480, 1, ns, ns, 0, 480};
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
      {1.092, 1.391, 1.27, 0.01, unsteady_cause::few_state_blocks, false},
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
    int tie_bits;
  };
  const known cases[] = {
      // Cheaper from 4 on; sure, for 2 set bits lies above 1 and 4 below.
      {{1.0, 1.2, 1.2, 1.05, 0.75, 0.5, 0.3, 0.15}, 0.01, -1, 4, true, -1, -1},
      // The tree is cheaper on 0 but not on 1 set bit: from 2 on.
      {{0.9, 1.2, 1.2, 0.95, 0.75, 0.5, 0.3, 0.15}, 0.01, -1, 2, true, -1, -1},
      // At 2 set bits a tie, whether its interval holds 1 (1.005 +- 0.01)
      // or just leaves it out (1.0017 +- 0.0005), or b/a is 1.02 with an
      // interval that holds 1: sure alike, the tie said.
      {{1.0, 1.2, 1.2, 1.005, 0.75, 0.5, 0.3, 0.15}, 0.01, -1, 4, true, -1, 2},
      {{1.0, 1.2, 1.2, 1.0017, 0.75, 0.5, 0.3, 0.15}, 0.0005, -1, 4, true, -1, 2},
      {{1.0, 1.2, 1.2, 1.02, 0.75, 0.5, 0.3, 0.15}, 0.03, -1, 4, true, -1, 2},
      // Just over the tie, with an interval above 1: no tie.
      {{1.0, 1.2, 1.2, 1.0101, 0.75, 0.5, 0.3, 0.15}, 0.0005, -1, 4, true, -1, -1},
      // Cheaper everywhere: from 0; nothing below to decide.
      {{0.9, 0.9, 0.9, 0.8, 0.7, 0.5, 0.3, 0.15}, 0.01, -1, 0, true, -1, -1},
      // Not cheaper on the value with the most set bits: none.
      {{0.9, 0.9, 0.9, 0.8, 0.7, 0.5, 0.3, 1.1}, 0.01, -1, -1, true, -1, -1},
      // Cheaper from 8 on, but 16's interval reaches 1.
      {{1.5, 1.5, 1.5, 1.4, 1.1, 0.9, 0.995, 0.8}, 0.01, -1, 8, false, 16, -1},
      // Cheaper from 8 on, but at 16 a tie whose interval leaves 1 out.
      {{1.5, 1.5, 1.5, 1.4, 1.1, 0.9, 0.995, 0.8}, 0.001, -1, 8, false, 16, -1},
      // Cheaper from 4 on, but 2's b/a, which decides it, is unsteady.
      {{1.0, 1.2, 1.2, 1.05, 0.75, 0.5, 0.3, 0.15}, 0.01, 3, 4, false, 2, -1},
      // An unsteady b/a that decides nothing leaves it sure.
      {{1.0, 1.2, 1.2, 1.05, 0.75, 0.5, 0.3, 0.15}, 0.01, 1, 4, true, -1, -1},
  };
  for (const known& c : cases) {
    std::vector<ratio_estimate> ratios;
    for (std::size_t k = 0; k < c.ratios.size(); ++k) {
      ratios.push_back(ratio_of(c.ratios[k], c.spread,
                                static_cast<int>(k) == c.unsteady_at
                                    ? unsteady_cause::few_state_blocks
                                    : unsteady_cause::none));
    }
    const crossover_estimate found = crossover_of(bits, ratios);
    SCOPED_TRACE(::testing::Message() << "ratios on 2 and 16 set bits " << c.ratios[3] << ", "
                                      << c.ratios[6] << " +- " << c.spread);
    EXPECT_EQ(found.set_bits, c.set_bits);
    EXPECT_EQ(found.sure, c.sure);
    EXPECT_EQ(found.doubtful_bits, c.doubtful_bits);
    EXPECT_EQ(found.tie_bits, c.tie_bits);
  }
}

}  // namespace
