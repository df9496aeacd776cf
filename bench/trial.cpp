#include "bench/trial.h"

#include "bench/clock.h"
#include "bench/opaque.h"
#include "bench/report.h"

namespace {

constexpr int passes = 1'000'000;
constexpr int calls_per_pass = 256;

// Returns the milliseconds that all the calls of one trial took. It stays
// out of line, one copy per width, so that the harness adds the same cost
// to every routine and value: inlined into each trial, every copy of the
// loop could be laid out and aligned differently.
template <class Word>
[[gnu::noinline]] int time_calls(int (*fn)(Word), Word x) {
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

}  // namespace

void time_trial(popcnt_fn fn, const char* label, std::uint32_t x) {
  const int elapsed_ms = time_calls(fn, x);
  print_trial_line(label, x, fn(x), elapsed_ms);
}

void time_trial64(popcnt64_fn fn, const char* label, std::uint64_t x) {
  const int elapsed_ms = time_calls(fn, x);
  print_trial_line64(label, x, fn(x), elapsed_ms);
}
