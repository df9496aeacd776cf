#include "bench/epochs/slots.h"

#include "bench/trial_values.h"
#include "popcount/call_alone.h"
#include "popcount/popcount.h"

namespace {

template <class Word, int (*routine)(Word)>
int count_of(std::uint64_t value) {
  return routine(static_cast<Word>(value));
}

template <class Word, int (*routine)(Word)>
slot slot_of(const char* name, std::uint64_t value, bool floor = false) {
  return {name,
          static_cast<int>(sizeof(Word) * 8),
          value,
          floor,
          epoch_of<Word, routine>,
          count_of<Word, routine>};
}

}  // namespace

std::vector<slot> report_slots() {
  std::vector<slot> slots;
  for (const std::uint32_t x : values32) {
    slots.push_back(slot_of<std::uint32_t, popcnt_a>("popcnt_a", x));
    slots.push_back(slot_of<std::uint32_t, popcnt_b>("popcnt_b", x));
  }
  for (const std::uint64_t x : values64) {
    slots.push_back(slot_of<std::uint64_t, popcnt64_a>("popcnt64_a", x));
    slots.push_back(slot_of<std::uint64_t, popcnt64_b>("popcnt64_b", x));
  }
  slots.push_back(slot_of<std::uint32_t, call_alone>("call_alone", 0, true));
  slots.push_back(slot_of<std::uint64_t, call_alone64>("call_alone64", 0, true));
  return slots;
}
