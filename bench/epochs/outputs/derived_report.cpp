/*
 * Scales each trial's estimate up to the seconds a whole report would take, and prints the trials
 * width by width through the report's own line writers.
 */
#include "bench/epochs/outputs/derived_report.h"

#include "bench/harness/report_lines.h"
#include "bench/harness/timing_loop.h"
#include "trial_table.h"

void write_derived_report(std::FILE* out, const std::vector<slot>& slots, const results& figures) {
  constexpr double report_calls = static_cast<double>(passes) * calls_per_pass;
  write_title(out);
  for_each_width(trial_widths{}, [&]<class Width>() {
    write_header(out, Width::bits);
    for (std::size_t k = 0; k < slots.size(); ++k) {
      const slot& timed = slots[k];
      if (!in_report(timed.kind) || timed.width != Width::bits) {
        continue;
      }
      // The cost is in nanoseconds per call: 2.0 gives 2.0 * 1e-9 * 256,000,000 = 0.512 seconds.
      const double seconds = figures.trials[k].cost.value * 1e-9 * report_calls;
      write_trial_line(out, timed.routine, static_cast<typename Width::word>(timed.value),
                       timed.count(timed.value), seconds);
    }
  });
  write_closing_line(out, 0);
}
