#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "bench/epochs/measure.h"
#include "bench/epochs/slots.h"
#include "bench/rounds.h"
#include "bench/timing_loop.h"
#include "bench/trial_values.h"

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
  const std::vector<slot> slots = {{"first", 32, 0x11, false, counted_epoch, no_count},
                                   {"second", 32, 0x80000000, false, counted_epoch, no_count}};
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

TEST(TimeRounds, StopsBetweenRoundsWhenAskedTo) {
  const std::vector<slot> slots = {{"first", 32, 1, false, counted_epoch, no_count},
                                   {"second", 32, 2, false, counted_epoch, no_count}};
  calls = 0;
  const epoch_times times =
      time_rounds(slots, {1, 1}, {100, 0}, [](int done, double, double) { return done < 2; });
  EXPECT_TRUE(times.stopped);
  EXPECT_EQ(times.ns[0].size(), 2U);
  EXPECT_EQ(calls, 2 * 2 * calls_per_pass);
}

// The program's slots are the report's trials in its order, then the floors.
TEST(ReportSlots, AreTheReportsTrialsInItsOrderThenTheFloors) {
  const std::vector<slot> slots = report_slots();
  ASSERT_EQ(slots.size(), 34U);
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_STREQ(slots[2 * k].routine, "popcnt_a");
    EXPECT_STREQ(slots[2 * k + 1].routine, "popcnt_b");
    EXPECT_EQ(slots[2 * k].value, values32[k]);
    EXPECT_EQ(slots[2 * k + 1].value, values32[k]);
    EXPECT_STREQ(slots[16 + 2 * k].routine, "popcnt64_a");
    EXPECT_STREQ(slots[16 + 2 * k + 1].routine, "popcnt64_b");
    EXPECT_EQ(slots[16 + 2 * k].value, values64[k]);
    EXPECT_EQ(slots[16 + 2 * k].width, 64);
  }
  EXPECT_STREQ(slots[32].routine, "call_alone");
  EXPECT_STREQ(slots[33].routine, "call_alone64");
  EXPECT_TRUE(slots[32].floor && slots[33].floor && !slots[31].floor);
  // Each slot times the routine it names: its count is that routine's.
  EXPECT_EQ(slots[15].count(slots[15].value), 32);
  EXPECT_EQ(slots[30].count(slots[30].value), 64);
  EXPECT_EQ(slots[33].count(0x123456789), 0x23456789);
}

}  // namespace
