#include "bench/epochs/epoch_loops.h"

#include <utility>

#include "popcount/routines.h"

template <class Word, int (*routine)(Word), unsigned placement>
timed_span epoch_calls_to(Word x, int pass_count) {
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
constexpr epoch_loop epoch_loop_of(std::index_sequence<placement...> /*placements*/) {
  return {Entry::label,
          Entry::width,
          Entry::kind == algorithm::none,
          {epoch_of<Entry, placement>...},
          count_of<Entry>};
}

// Each routine of a list with its own loops, made here, under this file's
// placement options.
template <class... Entries>
constexpr std::array<epoch_loop, sizeof...(Entries)> epoch_loops_of(
    routine_list<Entries...> /*list*/) {
  return {epoch_loop_of<Entries>(std::make_index_sequence<placement_count>())...};
}

}  // namespace

const std::array<epoch_loop, routine_count<routines32>> epoch_loops32 =
    epoch_loops_of(routines32{});
const std::array<epoch_loop, routine_count<routines64>> epoch_loops64 =
    epoch_loops_of(routines64{});
const std::array<epoch_loop, routine_count<floor_routines>> floor_loops =
    epoch_loops_of(floor_routines{});
