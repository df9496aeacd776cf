#include <csignal>
#include <cstdint>
#include <cstdio>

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

constexpr unsigned pointer_bits = sizeof(void*) * 8;

// Reported on the closing line; nothing in the run changes it.
constexpr int a = 0;

}  // namespace

// The headers' Japanese words are Shift-JIS bytes, written as escapes so
// that neither the source nor the execution character set can change them.
int main() {
#if defined(SIGPIPE)
  // A reader that goes away must not end the run: the report's writes are
  // not checked, and the program always finishes with status 0.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  std::printf("%u bit\x8A\xC2\x8B\xAB\n", pointer_bits);  // 環境, environment
  std::printf("\n32bit\x89\x89\x8E\x5A\n");               // 演算, arithmetic
  std::fflush(stdout);
  for (const std::uint32_t x : values32) {
    for (const auto& routine : routines32) {
      time_trial(routine.fn, routine.label, x);
    }
  }
  // ここから, from here: split so that "64" does not join the last hex escape.
  std::printf(
      "\n\x82\xB1\x82\xB1\x82\xA9\x82\xE7"
      "64bit\n");
  std::fflush(stdout);
  for (const std::uint64_t x : values64) {
    for (const auto& routine : routines64) {
      time_trial64(routine.fn, routine.label, x);
    }
  }
  std::printf("a=%d\n", a);
  return 0;
}
