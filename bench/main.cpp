#include <csignal>
#include <cstdint>
#include <cstdio>

#include "bench/report.h"
#include "bench/trial.h"
#include "bench/trial_values.h"
#include "popcount/popcount.h"

namespace {

template <class Fn>
struct labelled_routine {
  const char* label;
  Fn fn;
};

// Each routine is labelled with its own name; on each value the
// bit-clearing routine runs first.
constexpr labelled_routine<popcnt_fn> routines32[] = {{"popcnt_a", popcnt_a},
                                                      {"popcnt_b", popcnt_b}};
constexpr labelled_routine<popcnt64_fn> routines64[] = {{"popcnt64_a", popcnt64_a},
                                                        {"popcnt64_b", popcnt64_b}};

// Reported on the closing line; nothing in the run changes it.
constexpr int a = 0;

}  // namespace

int main() {
#if defined(SIGPIPE)
  // A reader that goes away must not end the run: the report's writes are
  // not checked, and the program always finishes with status 0.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  print_title();
  print_header32();
  for (const std::uint32_t x : values32) {
    for (const auto& routine : routines32) {
      time_trial(routine.fn, routine.label, x);
    }
  }
  print_header64();
  for (const std::uint64_t x : values64) {
    for (const auto& routine : routines64) {
      time_trial64(routine.fn, routine.label, x);
    }
  }
  print_closing_line(a);
  return 0;
}
