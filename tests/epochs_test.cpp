#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "bench/epochs/epoch_loops.h"
#include "bench/epochs/estimate.h"
#include "bench/epochs/measure.h"
#include "bench/epochs/slots.h"
#include "bench/harness/rounds.h"
#include "bench/harness/timing_loop.h"
#include "trial_table.h"

namespace {

// The order of a round: 34 slots, the two of a value side by side.
TEST(RoundOrder, TimesEverySlotOnceARoundWithEachValuesPairSideBySide) {
  constexpr std::size_t slots = 34;
  std::vector<int> first_of_pair(slots, 0);
  std::set<std::vector<std::size_t>> orders;
  constexpr unsigned rounds = 200;
  for (unsigned round = 0; round < rounds; ++round) {
    const std::vector<std::size_t> order = round_order(slots, 2, round);
    ASSERT_EQ(order.size(), slots);
    EXPECT_EQ(std::set<std::size_t>(order.begin(), order.end()).size(), slots) << "round " << round;
    for (std::size_t k = 0; k < slots; k += 2) {
      EXPECT_EQ(order[k] / 2, order[k + 1] / 2) << "round " << round << ", places " << k;
      ++first_of_pair[order[k]];
    }
    EXPECT_EQ(order, round_order(slots, 2, round)) << "a round's order is not reproducible";
    orders.insert(order);
  }
  for (std::size_t slot = 0; slot < slots; ++slot) {
    EXPECT_EQ(first_of_pair[slot], rounds / 2)
        << "slot " << slot << " is first too often or too seldom";
  }
  // Shuffled, not rotated: nearly every round has an order of its own.
  EXPECT_GT(orders.size(), rounds - 2);
}

// Where each pair lands in the round: every pair at every place about as
// often, so that no pair always runs at the start of a round.
TEST(RoundOrder, PutsEveryGroupEverywhereAlike) {
  constexpr std::size_t groups = 17;
  constexpr unsigned rounds = 17 * 200;
  std::vector<std::vector<int>> at(groups, std::vector<int>(groups, 0));
  for (unsigned round = 0; round < rounds; ++round) {
    const std::vector<std::size_t> order = round_order(groups, 1, round);
    for (std::size_t place = 0; place < groups; ++place) {
      ++at[order[place]][place];
    }
  }
  for (std::size_t group = 0; group < groups; ++group) {
    for (std::size_t place = 0; place < groups; ++place) {
      EXPECT_NEAR(at[group][place], 200, 60) << "group " << group << " at place " << place;
    }
  }
}

// A stand-in routine that counts its calls and any call not given its
// slot's value.
int calls = 0;
int calls_with_other_values = 0;
std::uint64_t expected_value = 0;

int counting_routine(std::uint32_t x) {
  ++calls;
  if (x != static_cast<std::uint32_t>(expected_value)) {
    ++calls_with_other_values;
  }
  return 0;
}

timed_span counted_epoch(std::uint64_t value, int pass_count) {
  expected_value = value;
  return direct_calls<std::uint32_t, counting_routine>(static_cast<std::uint32_t>(value),
                                                       pass_count);
}

int no_count(std::uint64_t /*value*/) { return 0; }

TEST(TimeRounds, MakesEveryCallOfEveryEpochWithItsValue) {
  const std::vector<slot> slots = {{{"first", 32, false, counted_epoch, no_count}, 0x11},
                                   {{"second", 32, false, counted_epoch, no_count}, 0x80000000}};
  const std::vector<int> passes = {3, 7};
  calls = 0;
  calls_with_other_values = 0;
  std::vector<int> progress;
  const epoch_times times = time_rounds(slots, passes, {5, 0}, [&](int done, double, double) {
    progress.push_back(done);
    return true;
  });
  EXPECT_EQ(calls, 5 * (3 + 7) * calls_per_pass);
  EXPECT_EQ(calls_with_other_values, 0);
  EXPECT_FALSE(times.stopped);
  ASSERT_EQ(times.ns.size(), 2U);
  EXPECT_EQ(times.ns[0].size(), 5U);
  EXPECT_EQ(times.ns[1].size(), 5U);
  EXPECT_EQ(progress, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// Stand-ins whose epochs last as long as their value says, in nanoseconds.
timed_span epoch_of_value_ns(std::uint64_t value, int /*pass_count*/) {
  const wall_clock::time_point start{};
  return {start, start + std::chrono::nanoseconds(value)};
}

TEST(TimeRounds, KeepsEachSlotsEpochsInPerCallTimes) {
  const std::vector<slot> slots = {{{"first", 32, false, epoch_of_value_ns, no_count}, 2560},
                                   {{"second", 32, false, epoch_of_value_ns, no_count}, 7680}};
  const epoch_times times =
      time_rounds(slots, {10, 2}, {3, 0}, [](int /*done*/, double, double) { return true; });
  EXPECT_EQ(times.ns[0], (std::vector<double>{1.0, 1.0, 1.0}));     // 2560 ns for 10 x 256 calls
  EXPECT_EQ(times.ns[1], (std::vector<double>{15.0, 15.0, 15.0}));  // 7680 ns for 2 x 256 calls
  EXPECT_EQ(times.passes, (std::vector<int>{10, 2}));
}

TEST(TimeRounds, StopsBetweenRoundsWhenAskedTo) {
  const std::vector<slot> slots = {{{"first", 32, false, counted_epoch, no_count}, 1},
                                   {{"second", 32, false, counted_epoch, no_count}, 2}};
  calls = 0;
  const epoch_times times =
      time_rounds(slots, {1, 1}, {100, 0}, [](int done, double, double) { return done < 2; });
  EXPECT_TRUE(times.stopped);
  EXPECT_EQ(times.ns[0].size(), 2U);
  EXPECT_EQ(calls, 2 * 2 * calls_per_pass);
}

TEST(TimeRounds, StopsBetweenEpochsWithinARoundWhenAskedTo) {
  const std::vector<slot> slots = {{{"first", 32, false, counted_epoch, no_count}, 1},
                                   {{"second", 32, false, counted_epoch, no_count}, 2}};
  calls = 0;
  int asked = 0;
  const epoch_times times = time_rounds(
      slots, {1, 1}, {100, 0}, [](int /*done*/, double, double) { return true; },
      [&] { return ++asked > 3; });
  EXPECT_TRUE(times.stopped);
  EXPECT_EQ(calls, 3 * calls_per_pass);  // one round and half the next
}

// The program's slots are the report's trials in its order, then each
// width's call alone.
TEST(ReportSlots, AreTheReportsTrialsInItsOrderThenTheCallAlones) {
  const std::vector<slot> slots = report_slots();
  constexpr std::size_t values = width32::values.size();
  constexpr std::size_t trials = 2 * (values + width64::values.size());
  ASSERT_EQ(slots.size(), trials + 2);
  for (std::size_t k = 0; k < values; ++k) {
    EXPECT_STREQ(slots[2 * k].routine, "popcnt_a");
    EXPECT_STREQ(slots[2 * k + 1].routine, "popcnt_b");
    EXPECT_EQ(slots[2 * k].value, width32::values[k]);
    EXPECT_EQ(slots[2 * k + 1].value, width32::values[k]);
  }
  for (std::size_t k = 0; k < width64::values.size(); ++k) {
    EXPECT_STREQ(slots[2 * values + 2 * k].routine, "popcnt64_a");
    EXPECT_STREQ(slots[2 * values + 2 * k + 1].routine, "popcnt64_b");
    EXPECT_EQ(slots[2 * values + 2 * k].value, width64::values[k]);
    EXPECT_EQ(slots[2 * values + 2 * k].width, 64);
  }
  EXPECT_STREQ(slots[trials].routine, "call_alone");
  EXPECT_STREQ(slots[trials + 1].routine, "call_alone64");
  EXPECT_TRUE(slots[trials].call_alone && slots[trials + 1].call_alone &&
              !slots[trials - 1].call_alone);
  // Each slot times the routine it names, through that routine's own loop.
  EXPECT_EQ(slots[0].epoch, of_routine<popcnt_a_entry>(epoch_loops).epoch);
  EXPECT_EQ(slots[2 * values - 1].epoch, of_routine<popcnt_b_entry>(epoch_loops).epoch);
  EXPECT_EQ(slots[trials - 2].epoch, of_routine<popcnt64_a_entry>(epoch_loops).epoch);
  EXPECT_EQ(slots[trials + 1].epoch, of_routine<call_alone64_entry>(epoch_loops).epoch);
  EXPECT_EQ(slots[trials - 1].count(slots[trials - 1].value), 64);
  EXPECT_EQ(slots[trials + 1].count(0x123456789), 0x23456789);
}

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
  // 576 / 32768, P(B <= 11) = 1 - 576 / 32768; 9 at 0.5: P(B <= 1) =
  // 10 / 512; 50 at 0.5: P(B <= 17) = 0.0164, P(B <= 18) = 0.0325, past
  // the 2.5 % tail.
  const known cases[] = {{100, 0.1, 10, 5, 17, 0.9794 - 0.0237},
                         {50, 0.5, 25, 18, 33, 1 - 2 * 0.016420},
                         {15, 0.5, 8, 4, 12, 1 - 2 * 576.0 / 32768},
                         {9, 0.5, 5, 2, 8, 1 - 2 * 10.0 / 512},
                         {1, 0.5, 1, 1, 1, 0.0}};
  for (const known& c : cases) {
    const quantile_estimate found = quantile_of(one_to(c.n), c.q);
    EXPECT_EQ(found.value, c.value) << c.n << " figures at " << c.q;
    EXPECT_EQ(found.range.low, c.low) << c.n << " figures at " << c.q;
    EXPECT_EQ(found.range.high, c.high) << c.n << " figures at " << c.q;
    EXPECT_NEAR(found.range.coverage, c.coverage, 1e-4) << c.n << " figures at " << c.q;
  }
}

// Clean epochs: within 10 % of the cheapest, here 2.0 to 2.2.
TEST(EstimateTrial, IsTheMedianOfTheCleanEpochsWithTheCheapestAndTheMedianBeside) {
  const trial_estimate found = estimate_trial({2.5, 2.0, 9.0, 2.1, 3.0, 2.2, 2.21, 4.0, 4.1});
  EXPECT_EQ(found.cost.value, 2.1);
  EXPECT_EQ(found.clean_epochs, 3U);
  EXPECT_EQ(found.cheapest, 2.0);
  EXPECT_EQ(found.median, 2.5);
  EXPECT_EQ(found.epochs, 9U);
}

// 100 rounds: in the 5 clean ones the tree costs 0.8 of the bit-clearing
// routine; in the busy ones both are slower and the ratio is another, as a
// busy core changes it. The ratio must come from the cleanest rounds, at
// least 9 of them, here the 5 clean and the 4 least busy, not from all.
TEST(EstimateRatio, TakesTheRoundsInWhichBothRanCheapest) {
  std::vector<double> clearing;
  std::vector<double> tree;
  for (int round = 0; round < 100; ++round) {
    const bool clean = round % 20 == 3;
    const double busy = 1.5 + round * 0.001;
    clearing.push_back(clean ? 10.0 : 10.0 * busy);
    tree.push_back(clean ? 8.0 : 12.0 * busy);
  }
  const ratio_estimate found = estimate_ratio(clearing, tree);
  EXPECT_EQ(found.pairs_used, 9U);
  EXPECT_EQ(found.rounds, 100U);
  EXPECT_EQ(found.tree_cheaper, 5U);
  EXPECT_DOUBLE_EQ(found.ratio.value, 0.8);
  EXPECT_DOUBLE_EQ(found.ratio.range.low, 0.8);
  EXPECT_DOUBLE_EQ(found.ratio.range.high, 1.2);
}

// Each epoch counts relative to its routine's cheapest, so that the rounds
// taken are not simply those in which the dearer routine ran cheapest:
// here the bit-clearing routine is at most 20 % slower in a busy round,
// the tree 2.5 times, and no round is clean for both. The rounds in which
// the tree ran clean are the less busy ones.
TEST(EstimateRatio, WeighsEachEpochByItsOwnRoutinesCheapest) {
  std::vector<double> clearing;
  std::vector<double> tree;
  for (int round = 0; round < 20; ++round) {
    const bool tree_clean = round % 2 == 0;
    clearing.push_back(tree_clean ? 12.0 : 10.0);
    tree.push_back(tree_clean ? 1.0 : 2.5);
  }
  EXPECT_DOUBLE_EQ(estimate_ratio(clearing, tree).ratio.value, 1.0 / 12);
}

TEST(EstimateRatio, TakesFivePercentOfManyRounds) {
  const std::vector<double> clearing(1000, 4.0);
  std::vector<double> tree;
  tree.reserve(1000);
  for (int round = 0; round < 1000; ++round) {
    tree.push_back(round < 50 ? 2.0 : 2.0 + round);
  }
  const ratio_estimate found = estimate_ratio(clearing, tree);
  EXPECT_EQ(found.pairs_used, 50U);
  EXPECT_DOUBLE_EQ(found.ratio.value, 0.5);
}

// A ratio per value of the 32-bit table, its interval given as +-spread.
std::vector<ratio_estimate> ratios_of(const std::vector<double>& ratios, double spread) {
  std::vector<ratio_estimate> estimates;
  estimates.reserve(ratios.size());
  for (const double ratio : ratios) {
    estimates.push_back({{ratio, {ratio - spread, ratio + spread, 0.95}}, 9, 0, 100});
  }
  return estimates;
}

TEST(CrossoverOf, IsTheFewestSetBitsFromWhichTheTreeIsCheaperOnEveryValue) {
  const std::vector<int> bits = {0, 1, 1, 2, 4, 8, 16, 32};
  struct known {
    std::vector<double> ratios;
    double spread;
    int set_bits;
    bool sure;
    int doubtful_bits;
  };
  const known cases[] = {
      // Cheaper from 4 on; sure, for 2 set bits lies above 1 and 4 below.
      {{1.0, 1.2, 1.2, 1.05, 0.75, 0.5, 0.3, 0.15}, 0.01, 4, true, -1},
      // The tree is cheaper on 0 but not on 1 set bit: from 2 on.
      {{0.9, 1.2, 1.2, 0.95, 0.75, 0.5, 0.3, 0.15}, 0.01, 2, true, -1},
      // At 2 set bits the ratio is 1.005, but its interval holds 1.
      {{1.0, 1.2, 1.2, 1.005, 0.75, 0.5, 0.3, 0.15}, 0.01, 4, false, 2},
      // Cheaper everywhere: from 0; nothing below to decide.
      {{0.9, 0.9, 0.9, 0.8, 0.7, 0.5, 0.3, 0.15}, 0.01, 0, true, -1},
      // Not cheaper on the value with the most set bits: none.
      {{0.9, 0.9, 0.9, 0.8, 0.7, 0.5, 0.3, 1.1}, 0.01, -1, true, -1},
      // Cheaper from 8 on, but 16's interval reaches 1.
      {{1.5, 1.5, 1.5, 1.4, 1.1, 0.9, 0.995, 0.8}, 0.01, 8, false, 16},
  };
  for (const known& c : cases) {
    const crossover_estimate found = crossover_of(bits, ratios_of(c.ratios, c.spread));
    EXPECT_EQ(found.set_bits, c.set_bits) << "ratio on 2 set bits " << c.ratios[3];
    EXPECT_EQ(found.sure, c.sure) << "ratio on 2 set bits " << c.ratios[3];
    EXPECT_EQ(found.doubtful_bits, c.doubtful_bits) << "ratio on 2 set bits " << c.ratios[3];
  }
}

}  // namespace
