#pragma once

#include <array>
#include <cstdint>

#include "bench/clock.h"
#include "bench/opaque.h"
#include "popcount/routines.h"

// The measured span of a trial: 1,000,000 passes of 256 calls of a routine
// on x, with the wall clock read on either side. Every result is discarded.
constexpr int passes = 1'000'000;
constexpr int calls_per_pass = 256;

// The clock's readings on either side of a loop's calls. They become
// milliseconds only after the calls, so that nothing but the calls lies
// between the two.
struct timed_span {
  wall_clock::time_point start;
  wall_clock::time_point end;
};

// The loops themselves, pass_count passes of calls_per_pass calls. They are
// always inlined, so that each copy of a loop is the whole loop: the
// out-of-line copies below that the trials use (with the constant passes),
// the copies in which the placement probe moves them and the epochs of
// popcount_epochs (with fewer).

// A direct call of one routine. The routines are built apart from this
// loop and out of its link-time optimisation, so the compiler knows nothing
// of them but their declarations; should it ever see one, it would still
// have to make every call, with the value passed anew, because each
// argument and each result goes through the barrier.
template <class Word, int (*routine)(Word)>
[[gnu::always_inline]] inline timed_span direct_calls(Word x, int pass_count) {
  const auto value = opaque(x);
  const wall_clock::time_point start = wall_clock::now();
  for (int pass = 0; pass < pass_count; ++pass) {
    for (int call = 0; call < calls_per_pass; ++call) {
      opaque(routine(opaque(value)));
    }
  }
  return {start, wall_clock::now()};
}

// A call through a pointer to any routine. The pointer itself goes through
// the barrier, so the optimiser cannot tell which routine it calls.
template <class Word>
[[gnu::always_inline]] inline timed_span calls_through(int (*fn)(Word), Word x, int pass_count) {
  const auto routine = opaque(fn);
  const auto value = opaque(x);
  const wall_clock::time_point start = wall_clock::now();
  for (int pass = 0; pass < pass_count; ++pass) {
    for (int call = 0; call < calls_per_pass; ++call) {
      routine(value);
    }
  }
  return {start, wall_clock::now()};
}

inline int elapsed_ms(timed_span span) { return clock_ms(span.end) - clock_ms(span.start); }

// The nanoseconds a call took in a span of pass_count passes, read after
// it: the probe's copies and popcount_epochs' epochs.
inline double ns_per_call(timed_span span, int pass_count) {
  const double ns = std::chrono::duration<double, std::nano>(span.end - span.start).count();
  return ns / (static_cast<double>(pass_count) * calls_per_pass);
}

// The trials' timing loops, each an out-of-line copy built so that its
// inner loop starts on a 64-byte boundary (cmake/placement.cmake), with the
// milliseconds its calls took as the result.
//
// The program's own routines are each timed through a loop of their own
// that calls them directly. On this project's Skylake build machine a call
// through a register has cost a bit-clearing call up to twice what a direct
// call does, and where the indirect call lands in the branch predictor
// moved the figure too, while it added next to nothing to a tree call:
// timed through a pointer, the harness, not the routine, could decide which
// algorithm is cheaper.
// Every direct loop is the same few instructions but for the routine's
// address, so the harness costs each routine the same.
template <class Word, int (*routine)(Word)>
[[gnu::noinline]] int time_calls_to(Word x);

// Any other routine is timed through its pointer, by one copy per width.
template <class Word>
[[gnu::noinline]] int time_calls(int (*fn)(Word), Word x);

// The program's routines, each with its own loop (time_calls_to), made in
// timing_loop.cpp from the list of the routines (popcount/routines.h).
template <class Word>
struct direct_loop {
  int (*routine)(Word);
  int (*timed_calls)(Word);
};
extern const std::array<direct_loop<std::uint32_t>, routine_count<routines32>> direct_loops32;
extern const std::array<direct_loop<std::uint64_t>, routine_count<routines64>> direct_loops64;
