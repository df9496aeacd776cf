#pragma once

#include <chrono>
#include <string>

#include "bench/epochs/figures/run_result.h"
#include "bench/epochs/timing/measure.h"

// Progress on standard error, as the project's tools show it: on a terminal
// one line redrawn at most ten times a second, elsewhere a line at every
// tenth of the run, or, in a run until answered, at every look at its
// figures. A run until answered says how many of its figures are answered,
// a few it waits for and the time it expects to need yet.
struct progress_line {
  int rounds;  // 0: a run bounded by time
  bool until_answered;
  bool terminal;
  int width = 0;  // of the line on the terminal now
  int tenths = 0;
  std::size_t looks = 0;  // shown
  std::chrono::steady_clock::time_point shown{};
};

progress_line start_progress(int rounds, bool until_answered);

// done rounds of the plan, and where the plan's step stands.
void show_progress(progress_line& line, int done, const measure_step& step);

// The line a run until answered ends its progress with: how long it ran
// and why it ended, and what it waited for where its time ran out. Empty
// for a run of a fixed length.
std::string end_line(const run_result& result, const epoch_times& times);

// Clears the terminal's line, so that what comes next starts clean.
void clear_progress(const progress_line& line);
