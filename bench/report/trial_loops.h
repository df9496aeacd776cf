#pragma once

#include "bench/harness/timing_loop.h"
#include "trial_table.h"

// The trials' timing loops, each an out-of-line copy built so that its
// inner loop starts on a 64-byte boundary (cmake/placement.cmake), with the
// milliseconds its calls took as the result.
//
// Each of the program's routines is timed through a loop of its own that
// calls it directly. On this project's Skylake build machine a call
// through a register has cost a bit-clearing call up to twice what a direct
// call does, and where the indirect call lands in the branch predictor
// moved the figure too, while it added next to nothing to a tree call:
// timed through a pointer, the harness, not the routine, could decide which
// algorithm is cheaper.
// Every direct loop is the same few instructions but for the routine's
// address, so the harness costs each routine the same.
template <class Word, int (*routine)(Word)>
[[gnu::noinline]] int time_calls_to(Word x);

// The own loop of every routine the report times, made in trial_loops.cpp, under its
// placement options, from the trial table.
template <class Entry>
using trial_loop = int (*)(typename Entry::word);
extern const per_routine<trial_loop, report_routines> trial_loops;
