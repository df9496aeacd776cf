#include "bench/trial.h"

#include <cstddef>
#include <cstdint>

#include "bench/report.h"
#include "bench/timing_loop.h"

namespace {

// A routine of the program is timed through its own direct loop, any other
// through its pointer.
template <class Word, std::size_t count>
int timed_ms(int (*fn)(Word), Word x, const std::array<direct_loop<Word>, count>& loops) {
  for (const direct_loop<Word>& loop : loops) {
    if (loop.routine == fn) {
      return loop.timed_calls(x);
    }
  }
  return time_calls(fn, x);
}

}  // namespace

void time_trial(popcnt_fn fn, const char* label, std::uint32_t x) {
  const int elapsed_ms = timed_ms(fn, x, direct_loops32);
  print_trial_line(label, x, fn(x), elapsed_ms);
}

void time_trial64(popcnt64_fn fn, const char* label, std::uint64_t x) {
  const int elapsed_ms = timed_ms(fn, x, direct_loops64);
  print_trial_line64(label, x, fn(x), elapsed_ms);
}
