/*
 * Tallies, for a finished schedule, how often the things compared meet each level of each factor,
 * and reports the widest gap found. schedule_of expands a design into blocks of rounds.
 * schedule_balance has levels_of turn each epoch of such blocks into a row of levels written as
 * text, then runs balance_of over that one table for each factor and each pair. The levels are
 * read from the order of the epochs alone, not from the design that made it.
 */
#include "bench/harness/schedule_check.h"

#include <algorithm>
#include <map>

namespace {

struct factor {
  const char* name;
  bool one_side;  // compared between a group's slots too, not only between sides
};

// The factors, in the order their levels are kept.
constexpr factor factors[] = {{"first", false},  {"place", true},  {"group place", false},
                              {"before", false}, {"after", false}, {"stretch", false},
                              {"block", true}};
constexpr std::size_t factor_count = sizeof factors / sizeof factors[0];

// The side is named relative to the epoch's own, so that an epoch of side 0 followed by side 1 and
// one of side 1 followed by side 0 both read "other" and can be tallied as one level.
std::string neighbour(const std::vector<epoch_key>& order, std::size_t at, std::size_t side) {
  if (at >= order.size()) {
    return "edge";
  }
  return std::string(order[at].side == side ? "same " : "other ") + std::to_string(order[at].slot);
}

// Every epoch's levels, and what it is compared within and as.
struct epoch_levels {
  std::size_t within;  // a slot (two sides) or a group (one side)
  std::size_t as;      // its side, or its slot's place among its group's
  std::size_t of;      // how many things are compared within
  std::string level[factor_count];
};

// Slots are numbered through the groups in turn: groups of 2 and 3 give slots 0 to 4 the groups 0,
// 0, 1, 1, 1 and the indices 0, 1, 0, 1, 2. Every slot in blocks must be below the sum of groups,
// as it indexes these vectors directly.
std::vector<epoch_levels> levels_of(const std::vector<block_schedule>& blocks,
                                    const std::vector<std::size_t>& groups, std::size_t sides) {
  std::vector<std::size_t> group_of;
  std::vector<std::size_t> index_in_group;
  for (std::size_t group = 0; group < groups.size(); ++group) {
    for (std::size_t k = 0; k < groups[group]; ++k) {
      group_of.push_back(group);
      index_in_group.push_back(k);
    }
  }
  std::vector<epoch_levels> all;
  for (std::size_t block = 0; block < blocks.size(); ++block) {
    for (const std::vector<epoch_key>& order : blocks[block]) {
      std::map<std::size_t, std::size_t> place_of_slot;
      std::map<std::size_t, std::size_t> place_of_group;
      std::map<std::size_t, std::size_t> slots_seen_in_group;
      std::size_t stretch = 0;
      for (std::size_t at = 0; at < order.size(); ++at) {
        const auto [side, slot] = order[at];
        const std::size_t group = group_of[slot];
        const bool first = place_of_slot.count(slot) == 0;
        if (first) {
          place_of_slot[slot] = slots_seen_in_group[group]++;
        }
        // emplace leaves a group already present alone, so a group keeps the place of its first
        // epoch: 0, then 1, and so on.
        place_of_group.emplace(group, place_of_group.size());
        // Sides 0, 1, 1, 0 give stretches 0, 0, 1, 0.
        stretch = at > 0 && order[at - 1].side == side ? stretch + 1 : 0;
        epoch_levels epoch{sides > 1 ? slot : group,
                           sides > 1 ? side : index_in_group[slot],
                           sides > 1 ? sides : groups[group],
                           {}};
        // These indices follow the order of factors[]; a change to either must be made in both.
        epoch.level[0] = first ? "yes" : "no";
        epoch.level[1] = std::to_string(place_of_slot[slot]);
        epoch.level[2] = std::to_string(place_of_group[group]);
        epoch.level[3] = at == 0 ? "edge" : neighbour(order, at - 1, side);
        epoch.level[4] = neighbour(order, at + 1, side);
        epoch.level[5] = std::to_string(stretch);
        epoch.level[6] = std::to_string(block);
        all.push_back(epoch);
      }
    }
  }
  return all;
}

// How far apart the counts of each cell are between the things compared,
// for the factors named by picked.
factor_balance balance_of(const std::vector<epoch_levels>& epochs,
                          const std::vector<std::size_t>& picked) {
  std::map<std::pair<std::size_t, std::string>, std::vector<std::size_t>> cells;
  std::string name;
  for (const std::size_t f : picked) {
    name += (name.empty() ? "" : " x ") + std::string(factors[f].name);
  }
  for (const epoch_levels& epoch : epochs) {
    std::string cell;
    for (const std::size_t f : picked) {
      cell += (cell.empty() ? "" : ", ") + std::string(factors[f].name) + " " + epoch.level[f];
    }
    std::vector<std::size_t>& counts = cells[{epoch.within, cell}];
    // The first epoch of a cell sets all its counts to 0 and later ones leave them as they are, so
    // a side or slot that never meets the cell still counts, as 0.
    counts.resize(epoch.of, 0);
    ++counts[epoch.as];
  }
  factor_balance found{name, 0, ""};
  for (const auto& [cell, counts] : cells) {
    const auto [fewest, most] = std::minmax_element(counts.begin(), counts.end());
    // Strictly greater, so the first cell in the map's order wins a tie, and where stays empty if
    // all are balanced. Counts of 3 and 1 for slot 4 read "4: first yes: 3 against 1".
    if (*most - *fewest > found.most_apart) {
      found.most_apart = *most - *fewest;
      found.where = std::to_string(cell.first) + ": " + cell.second + ": ";
      for (std::size_t k = 0; k < counts.size(); ++k) {
        found.where += (k == 0 ? "" : " against ") + std::to_string(counts[k]);
      }
    }
  }
  return found;
}

}  // namespace

std::vector<factor_balance> schedule_balance(const std::vector<block_schedule>& blocks,
                                             const std::vector<std::size_t>& groups,
                                             std::size_t sides) {
  const std::vector<epoch_levels> epochs = levels_of(blocks, groups, sides);
  std::vector<std::size_t> used;
  for (std::size_t f = 0; f < factor_count; ++f) {
    if (sides > 1 || factors[f].one_side) {
      used.push_back(f);
    }
  }
  std::vector<factor_balance> found;
  // Singles plus pairs: 7 factors give 7 + 21 = 28 results, and the 2 used with one side give 3.
  found.reserve(used.size() * (used.size() + 1) / 2);
  for (const std::size_t f : used) {
    found.push_back(balance_of(epochs, {f}));
  }
  for (std::size_t i = 0; i < used.size(); ++i) {
    for (std::size_t j = i + 1; j < used.size(); ++j) {
      found.push_back(balance_of(epochs, {used[i], used[j]}));
    }
  }
  return found;
}

std::vector<block_schedule> schedule_of(const run_design& design,
                                        const std::vector<std::size_t>& rounds_of_block) {
  std::vector<block_schedule> blocks;
  for (std::size_t block = 0; block < rounds_of_block.size(); ++block) {
    block_schedule rounds;
    for (std::size_t round = 0; round < rounds_of_block[block]; ++round) {
      rounds.push_back(round_order(design, block, round));
    }
    // A block of no rounds is kept as an empty entry, so that later blocks keep their numbers.
    blocks.push_back(rounds);
  }
  return blocks;
}
