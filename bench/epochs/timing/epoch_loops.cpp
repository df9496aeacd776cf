/*
 * Builds the table of timing loops, one entry per routine and in it one function per placement.
 * loop_with_placements expands the placement numbers into epoch_of instances; each narrows the
 * 64-bit value to the routine's word and calls epoch_calls_to with the routine or its copy.
 */
#include "bench/epochs/timing/epoch_loops.h"

#include <utility>

template <class Word, int (*routine)(Word), unsigned placement>
timed_span epoch_calls_to(Word x, int pass_count) {
  // Placement 3 jumps over 3 * 704 = 2112 bytes, which push the loop after them further on;
  // placement 0 has neither jump nor gap.
  if constexpr (placement > 0) {
#if defined(__aarch64__)
    asm volatile("b 1f\n\t.skip %c0, 0\n1:" : : "i"(placement * placement_gap));
#else
    asm volatile("jmp 1f\n\t.skip %c0, 0xcc\n1:" : : "i"(placement * placement_gap));
#endif
  }
  return direct_calls<Word, routine>(x, pass_count);
}

namespace {

// The routine a placement calls: the routine itself at placement 0.
template <class Entry, unsigned placement>
constexpr int (*routine_at())(typename Entry::word) {
  // The choice is made at compile time, so no routine_copy is needed for placement 0.
  if constexpr (placement == 0) {
    return Entry::routine;
  } else {
    return routine_copy<Entry, placement>;
  }
}

template <class Entry, unsigned placement>
timed_span epoch_of(std::uint64_t value, int pass_count) {
  using Word = typename Entry::word;
  return epoch_calls_to<Word, routine_at<Entry, placement>(), placement>(static_cast<Word>(value),
                                                                         pass_count);
}

template <class Entry>
int count_of(std::uint64_t value) {
  return Entry::routine(static_cast<typename Entry::word>(value));
}

template <class Entry, std::size_t... placement>
constexpr epoch_loop loop_with_placements(std::index_sequence<placement...> /*placements*/) {
  return {
      Entry::label, Entry::width, Entry::kind, {epoch_of<Entry, placement>...}, count_of<Entry>};
}

}  // namespace

// Made here, so that each loop is built under this file's placement
// options.
const per_routine<epoch_loop_of, all_routines> epoch_loops =
    make_per_routine<epoch_loop_of>(all_routines{}, []<class Entry>() {
      return loop_with_placements<Entry>(std::make_index_sequence<placement_count>());
    });
