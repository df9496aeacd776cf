#pragma once

#include <chrono>

// Progress on standard error, as the project's tools show it: on a terminal
// one line redrawn at most ten times a second, elsewhere a line at every
// tenth of the run.
struct progress_line {
  int rounds;  // 0: a run bounded by time
  bool terminal;
  int width = 0;  // of the line on the terminal now
  int tenths = 0;
  std::chrono::steady_clock::time_point shown{};
};

progress_line start_progress(int rounds);

// done rounds of the plan, fraction of it, seconds left.
void show_progress(progress_line& line, int done, double fraction, double left);

// Clears the terminal's line, so that what comes next starts clean.
void clear_progress(const progress_line& line);
