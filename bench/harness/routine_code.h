#pragma once

#include "bench/harness/table_types.h"
#include "popcount/algorithms.h"
#include "popcount/call_alone.h"
#include "popcount/instruction.h"

// The code of a routine's algorithm, from which copies of the routine are
// built (the placement probe's, popcount_epochs' placements): the same
// source as the routine's own, built with the routines' options, so the
// same machine code at an address of its own.
template <class Entry>
constexpr int (*code_of())(typename Entry::word) {
  using word = typename Entry::word;
  if constexpr (Entry::kind == algorithm::clearing_lowest_bit) {
    return count_by_clearing_lowest_bit<word>;
  } else if constexpr (Entry::kind == algorithm::pairwise_sum_tree) {
    return static_cast<int (*)(word)>(count_by_tree);
  } else if constexpr (Entry::kind == algorithm::instruction) {
    return count_by_instruction<word>;
  } else {
    static_assert(Entry::kind == algorithm::call_alone, "a routine of the table");
    return static_cast<int (*)(word)>(argument_as_count);
  }
}
