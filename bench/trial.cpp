#include "bench/trial.h"

#include <cstddef>
#include <cstdint>

#include "bench/report.h"
#include "bench/timing_loop.h"

namespace {

// The program's routines, each with the loop that calls it directly.
template <class Word>
struct direct_loop {
  int (*routine)(Word);
  int (*timed_calls)(Word);
};

template <class Word, int (*routine)(Word)>
constexpr direct_loop<Word> direct_loop_of = {routine, time_calls_to<Word, routine>};

constexpr direct_loop<std::uint32_t> direct_loops32[] = {direct_loop_of<std::uint32_t, popcnt_a>,
                                                         direct_loop_of<std::uint32_t, popcnt_b>};
constexpr direct_loop<std::uint64_t> direct_loops64[] = {direct_loop_of<std::uint64_t, popcnt64_a>,
                                                         direct_loop_of<std::uint64_t, popcnt64_b>};

// A routine of the program is timed through its own direct loop, any other
// through its pointer.
template <class Word, std::size_t count>
int timed_ms(int (*fn)(Word), Word x, const direct_loop<Word> (&loops)[count]) {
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
