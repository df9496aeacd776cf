#include "bench/trial.h"

#include "bench/report.h"
#include "bench/timing_loop.h"

void time_trial(popcnt_fn fn, const char* label, std::uint32_t x) {
  const int elapsed_ms = time_calls(fn, x);
  print_trial_line(label, x, fn(x), elapsed_ms);
}

void time_trial64(popcnt64_fn fn, const char* label, std::uint64_t x) {
  const int elapsed_ms = time_calls(fn, x);
  print_trial_line64(label, x, fn(x), elapsed_ms);
}
