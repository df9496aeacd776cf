#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "popcount/algorithms.h"
#include "popcount/call_alone.h"
#include "popcount/popcount.h"

// The one list of the program's routines. Each entry names a routine's
// label (its own name, as the report prints it), its word and width, its
// algorithm and that algorithm's code (from which the placement probe makes
// copies of the routine); the report's trials, the timing loops, the
// epochs and the probe are all made from these lists, in their order: on
// each value the bit-clearing routine first, then the tree.

enum class algorithm { clearing_lowest_bit, pairwise_sum_tree, none };

template <class Word, int (*Routine)(Word), algorithm Kind, int (*Code)(Word)>
struct routine_entry {
  using word = Word;
  static constexpr int (*routine)(Word) = Routine;
  static constexpr algorithm kind = Kind;
  static constexpr int (*code)(Word) = Code;
  static constexpr int width = std::numeric_limits<Word>::digits;
};

struct popcnt_a_entry : routine_entry<std::uint32_t, popcnt_a, algorithm::clearing_lowest_bit,
                                      count_by_clearing_lowest_bit<std::uint32_t>> {
  static constexpr const char* label = "popcnt_a";
};
struct popcnt_b_entry
    : routine_entry<std::uint32_t, popcnt_b, algorithm::pairwise_sum_tree, count_by_tree32> {
  static constexpr const char* label = "popcnt_b";
};
struct popcnt64_a_entry : routine_entry<std::uint64_t, popcnt64_a, algorithm::clearing_lowest_bit,
                                        count_by_clearing_lowest_bit<std::uint64_t>> {
  static constexpr const char* label = "popcnt64_a";
};
struct popcnt64_b_entry
    : routine_entry<std::uint64_t, popcnt64_b, algorithm::pairwise_sum_tree, count_by_tree64> {
  static constexpr const char* label = "popcnt64_b";
};

// The floors of popcount_epochs: the call alone, never in the report.
struct call_alone_entry
    : routine_entry<std::uint32_t, call_alone, algorithm::none, argument_as_count> {
  static constexpr const char* label = "call_alone";
};
struct call_alone64_entry
    : routine_entry<std::uint64_t, call_alone64, algorithm::none, argument_as_count64> {
  static constexpr const char* label = "call_alone64";
};

template <class... Entries>
struct routine_list {};

using routines32 = routine_list<popcnt_a_entry, popcnt_b_entry>;
using routines64 = routine_list<popcnt64_a_entry, popcnt64_b_entry>;
using floor_routines = routine_list<call_alone_entry, call_alone64_entry>;

// How many routines a list holds.
template <class List>
struct list_size;
template <class... Entries>
struct list_size<routine_list<Entries...>> {
  static constexpr std::size_t value = sizeof...(Entries);
};
template <class List>
constexpr std::size_t routine_count = list_size<List>::value;

// Each width has as many routines: its bit-clearing routine and its tree.
constexpr std::size_t routines_per_width = routine_count<routines32>;
static_assert(routine_count<routines64> == routines_per_width);

// Calls visit.template operator()<Entry>() for each entry, in order.
template <class... Entries, class Visit>
void for_each_routine(routine_list<Entries...> /*list*/, Visit&& visit) {
  (visit.template operator()<Entries>(), ...);
}
