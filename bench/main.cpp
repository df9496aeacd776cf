#include <csignal>
#include <cstdint>
#include <cstdio>

#include "bench/report.h"
#include "bench/trial.h"
#include "bench/trial_values.h"
#include "popcount/routines.h"

namespace {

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
  // Each routine labelled with its own name; on each value the bit-clearing
  // routine first.
  for (const std::uint32_t x : values32) {
    for_each_routine(routines32{},
                     [x]<class Entry>() { time_trial(Entry::routine, Entry::label, x); });
  }
  print_header64();
  for (const std::uint64_t x : values64) {
    for_each_routine(routines64{},
                     [x]<class Entry>() { time_trial64(Entry::routine, Entry::label, x); });
  }
  print_closing_line(a);
  return 0;
}
