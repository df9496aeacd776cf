// Copies of the counting routines, built with the routines' own options:
// the same algorithm compiled the same way as in the routines' file, so
// the same machine code, each copy on a 64-byte boundary of its own.
#include <cstdint>
#include <utility>

#include "bench/probe/copy_code.h"
#include "popcount/algorithms.h"

template <class Word, int (*algorithm)(Word), unsigned copy>
int routine_copy(Word x) {
  return algorithm(x);
}

// Instantiated below for each algorithm, only so that its copies are made
// here, with these options.
template <class Word, int (*algorithm)(Word), std::size_t... copy>
std::array<int (*)(Word), copy_count> routine_copies_of(std::index_sequence<copy...> /*copies*/) {
  return {routine_copy<Word, algorithm, copy>...};
}

template <class Word, int (*algorithm)(Word)>
std::array<int (*)(Word), copy_count> routine_copies() {
  return routine_copies_of<Word, algorithm>(std::make_index_sequence<copy_count>());
}

template std::array<int (*)(std::uint32_t), copy_count>
routine_copies<std::uint32_t, count_by_clearing_lowest_bit<std::uint32_t>>();
template std::array<int (*)(std::uint32_t), copy_count>
routine_copies<std::uint32_t, count_by_tree32>();
template std::array<int (*)(std::uint64_t), copy_count>
routine_copies<std::uint64_t, count_by_clearing_lowest_bit<std::uint64_t>>();
template std::array<int (*)(std::uint64_t), copy_count>
routine_copies<std::uint64_t, count_by_tree64>();
