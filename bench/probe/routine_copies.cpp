// Copies of the counting routines, built with the routines' own options:
// the same algorithm compiled the same way as in the routines' file, so
// the same machine code, each copy on a 64-byte boundary of its own.
#include <cstdint>
#include <utility>

#include "bench/probe/copy_code.h"

template <class Word, int (*algorithm)(Word), unsigned copy>
int routine_copy(Word x) {
  return algorithm(x);
}

namespace {

template <class Word, int (*algorithm)(Word), std::size_t... copy>
constexpr std::array<int (*)(Word), copy_count> routine_copies_of(
    std::index_sequence<copy...> /*copies*/) {
  return {routine_copy<Word, algorithm, copy>...};
}

template <class Word, class... Entries>
constexpr std::array<std::array<int (*)(Word), copy_count>, sizeof...(Entries)>
routine_copies_of_list(routine_list<Entries...> /*list*/) {
  return {routine_copies_of<Word, Entries::code>(std::make_index_sequence<copy_count>())...};
}

}  // namespace

const std::array<std::array<int (*)(std::uint32_t), copy_count>, routines_per_width>
    routine_copies32 = routine_copies_of_list<std::uint32_t>(routines32{});
const std::array<std::array<int (*)(std::uint64_t), copy_count>, routines_per_width>
    routine_copies64 = routine_copies_of_list<std::uint64_t>(routines64{});
