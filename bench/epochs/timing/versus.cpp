#include "bench/epochs/timing/versus.h"

#include <latch>
#include <thread>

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

block_server serve_together(const std::vector<epoch_server>& sides) {
  return [sides](std::size_t placement, const std::vector<epoch_key>& order) {
    epoch_batch batch;
    const auto take = [&batch](const epoch_batch& part) {
      batch.records.insert(batch.records.end(), part.records.begin(), part.records.end());
      batch.stopped = batch.stopped || part.stopped;
      if (batch.failure.empty()) {
        batch.failure = part.failure;
      }
      return !part.stopped && part.failure.empty();
    };
    for (std::size_t k = 0; k < order.size(); ++k) {
      const epoch_key first = order[k];
      const bool pair = k + 1 < order.size() && order[k + 1].slot == first.slot &&
                        order[k + 1].side != first.side;
      if (!pair) {
        if (!take(sides[first.side](placement, {first.slot}))) {
          return batch;
        }
        continue;
      }
      const epoch_key second = order[++k];
      epoch_batch along;
      std::latch ready(2);
      std::thread other([&] {
        ready.arrive_and_wait();
        along = sides[second.side](placement, {second.slot});
      });
      ready.arrive_and_wait();
      const epoch_batch own = sides[first.side](placement, {first.slot});
      other.join();
      if (!take(own) || !take(along)) {
        return batch;
      }
    }
    return batch;
  };
}

int duet_core_of(int block, std::size_t side, int here, int there) {
  return (static_cast<std::size_t>(block) + side) % 2 == 0 ? here : there;
}
