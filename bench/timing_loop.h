#pragma once

#include "bench/clock.h"
#include "bench/opaque.h"

// The measured span of a trial: 1,000,000 passes of 256 calls of fn on x,
// with the wall clock read on either side. Every result is discarded.
constexpr int passes = 1'000'000;
constexpr int calls_per_pass = 256;

// The loop itself, with the milliseconds it took as the result. It is
// always inlined, so that each copy of the loop is the whole loop: the one
// copy per width that the trials use (time_calls), and the copies that
// measure what placement does to it.
template <class Word>
[[gnu::always_inline]] inline int timed_calls_ms(int (*fn)(Word), Word x) {
  const auto routine = opaque(fn);
  const auto value = opaque(x);
  // The readings become milliseconds only after the calls, so that nothing
  // but the calls lies between the two.
  const wall_clock::time_point start = wall_clock::now();
  for (int pass = 0; pass < passes; ++pass) {
    for (int call = 0; call < calls_per_pass; ++call) {
      routine(value);
    }
  }
  const wall_clock::time_point end = wall_clock::now();
  return clock_ms(end) - clock_ms(start);
}

// The trials' timing loop, one out-of-line copy per width, built so that
// its inner loop starts on a 64-byte boundary (cmake/placement.cmake). One
// copy serves every routine and value, so the harness adds the same cost to
// each: inlined into each trial, every copy could be laid out differently.
template <class Word>
[[gnu::noinline]] int time_calls(int (*fn)(Word), Word x);
