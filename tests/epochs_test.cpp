#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "bench/epochs/figures/results.h"
#include "bench/epochs/plan/run_plan.h"
#include "bench/epochs/system/evidence.h"
#include "bench/epochs/timing/epoch_loops.h"
#include "bench/epochs/timing/measure.h"
#include "bench/epochs/timing/slots.h"
#include "bench/harness/rounds.h"
#include "bench/harness/timing_loop.h"
#include "trial_table.h"

namespace {

// Where each group lands in the round: every group at every place about
// as often, so that no group always runs at the start of a round.
TEST(RoundOrder, PutsEveryGroupEverywhereAlike) {
  constexpr std::size_t groups = 17;
  constexpr std::size_t rounds = groups * 200;
  const run_design design{5, std::vector<std::size_t>(groups, 1)};
  std::vector<std::vector<int>> at(groups, std::vector<int>(groups, 0));
  for (std::size_t round = 0; round < rounds; ++round) {
    const std::vector<epoch_key> order = round_order(design, 0, round);
    for (std::size_t place = 0; place < groups; ++place) {
      ++at[order[place].slot][place];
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

// A stand-in slot whose every placement times epoch.
slot stand_in(const char* name, epoch_function epoch, std::uint64_t value) {
  epoch_loop loop{name, 32, algorithm::clearing_lowest_bit, {}, no_count};
  loop.epoch.fill(epoch);
  return {loop, value};
}

// The rounds of a budget of one side, each block's epochs timed by the
// server start gives, by the rule the run's plan makes of the budget.
epoch_times one_side(const std::vector<slot>& slots, const std::vector<int>& passes,
                     round_budget plan, const std::function<epoch_server(int block)>& start,
                     const round_progress& keep_going) {
  const run_design design{3, slot_groups(slots), 1, placement_count};
  return time_blocks(
      design, slots, passes, rule_of(plan, design),
      [&](int block) { return serve_sides({start(block)}); }, keep_going);
}

// The rounds of a budget, in one block of this process.
epoch_times time_here(const std::vector<slot>& slots, const std::vector<int>& passes,
                      round_budget plan, const round_progress& keep_going) {
  return one_side(
      slots, passes, plan, [&](int /*block*/) { return epochs_here(slots, passes); }, keep_going);
}

TEST(TimeRounds, MakesEveryCallOfEveryEpochWithItsValue) {
  const std::vector<slot> slots = {stand_in("first", counted_epoch, 0x11),
                                   stand_in("second", counted_epoch, 0x80000000)};
  const std::vector<int> passes = {3, 7};
  calls = 0;
  calls_with_other_values = 0;
  std::vector<int> progress;
  const epoch_times times = time_here(slots, passes, {5, 0, 1}, [&](int done, const measure_step&) {
    progress.push_back(done);
    return true;
  });
  // Five rounds, and the one before them that warms the block up.
  EXPECT_EQ(calls, 6 * (3 + 7) * calls_per_pass);
  EXPECT_EQ(calls_with_other_values, 0);
  EXPECT_FALSE(times.stopped);
  ASSERT_EQ(times.sides[0].ns.size(), 2U);
  EXPECT_EQ(times.sides[0].ns[0].size(), 5U);
  EXPECT_EQ(times.sides[0].ns[1].size(), 5U);
  EXPECT_EQ(progress, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// Stand-ins whose epochs last as long as their value says, in nanoseconds.
timed_span epoch_of_value_ns(std::uint64_t value, int /*pass_count*/) {
  const wall_clock::time_point start{};
  return {start, start + std::chrono::nanoseconds(value)};
}

TEST(TimeRounds, KeepsEachSlotsEpochsInPerCallTimes) {
  const std::vector<slot> slots = {stand_in("first", epoch_of_value_ns, 2560),
                                   stand_in("second", epoch_of_value_ns, 7680)};
  const epoch_times times =
      time_here(slots, {10, 2}, {3, 0, 1}, [](int /*done*/, const measure_step&) { return true; });
  EXPECT_EQ(times.sides[0].ns[0],
            (std::vector<double>{1.0, 1.0, 1.0}));  // 2560 ns for 10 x 256 calls
  EXPECT_EQ(times.sides[0].ns[1],
            (std::vector<double>{15.0, 15.0, 15.0}));  // 7680 ns for 2 x 256 calls
  EXPECT_EQ(times.passes, (std::vector<int>{10, 2}));
}

TEST(TimeRounds, StopsBetweenRoundsWhenAskedTo) {
  const std::vector<slot> slots = {stand_in("first", counted_epoch, 1),
                                   stand_in("second", counted_epoch, 2)};
  calls = 0;
  const epoch_times times =
      time_here(slots, {1, 1}, {100, 0, 1}, [](int done, const measure_step&) { return done < 2; });
  EXPECT_TRUE(times.stopped);
  EXPECT_EQ(times.sides[0].ns[0].size(), 2U);
  EXPECT_EQ(calls, 3 * 2 * calls_per_pass);
}

// Blocks one after another, each started once, each of the first eight
// at a placement of its own; each first times a round that warms it up and is left out, then
// its share of the rounds.
TEST(TimeBlocks, StartsEachBlockOnceAtItsPlacementAndLeavesItsWarmUpOut) {
  const std::vector<slot> slots = {stand_in("first", epoch_of_value_ns, 2560),
                                   stand_in("second", epoch_of_value_ns, 7680)};
  std::vector<int> started;
  std::vector<std::pair<int, std::size_t>> asked;  // block, placement
  const auto start = [&](int block) -> epoch_server {
    started.push_back(block);
    return [&asked, block](std::size_t placement, const std::vector<std::size_t>& order) {
      asked.emplace_back(block, placement);
      return epoch_batch{std::vector<epoch_record>(order.size(), {2560, {0, 0, 0}}), "", false};
    };
  };
  const epoch_times times =
      one_side(slots, {10, 2}, {20, 0, 9}, start, [](int, const measure_step&) { return true; });
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(asked.size(), 20U + 9U);
  const run_design design{3, slot_groups(slots), 1, placement_count};
  for (const auto& [block, placement] : asked) {
    EXPECT_EQ(placement, placement_of_block(design, static_cast<std::size_t>(block)));
  }
  ASSERT_EQ(times.placement_of.size(), 9U);
  EXPECT_EQ(
      std::set<std::size_t>(times.placement_of.begin(), times.placement_of.begin() + 8).size(), 8U);
  // 20 rounds in 9 blocks: 3, 3, then 2 each.
  EXPECT_EQ(times.block_of,
            (std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8}));
  EXPECT_EQ(times.sides[0].ns[1].size(), 20U);
  EXPECT_EQ(times.sides[0].ns[0][0], 1.0);  // 2560 ns for 10 x 256 calls
  EXPECT_EQ(times.sides[0].ns[1][0], 5.0);  // and for 2 x 256
}

// A stand-in for the system's accounts that reports a context switch
// around every fourth epoch; those epochs also run twice as fast, as if
// the switch had cut them short. They are kept with their evidence, and
// left out of the figures and counted.
int epochs_timed = 0;

timed_span counted_fast_epoch(std::uint64_t value, int /*pass_count*/) {
  ++epochs_timed;
  const wall_clock::time_point start{};
  return {start, start + std::chrono::nanoseconds(epochs_timed % 4 == 0 ? value / 2 : value)};
}

thread_account switched_every_fourth() { return {epochs_timed / 4, 0, -1}; }

TEST(TimeBlocks, KeepsTheEvidenceAndTheFiguresLeaveDisturbedEpochsOut) {
  const std::vector<slot> slots = {stand_in("popcnt_a", counted_fast_epoch, 2560),
                                   stand_in("popcnt_b", counted_fast_epoch, 2560)};
  const std::vector<int> passes = {10, 10};
  epochs_timed = 0;
  const epoch_times times = one_side(
      slots, passes, {40, 0, 8},
      [&](int /*block*/) { return epochs_here(slots, passes, switched_every_fourth); },
      [](int, const measure_step&) { return true; });
  std::size_t switched = 0;
  for (const std::vector<epoch_evidence>& each : times.sides[0].evidence) {
    for (const epoch_evidence& evidence : each) {
      switched += evidence.switches > 0 ? 1 : 0;
      EXPECT_EQ(evidence.stolen_ns, 0) << "no run time known, so none is stolen";
    }
  }
  // Each of the 8 blocks: a warm-up round of 2 epochs, then 5 rounds; of
  // each block's 12 epochs the 4th, 8th and 12th switched.
  EXPECT_EQ(epochs_timed, 96);
  EXPECT_EQ(switched, 24U);
  const results figures = results_of(slots, times, 0);
  EXPECT_EQ(figures.disturbed_epochs, 24U);
  EXPECT_EQ(figures.epochs, 80U);
  EXPECT_EQ(figures.trials[0].disturbed + figures.trials[1].disturbed, 24U);
  for (const trial_estimate& trial : figures.trials) {
    EXPECT_EQ(trial.cheapest, 1.0);
    EXPECT_EQ(trial.cost.value, 1.0);
  }
}

// An epoch's evidence from the thread's accounts on either side of it. A
// thread whose run time falls short of the wall clock, never switched out
// nor waiting, lost the processor all the same (a virtual machine's host
// took it): the shortfall is stolen time, and the epoch is disturbed.
TEST(EvidenceBetween, CountsTheSpanTheThreadDidNotRunAsStolen) {
  struct known {
    thread_account before, after;
    std::int64_t span_ns;
    epoch_evidence found;
  };
  const known cases[] = {
      {{5, 100, 1'000}, {5, 100, 2'000}, 1'000, {0, 0, 0}},    // ran all of it
      {{5, 100, 1'000}, {5, 100, 1'600}, 1'000, {0, 0, 400}},  // ran 600 ns of 1000
      {{5, 100, 1'000}, {5, 100, 1'000}, 1'000, {0, 0, 1'000}},
      {{5, 100, 1'000}, {5, 100, 2'300}, 1'000, {0, 0, 0}},  // the readings' own run time beside
      {{5, 100, 1'000}, {7, 350, 1'600}, 1'000, {2, 250, 400}},
      {{5, 100, -1}, {5, 100, -1}, 1'000, {0, 0, 0}},  // no run time known: none stolen
  };
  for (const known& c : cases) {
    const epoch_evidence found = evidence_between(c.before, c.after, c.span_ns);
    EXPECT_EQ(found.switches, c.found.switches);
    EXPECT_EQ(found.waited_ns, c.found.waited_ns);
    EXPECT_EQ(found.stolen_ns, c.found.stolen_ns) << "ran " << c.after.cpu_ns - c.before.cpu_ns;
    EXPECT_EQ(disturbed(found), c.found.stolen_ns > 0 || c.found.switches > 0);
  }
}

TEST(TimeRounds, StopsBetweenEpochsWithinARoundWhenAskedTo) {
  const std::vector<slot> slots = {stand_in("first", counted_epoch, 1),
                                   stand_in("second", counted_epoch, 2)};
  const std::vector<int> passes = {1, 1};
  calls = 0;
  int asked = 0;
  const epoch_times times = one_side(
      slots, passes, {100, 0, 1},
      [&](int /*block*/) {
        return epochs_here(slots, passes, read_thread_account, [&] { return ++asked > 3; });
      },
      [](int /*done*/, const measure_step&) { return true; });
  EXPECT_TRUE(times.stopped);
  EXPECT_EQ(calls, 3 * calls_per_pass);  // the warm-up round and half the first
  EXPECT_TRUE(times.sides[0].ns[0].empty());
}

// The program's slots: on each value of the report's order, the report's
// two routines and the processor's own instruction where it is timed; then
// each width's call alone.
TEST(ReportSlots, AreEveryCountingRoutineOnEachValueInTheReportsOrderThenTheCallAlones) {
  const std::vector<slot> slots = report_slots();
  constexpr std::size_t values = width32::values.size();
  const std::size_t per_value = instruction_timed() ? 3 : 2;
  const std::size_t trials = per_value * (values + width64::values.size());
  ASSERT_EQ(slots.size(), trials + 2);
  for (std::size_t k = 0; k < values + width64::values.size(); ++k) {
    const bool wide = k >= values;
    const std::uint64_t value = wide ? width64::values[k - values] : width32::values[k];
    const char* names[] = {wide ? "popcnt64_a" : "popcnt_a", wide ? "popcnt64_b" : "popcnt_b",
                           wide ? "popcnt64_c" : "popcnt_c"};
    for (std::size_t r = 0; r < per_value; ++r) {
      const slot& timed = slots[per_value * k + r];
      EXPECT_STREQ(timed.routine, names[r]) << "value " << k;
      EXPECT_EQ(timed.value, value);
      EXPECT_EQ(timed.width, wide ? 64 : 32);
      EXPECT_EQ(timed.count(timed.value), std::popcount(value));
    }
  }
  EXPECT_STREQ(slots[trials].routine, "call_alone");
  EXPECT_STREQ(slots[trials + 1].routine, "call_alone64");
  EXPECT_TRUE(is_call_alone(slots[trials]) && is_call_alone(slots[trials + 1]) &&
              !is_call_alone(slots[trials - 1]));
  // Each slot times the routine it names, through that routine's own loop.
  EXPECT_EQ(slots[0].epoch, of_routine<popcnt_a_entry>(epoch_loops).epoch);
  EXPECT_EQ(slots[1].epoch, of_routine<popcnt_b_entry>(epoch_loops).epoch);
  EXPECT_EQ(slots[trials - per_value].epoch, of_routine<popcnt64_a_entry>(epoch_loops).epoch);
  EXPECT_EQ(slots[trials + 1].epoch, of_routine<call_alone64_entry>(epoch_loops).epoch);
  if (instruction_timed()) {
    EXPECT_EQ(slots[2].epoch, of_routine<popcnt_c_entry>(epoch_loops).epoch);
  }
  // Every placement is code of its own.
  EXPECT_EQ(std::set<epoch_function>(slots[0].epoch.begin(), slots[0].epoch.end()).size(),
            placement_count);
  EXPECT_EQ(slots[trials + 1].count(0x123456789), 0x23456789);
  // A round keeps each value's routines together, and the calls alone.
  std::vector<std::size_t> groups(values + width64::values.size(), per_value);
  groups.push_back(2);
  EXPECT_EQ(slot_groups(slots), groups);
}

}  // namespace
