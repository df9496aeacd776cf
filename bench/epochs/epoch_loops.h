#pragma once

#include <cstdint>

#include "bench/harness/timing_loop.h"
#include "trial_table.h"

// The loops of popcount_epochs: the trials' own direct loop (direct_calls),
// for pass_count passes of calls_per_pass calls instead of the trials'
// 1,000,000, each an out-of-line copy per routine, placed as the trials'
// loops are (cmake/placement.cmake): its inner loop on a 64-byte boundary,
// no branch across a 32-byte one. So an epoch times the very calls a trial
// times, only fewer of them.
template <class Word, int (*routine)(Word)>
[[gnu::noinline]] timed_span epoch_calls_to(Word x, int pass_count);

// A routine with its loop, the value given in a word of any width.
struct epoch_loop {
  const char* routine;  // the routine's name, as the report labels it
  int width;
  bool call_alone;  // the call alone, no counting routine
  timed_span (*epoch)(std::uint64_t value, int pass_count);
  int (*count)(std::uint64_t value);
};

// Every routine of the trial table with its loop, made in epoch_loops.cpp.
template <class Entry>
using epoch_loop_of = epoch_loop;
extern const per_routine<epoch_loop_of, all_routines> epoch_loops;
