#include "bench/epochs/slots.h"

#include <array>

#include "bench/epochs/epoch_loops.h"
#include "bench/trial_values.h"

namespace {

template <class Word, std::size_t count>
void add_slots(std::vector<slot>& slots, const Word (&values)[count],
               const std::array<epoch_loop, 2>& loops) {
  for (const Word x : values) {
    for (const epoch_loop& loop : loops) {
      slots.push_back({loop.label, loop.width, x, loop.floor, loop.epoch, loop.count});
    }
  }
}

}  // namespace

std::vector<slot> report_slots() {
  std::vector<slot> slots;
  add_slots(slots, values32, epoch_loops32);
  add_slots(slots, values64, epoch_loops64);
  for (const epoch_loop& loop : floor_loops) {
    slots.push_back({loop.label, loop.width, 0, loop.floor, loop.epoch, loop.count});
  }
  return slots;
}
