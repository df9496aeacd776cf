/*
 * Pairs the two sides' epochs of each slot, the parity of slot plus round choosing the leader:
 * slot 2 in round 1 starts with side 1.
 */
#include "bench/epochs/versus.h"

#include "bench/harness/rounds.h"

std::vector<epoch_key> versus_order(std::size_t slot_count, unsigned round) {
  std::vector<epoch_key> order;
  order.reserve(2 * slot_count);
  for (const std::size_t k : round_order(slot_count, 2, round)) {
    const std::size_t first = (k + round) % 2;
    order.push_back({first, k});
    order.push_back({1 - first, k});
  }
  return order;
}
