/*
 * Turns round_order's slots into keys, two per slot: slot 3 leads with side 1 in round 0, side 0
 * in round 1.
 */
#include "bench/epochs/timing/versus.h"

#include "bench/harness/rounds.h"

std::vector<epoch_key> versus_order(const std::vector<std::size_t>& groups, unsigned round) {
  std::vector<epoch_key> order;
  for (const std::size_t k : round_order(groups, round)) {
    const std::size_t first = (k + round) % 2;
    order.push_back({first, k});
    order.push_back({1 - first, k});
  }
  return order;
}
