#pragma once

#include <chrono>

#include "bench/harness/clock.h"
#include "bench/harness/opaque.h"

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
// out-of-line copies that the trials use (with the constant passes,
// bench/report/trial_loops.h), the copies in which the placement probe
// moves them and the epochs of popcount_epochs (with fewer).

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

// A call through a pointer to any routine, which the placement probe sets
// against the direct loop. The pointer itself goes through the barrier, so
// the optimiser cannot tell which routine it calls.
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
