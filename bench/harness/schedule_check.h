#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/harness/rounds.h"

// A check of a schedule itself, whatever made it (rounds.h): does any
// factor of the schedule fall unlike on the things a figure compares?
//
// Each epoch meets factors: whether it is the first of its slot's epochs in
// the round, its slot's place in its group, its group's place in the round,
// what comes before it and after it (nothing: the round's edge, where the
// leader takes its turn; or a slot of the same side or of the other, a
// hand-over), its place in the stretch its worker times back to back, and
// its block. With two sides, each slot's epochs on one side must meet every
// level of every factor, and of every two factors together, as often as
// its epochs on the other: else B/A would carry the difference. With one
// side, the slots of a group (a value's routines, whose ratio is taken)
// must each meet every place in the group, block by block, as often as
// each other.

// A block's rounds, each its epochs in the order timed.
using block_schedule = std::vector<std::vector<epoch_key>>;

// One factor, or two together, and how far apart the counts of one of its
// levels are between the things compared (the sides of a slot, or the
// slots of a group): 0 where balanced. where names the first such level
// at the largest difference.
struct factor_balance {
  std::string factors;
  std::size_t most_apart;
  std::string where;
};

// Every factor alone, then every two of them, in a fixed order.
std::vector<factor_balance> schedule_balance(const std::vector<block_schedule>& blocks,
                                             const std::vector<std::size_t>& groups,
                                             std::size_t sides);

// The schedule a design makes: rounds_of_block[b] rounds in block b.
std::vector<block_schedule> schedule_of(const run_design& design,
                                        const std::vector<std::size_t>& rounds_of_block);
