#include "bench/epochs/epoch_loops.h"

#include "popcount/routines.h"

template <class Word, int (*routine)(Word)>
timed_span epoch_calls_to(Word x, int pass_count) {
  return direct_calls<Word, routine>(x, pass_count);
}

namespace {

template <class Word, int (*routine)(Word)>
timed_span epoch_of(std::uint64_t value, int pass_count) {
  return epoch_calls_to<Word, routine>(static_cast<Word>(value), pass_count);
}

template <class Word, int (*routine)(Word)>
int count_of(std::uint64_t value) {
  return routine(static_cast<Word>(value));
}

// Each routine of a list with its own loop, made here, under this file's
// placement options.
template <class... Entries>
constexpr std::array<epoch_loop, sizeof...(Entries)> epoch_loops_of(
    routine_list<Entries...> /*list*/) {
  return {{{Entries::label, Entries::width, Entries::kind == algorithm::none,
            epoch_of<typename Entries::word, Entries::routine>,
            count_of<typename Entries::word, Entries::routine>}...}};
}

}  // namespace

const std::array<epoch_loop, routine_count<routines32>> epoch_loops32 =
    epoch_loops_of(routines32{});
const std::array<epoch_loop, routine_count<routines64>> epoch_loops64 =
    epoch_loops_of(routines64{});
const std::array<epoch_loop, routine_count<floor_routines>> floor_loops =
    epoch_loops_of(floor_routines{});
