#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "bench/harness/timing_loop.h"
#include "trial_table.h"

// The loops of popcount_epochs: the trials' own direct loop (direct_calls),
// for pass_count passes of calls_per_pass calls instead of the trials'
// 1,000,000, each an out-of-line copy per routine, placed as the trials'
// loops are (cmake/placement.cmake): its inner loop on a 64-byte boundary,
// no branch across a 32-byte one. So an epoch times the very calls a trial
// times, only fewer of them.
//
// Where the code lies moves a figure on its own: the bit-clearing routine's
// loop branch is predicted by its address, and a rebuild that only moves
// the code has moved its cost by a fifth. So each routine is timed at
// several placements, each a copy of the routine and of its loop at
// addresses of their own: placement 0 is the routine itself through its
// loop, as the trials call it; placement k is a copy of the routine's code,
// built as the routine is (routine_copies.cpp), called from a copy of the
// loop that lies k * placement_gap bytes further on than it would (it first
// jumps over a gap, outside the timed span). A figure over the placements
// is then the routine's, not one layout's.
constexpr std::size_t placement_count = 8;
constexpr unsigned placement_gap = 704;  // 11 lines of 64 bytes

template <class Word, int (*routine)(Word), unsigned placement>
[[gnu::noinline]] timed_span epoch_calls_to(Word x, int pass_count);

// A routine's copy for a placement, defined in routine_copies.cpp.
template <class Entry, unsigned placement>
[[gnu::noinline]] int routine_copy(typename Entry::word x);

using epoch_function = timed_span (*)(std::uint64_t value, int pass_count);

// A routine with its loops, one per placement, the value given in a word
// of any width.
struct epoch_loop {
  const char* routine;  // the routine's name, as the report labels it
  int width;
  algorithm kind;
  std::array<epoch_function, placement_count> epoch;
  int (*count)(std::uint64_t value);
};

inline bool is_call_alone(const epoch_loop& loop) { return loop.kind == algorithm::call_alone; }

// Every routine of the trial table with its loops, made in epoch_loops.cpp.
template <class Entry>
using epoch_loop_of = epoch_loop;
extern const per_routine<epoch_loop_of, all_routines> epoch_loops;
