/*
 * Shuffles group numbers with a generator seeded from the round number, then expands each group
 * into its consecutive slots. The equal-size overload builds a list of sizes and delegates. No
 * state outlives a call, so rounds can be requested in any order.
 */
#include "bench/harness/rounds.h"

#include <cstdint>
#include <random>
#include <utility>

namespace {

constexpr std::uint64_t order_seed = 0x706f70636e74;  // "popcnt"

// A number below n, every one as likely: the standard's engines give the
// same numbers everywhere, its distributions do not.
std::size_t below(std::mt19937_64& generator, std::size_t n) {
  const std::uint64_t range = static_cast<std::uint64_t>(n);
  // The largest multiple of n up to max(); higher draws are repeated, as their remainders would
  // favour small results. n must not be zero.
  const std::uint64_t limit = std::mt19937_64::max() - std::mt19937_64::max() % range;
  std::uint64_t draw = generator();
  while (draw >= limit) {
    draw = generator();
  }
  return static_cast<std::size_t>(draw % range);
}

}  // namespace

std::vector<std::size_t> round_order(const std::vector<std::size_t>& group_sizes, unsigned round) {
  const std::size_t group_count = group_sizes.size();
  std::vector<std::size_t> first_of(group_count, 0);
  for (std::size_t group = 1; group < group_count; ++group) {
    first_of[group] = first_of[group - 1] + group_sizes[group - 1];
  }
  std::vector<std::size_t> groups(group_count);
  for (std::size_t group = 0; group < group_count; ++group) {
    groups[group] = group;
  }
  std::mt19937_64 generator(order_seed + round);
  for (std::size_t left = group_count; left > 1; --left) {
    std::swap(groups[left - 1], groups[below(generator, left)]);
  }
  std::vector<std::size_t> order;
  const bool reversed = round % 2 != 0;
  for (const std::size_t group : groups) {
    const std::size_t size = group_sizes[group];
    for (std::size_t k = 0; k < size; ++k) {
      // With first_of 2 and size 2, an odd round appends 3, then 2.
      order.push_back(first_of[group] + (reversed ? size - 1 - k : k));
    }
  }
  return order;
}

std::vector<std::size_t> round_order(std::size_t slot_count, std::size_t group_size,
                                     unsigned round) {
  // The division truncates: seven slots in pairs would give three groups and omit slot 6.
  return round_order(std::vector<std::size_t>(slot_count / group_size, group_size), round);
}
