#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/harness/rounds.h"
#include "bench/harness/schedule_check.h"

namespace {

std::vector<std::size_t> repeated(std::size_t count, std::size_t size) {
  return std::vector<std::size_t>(count, size);
}

// The program's groups (16 values of three routines, then the two floors),
// those of a build without the processor's instruction, the probe's (one
// slot each) and a mixture.
std::vector<std::vector<std::size_t>> group_sets() {
  std::vector<std::size_t> program = repeated(16, 3);
  program.push_back(2);
  return {program, repeated(17, 2), repeated(5, 1), {3, 1, 2, 4}};
}

std::string shown(const std::vector<factor_balance>& found) {
  std::string text;
  for (const factor_balance& each : found) {
    text += each.factors + ": " + std::to_string(each.most_apart) + " (" + each.where + ")\n";
  }
  return text;
}

std::size_t most_apart(const std::vector<factor_balance>& found) {
  std::size_t most = 0;
  for (const factor_balance& each : found) {
    most = std::max(most, each.most_apart);
  }
  return most;
}

const factor_balance& named(const std::vector<factor_balance>& found, const std::string& factors) {
  return *std::find_if(found.begin(), found.end(),
                       [&](const factor_balance& each) { return each.factors == factors; });
}

// Every round of a design, whatever its size: every slot once on each
// side, a group's slots one after another, with two sides a slot's two
// epochs side by side; and a seed gives its rounds again.
TEST(RoundOrder, TimesEverySlotOnceOnEachSideWithAGroupsSlotsTogether) {
  for (const std::vector<std::size_t>& groups : group_sets()) {
    std::size_t slots = 0;
    for (const std::size_t size : groups) {
      slots += size;
    }
    for (const std::size_t sides : {1U, 2U}) {
      const run_design design{42, groups, sides, 8};
      for (std::size_t block = 0; block < 3; ++block) {
        for (std::size_t round = 0; round < 13; ++round) {
          const std::vector<epoch_key> order = round_order(design, block, round);
          ASSERT_EQ(order.size(), slots * sides);
          std::set<std::pair<std::size_t, std::size_t>> each;
          for (const epoch_key& key : order) {
            each.emplace(key.side, key.slot);
          }
          EXPECT_EQ(each.size(), slots * sides) << "round " << round;
          for (std::size_t at = 0; at < order.size(); at += sides) {
            for (std::size_t k = 1; k < sides; ++k) {
              EXPECT_EQ(order[at + k].slot, order[at].slot) << "round " << round;
            }
          }
          std::size_t first = 0;
          for (const std::size_t size : groups) {
            std::set<std::size_t> seen;
            std::set<std::size_t> in_group;
            for (std::size_t k = 0; k < size; ++k) {
              in_group.insert(first + k);
            }
            const auto start = std::find_if(order.begin(), order.end(), [&](const epoch_key& key) {
              return in_group.count(key.slot) > 0;
            });
            for (auto at = start; at != start + static_cast<std::ptrdiff_t>(size * sides); ++at) {
              EXPECT_EQ(in_group.count(at->slot), 1U) << "a group split in round " << round;
            }
            first += size;
          }
          EXPECT_EQ(order, round_order(run_design{42, groups, sides, 8}, block, round));
        }
      }
    }
  }
}

// A Williams design: over its rows each slot stands at each place, and
// directly after each other slot, equally often.
TEST(BalancedOrders, PutEachSlotAtEachPlaceAndAfterEachOtherAlike) {
  for (std::size_t n = 1; n <= 7; ++n) {
    const std::vector<std::vector<std::size_t>> rows = balanced_orders(n);
    EXPECT_EQ(rows.size(), n % 2 == 0 || n == 1 ? n : 2 * n) << n;
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> at_place;
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> after;
    for (const std::vector<std::size_t>& row : rows) {
      ASSERT_EQ(std::set<std::size_t>(row.begin(), row.end()).size(), n);
      for (std::size_t place = 0; place < n; ++place) {
        ++at_place[{row[place], place}];
        if (place > 0) {
          ++after[{row[place - 1], row[place]}];
        }
      }
    }
    EXPECT_EQ(at_place.size(), n * n) << n;
    for (const auto& [cell, count] : at_place) {
      EXPECT_EQ(count, rows.size() / n) << "n " << n << ": slot " << cell.first;
    }
    EXPECT_EQ(after.size(), n * (n - 1)) << n;
    for (const auto& [cell, count] : after) {
      EXPECT_EQ(count, (rows.size() * (n - 1)) / (n * (n - 1))) << "n " << n;
    }
  }
}

// The design's own schedules, any number of trials, blocks and rounds: with
// two sides every factor, and every two together, meets each side of every
// slot alike, exactly where the blocks hold whole units of rounds and but
// for a block's last round where they do not; with one side each slot of a
// group stands at each place alike, block by block, within one cycle of
// the group's orders.
TEST(ScheduleBalance, FindsNoFactorConfoundedInTheDesignsOwnSchedules) {
  for (const std::vector<std::size_t>& groups : group_sets()) {
    for (const std::uint64_t seed : {1ULL, 77ULL, 9007199254740991ULL}) {
      for (const std::vector<std::size_t>& rounds : std::vector<std::vector<std::size_t>>{
               {2}, {4, 4, 4}, {10, 12, 6, 8}, repeated(16, 12), {24, 2}}) {
        const run_design two{seed, groups, 2, 8};
        const std::vector<factor_balance> found =
            schedule_balance(schedule_of(two, rounds), groups, 2);
        EXPECT_EQ(most_apart(found), 0U) << shown(found);
        std::vector<std::size_t> odd = rounds;
        for (std::size_t& count : odd) {
          ++count;
        }
        EXPECT_LE(most_apart(schedule_balance(schedule_of(two, odd), groups, 2)), odd.size());
        EXPECT_LE(
            named(schedule_balance(schedule_of(two, odd), groups, 2), "first x block").most_apart,
            1U);
        const run_design one{seed, groups, 1, 8};
        const std::vector<factor_balance> alone = schedule_balance(
            schedule_of(one, std::vector<std::size_t>(rounds.size(), 12)), groups, 1);
        EXPECT_EQ(most_apart(alone), 0U) << shown(alone);  // 12: whole cycles of every group
        const std::vector<factor_balance> cut = schedule_balance(schedule_of(one, odd), groups, 1);
        EXPECT_LE(named(cut, "place x block").most_apart, 2U) << shown(cut);
      }
    }
  }
}

// The confound the check is for: the side that goes first follows the
// round, and the order within a group reverses every other round. Each
// side is first in half the rounds and each slot at each place half the
// time, and yet one side goes first only when its group runs forward: the
// check names first and place together. With one side, the middle one of
// three routines never stands first or last.
TEST(ScheduleBalance, NamesTheSideThatGoesFirstRidingWithTheOrderOfItsGroup) {
  const std::vector<std::size_t> groups = repeated(17, 2);
  std::vector<block_schedule> blocks(4);
  for (std::size_t block = 0; block < blocks.size(); ++block) {
    for (std::size_t round = 0; round < 12; ++round) {
      std::vector<epoch_key> order;
      for (std::size_t group = 0; group < groups.size(); ++group) {
        for (std::size_t k = 0; k < 2; ++k) {
          const std::size_t slot = 2 * group + (round % 2 != 0 ? 1 - k : k);
          const std::size_t first = (slot + round) % 2;
          order.push_back({first, slot});
          order.push_back({1 - first, slot});
        }
      }
      blocks[block].push_back(order);
    }
  }
  const std::vector<factor_balance> found = schedule_balance(blocks, groups, 2);
  EXPECT_EQ(named(found, "first").most_apart, 0U) << shown(found);
  EXPECT_EQ(named(found, "place").most_apart, 0U) << shown(found);
  EXPECT_EQ(named(found, "first x place").most_apart, 24U) << shown(found);

  const std::vector<std::size_t> threes = repeated(4, 3);
  std::vector<block_schedule> one(2);
  for (block_schedule& rounds : one) {
    for (std::size_t round = 0; round < 12; ++round) {
      std::vector<epoch_key> order;
      for (std::size_t slot = 0; slot < 12; ++slot) {
        const std::size_t place = slot % 3;
        order.push_back({0, slot - place + (round % 2 != 0 ? 2 - place : place)});
      }
      rounds.push_back(order);
    }
  }
  EXPECT_EQ(named(schedule_balance(one, threes, 1), "place").most_apart, 24U);
}

// The blocks visit every placement once per cycle, in an order that
// differs from seed to seed.
TEST(PlacementOfBlock, VisitsEveryPlacementOncePerCycleInAnOrderOfItsSeed) {
  std::set<std::vector<std::size_t>> orders;
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    const run_design design{seed, {2}, 1, 8};
    std::vector<std::size_t> visited;
    for (std::size_t block = 0; block < 24; ++block) {
      visited.push_back(placement_of_block(design, block));
    }
    for (std::size_t cycle = 0; cycle < 3; ++cycle) {
      std::vector<std::size_t> part(visited.begin() + static_cast<std::ptrdiff_t>(8 * cycle),
                                    visited.begin() + static_cast<std::ptrdiff_t>(8 * cycle + 8));
      std::sort(part.begin(), part.end());
      EXPECT_EQ(part, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7})) << "seed " << seed;
    }
    orders.insert(visited);
  }
  EXPECT_EQ(orders.size(), 20U);
}

// With two sides each starts its process first in one of every two blocks,
// in an order that differs from seed to seed.
TEST(StartedFirst, StartsEachSidesProcessFirstInOneOfEveryTwoBlocks) {
  std::set<std::vector<std::size_t>> orders;
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    const run_design design{seed, {2}, 2, 8};
    std::vector<std::size_t> first;
    for (std::size_t block = 0; block < 16; ++block) {
      first.push_back(started_first(design, block));
      if (block % 2 == 1) {
        EXPECT_NE(first[block], first[block - 1]) << "seed " << seed << ", block " << block;
      }
    }
    orders.insert(first);
  }
  EXPECT_GT(orders.size(), 15U);
  EXPECT_EQ(started_first({3, {2}, 1, 8}, 5), 0U);
}

// Each run draws a design of its own, and a seed gives its design again: two
// seeds, two schedules; the same seed, the same schedule.
TEST(DrawnSeed, DrawsAnotherScheduleEachRunAndASeedGivesOneAgain) {
  const std::uint64_t first = drawn_seed();
  const std::uint64_t second = drawn_seed();
  EXPECT_NE(first, second);
  EXPECT_LE(std::max(first, second), most_seed);
  const std::vector<std::size_t> groups = group_sets()[0];
  const std::vector<std::size_t> rounds = repeated(16, 10);
  EXPECT_NE(schedule_of({first, groups, 2, 8}, rounds),
            schedule_of({second, groups, 2, 8}, rounds));
  EXPECT_EQ(schedule_of({first, groups, 2, 8}, rounds), schedule_of({first, groups, 2, 8}, rounds));
}

}  // namespace
