#include "bench/epochs/versus.h"

#include "bench/harness/rounds.h"

std::vector<std::size_t> versus_order(std::size_t slot_count, unsigned round) {
  std::vector<std::size_t> order;
  order.reserve(2 * slot_count);
  for (const std::size_t k : round_order(slot_count, 2, round)) {
    const bool b_first = (k + round) % 2 != 0;
    order.push_back(b_first ? slot_count + k : k);
    order.push_back(b_first ? k : slot_count + k);
  }
  return order;
}

epoch_server paired_server(const epoch_server& a, const epoch_server& b, std::size_t slot_count) {
  return [a, b, slot_count](std::size_t placement, const std::vector<std::size_t>& order) {
    epoch_batch all;
    all.records.reserve(order.size());
    for (std::size_t start = 0; start < order.size();) {
      const bool of_b = order[start] >= slot_count;
      std::vector<std::size_t> stretch;
      for (; start < order.size() && (order[start] >= slot_count) == of_b; ++start) {
        stretch.push_back(order[start] - (of_b ? slot_count : 0));
      }
      epoch_batch part = (of_b ? b : a)(placement, stretch);
      if (part.stopped || !part.failure.empty()) {
        part.records.clear();
        return part;
      }
      all.records.insert(all.records.end(), part.records.begin(), part.records.end());
    }
    return all;
  };
}
