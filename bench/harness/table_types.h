#pragma once

#include <cstddef>
#include <limits>
#include <tuple>
#include <type_traits>

// The shapes of the trial table and the ways to walk it. The table itself,
// trial_table.h, is written into the build (build/PRESET/generated) from
// the table's one source, tools/popcount_tools/trials.json
// (cmake/trial_table.cmake): an entry per routine, a width_entry per width
// with its values, and the lists of them in the table's order, which is
// the report's. Every program includes
// trial_table.h and is made from it: main's trials, the timing loops, the
// epochs' slots, the probe's copies and the yardstick's benchmarks.

// What a routine does: count by clearing the lowest set bit until none is
// left, count in a tree of pairwise sums, count with the processor's own
// instruction, or only return its argument (the call alone, the floor under
// the other routines' figures).
enum class algorithm { clearing_lowest_bit, pairwise_sum_tree, instruction, call_alone };

// The algorithms popcount_bench's report times, each on every value: its
// two ways of counting. The others are popcount_epochs' alone.
constexpr bool in_report(algorithm kind) {
  return kind == algorithm::clearing_lowest_bit || kind == algorithm::pairwise_sum_tree;
}

// A routine of the table; its entry adds its label, the routine's own name.
template <class Word, int (*Routine)(Word), algorithm Kind>
struct routine_entry {
  using word = Word;
  static constexpr int (*routine)(Word) = Routine;
  static constexpr algorithm kind = Kind;
  static constexpr int width = std::numeric_limits<Word>::digits;
};

template <class... Entries>
struct routine_list {};

// A width of the table: its counting routines, which the report times in
// this order on each value (the bit-clearing routine, then the tree), and
// its call alone; the width's entry adds its values, in the report's order.
template <class Word, class Counting, class CallAlone>
struct width_entry {
  using word = Word;
  using counting = Counting;
  using call_alone = CallAlone;
  static constexpr int bits = std::numeric_limits<Word>::digits;
};

template <class... Widths>
struct width_list {};

template <class List>
struct list_size;
template <template <class...> class List, class... Items>
struct list_size<List<Items...>> {
  static constexpr std::size_t value = sizeof...(Items);
};
// The entries of a list that the report times, in order.
template <class List>
struct reported_list;
template <>
struct reported_list<routine_list<>> {
  using type = routine_list<>;
};
template <class First, class... Rest>
struct reported_list<routine_list<First, Rest...>> {
  using rest = typename reported_list<routine_list<Rest...>>::type;
  template <class... Kept>
  static routine_list<First, Kept...> with_first(routine_list<Kept...>);
  using type = std::conditional_t<in_report(First::kind), decltype(with_first(rest{})), rest>;
};
template <class List>
using reported_of = typename reported_list<List>::type;

// How many routines (or widths) a list holds.
template <class List>
constexpr std::size_t length_of = list_size<List>::value;

// Calls visit.template operator()<Entry>() for each entry of a list, in
// order.
template <class... Entries, class Visit>
void for_each_routine(routine_list<Entries...> /*list*/, Visit&& visit) {
  (visit.template operator()<Entries>(), ...);
}

// Calls visit.template operator()<Width>() for each width of a list, in
// order.
template <class... Widths, class Visit>
void for_each_width(width_list<Widths...> /*list*/, Visit&& visit) {
  (visit.template operator()<Widths>(), ...);
}

// Where an entry stands in a list.
template <class Entry, class... Entries>
constexpr std::size_t index_in(routine_list<Entries...> /*list*/) {
  static_assert((std::is_same_v<Entry, Entries> || ...), "the routine is not in the list");
  constexpr bool same[] = {std::is_same_v<Entry, Entries>...};
  std::size_t index = 0;
  while (!same[index]) {
    ++index;
  }
  return index;
}

// One T<Entry> for each routine of a list, made together in one place (the
// file whose build options its code needs) and looked up by the entry.
template <template <class> class T, class List>
struct per_routine;
template <template <class> class T, class... Entries>
struct per_routine<T, routine_list<Entries...>> {
  std::tuple<T<Entries>...> each;
};

template <class Entry, template <class> class T, class List>
constexpr const T<Entry>& of_routine(const per_routine<T, List>& all) {
  return std::get<index_in<Entry>(List{})>(all.each);
}

// The per_routine of T made by make.template operator()<Entry>() for each
// routine of the list.
template <template <class> class T, class... Entries, class Make>
constexpr per_routine<T, routine_list<Entries...>> make_per_routine(
    routine_list<Entries...> /*list*/, Make&& make) {
  return {{make.template operator()<Entries>()...}};
}
