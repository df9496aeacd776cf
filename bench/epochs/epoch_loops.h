#pragma once

#include "bench/timing_loop.h"

// The loops of popcount_epochs: the trials' own direct loop (direct_calls),
// for pass_count passes of calls_per_pass calls instead of the trials'
// 1,000,000, each an out-of-line copy per routine, placed as the trials'
// loops are (cmake/placement.cmake): its inner loop on a 64-byte boundary,
// no branch across a 32-byte one. So an epoch times the very calls a trial
// times, only fewer of them.
template <class Word, int (*routine)(Word)>
[[gnu::noinline]] timed_span epoch_calls_to(Word x, int pass_count);
