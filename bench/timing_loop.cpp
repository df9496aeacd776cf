/*
 * Compiles the timing loops: a direct one for each listed routine and a pointer one for each word
 * width. The tables pair a routine's address with its direct loop, so a caller can search by
 * address and use the pointer loop when nothing matches.
 */
#include "bench/timing_loop.h"

#include <cstdint>

#include "popcount/routines.h"

template <class Word, int (*routine)(Word)>
int time_calls_to(Word x) {
  return elapsed_ms(direct_calls<Word, routine>(x, passes));
}

template <class Word>
int time_calls(int (*fn)(Word), Word x) {
  return elapsed_ms(calls_through(fn, x, passes));
}

// The header only declares this template, so callers in other files need these instantiations to
// link.
template int time_calls(int (*)(std::uint32_t), std::uint32_t);
template int time_calls(int (*)(std::uint64_t), std::uint64_t);

namespace {

// Each routine of a list with its own loop, made here, under this file's
// placement options.
template <class Word, class... Entries>
constexpr std::array<direct_loop<Word>, sizeof...(Entries)> direct_loops_of(
    routine_list<Entries...> /*list*/) {
  return {{{Entries::routine, time_calls_to<Word, Entries::routine>}...}};
}

}  // namespace

const std::array<direct_loop<std::uint32_t>, routine_count<routines32>> direct_loops32 =
    direct_loops_of<std::uint32_t>(routines32{});
const std::array<direct_loop<std::uint64_t>, routine_count<routines64>> direct_loops64 =
    direct_loops_of<std::uint64_t>(routines64{});
