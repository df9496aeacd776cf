#include "bench/epochs/slots.h"

#include <array>

#include "bench/epochs/epoch_loops.h"
#include "bench/trial_values.h"

namespace {

template <class Word, std::size_t count, std::size_t routines>
void add_slots(std::vector<slot>& slots, const Word (&values)[count],
               const std::array<epoch_loop, routines>& loops) {
  for (const Word x : values) {
    for (const epoch_loop& loop : loops) {
      slots.push_back({loop, x});
    }
  }
}

}  // namespace

std::vector<slot> report_slots() {
  std::vector<slot> slots;
  add_slots(slots, values32, epoch_loops32);
  add_slots(slots, values64, epoch_loops64);
  for (const epoch_loop& loop : floor_loops) {
    slots.push_back({loop, 0});
  }
  return slots;
}
