#include "bench/report/trial.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "bench/harness/report_lines.h"
#include "bench/report/trial_loops.h"
#include "trial_table.h"

namespace {

// The trial of a routine of the table, timed by the routine's own loop.
template <class Entry>
void trial_of(const char* label, typename Entry::word x) {
  const int elapsed_ms = of_routine<Entry>(trial_loops)(x);
  write_trial_line(stdout, label, x, Entry::routine(x), static_cast<double>(elapsed_ms) / 1000.0);
}

// fn is known only by its address, so it is matched with its entry among
// the table's routines of its word; from the entry on, all is known as the
// program is compiled.
template <class Word>
void trial(int (*fn)(Word), const char* label, Word x) {
  bool timed = false;
  for_each_routine(report_routines{}, [&]<class Entry>() {
    if constexpr (std::is_same_v<typename Entry::word, Word>) {
      if (!timed && fn == Entry::routine) {
        trial_of<Entry>(label, x);
        timed = true;
      }
    }
  });
  if (!timed) {
    std::fprintf(stderr, "time_trial: %s is none of the trial table's routines\n", label);
    std::abort();
  }
}

}  // namespace

void time_trial(popcnt_fn fn, const char* label, std::uint32_t x) { trial(fn, label, x); }

void time_trial64(popcnt64_fn fn, const char* label, std::uint64_t x) { trial(fn, label, x); }

void print_bits(std::uint32_t x) { write_bits(stdout, x); }

void print_bits64(std::uint64_t x) { write_bits(stdout, x); }
