#include <csignal>
#include <cstdio>

#include "bench/harness/report_lines.h"
#include "bench/report/trial.h"
#include "trial_table.h"

namespace {

// Reported on the closing line; nothing in the run changes it.
constexpr int a = 0;

// The trial of a routine of either width, by the trial routine of its
// width.
template <class Entry>
void time_trial_of(typename Entry::word x) {
  if constexpr (Entry::width == 32) {
    time_trial(Entry::routine, Entry::label, x);
  } else {
    static_assert(Entry::width == 64, "a trial routine for 32 or 64 bits");
    time_trial64(Entry::routine, Entry::label, x);
  }
}

}  // namespace

int main() {
#if defined(SIGPIPE)
  // A reader that goes away must not end the run: the report's writes are
  // not checked, and the program always finishes with status 0.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  write_title(stdout);
  // Each routine labelled with its own name; on each value the bit-clearing
  // routine first.
  for_each_width(trial_widths{}, []<class Width>() {
    write_header(stdout, Width::bits);
    for (const typename Width::word x : Width::values) {
      for_each_routine(reported_of<typename Width::counting>{},
                       [x]<class Entry>() { time_trial_of<Entry>(x); });
    }
  });
  write_closing_line(stdout, a);
  return 0;
}
