/*
 * Shows how a timed run is getting on, on standard error. start_progress notes whether that is a
 * terminal, show_progress then redraws one line or prints a new one, and clear_progress blanks the
 * redrawn line.
 */
#include "bench/epochs/outputs/progress.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/epochs/system/terminal.h"

progress_line start_progress(int rounds) { return {rounds, is_terminal(stderr)}; }

void show_progress(progress_line& line, int done, double fraction, double left) {
  const auto now = std::chrono::steady_clock::now();
  if (line.terminal) {
    if (done > 0 && now - line.shown < std::chrono::milliseconds(100)) {
      return;
    }
    line.shown = now;
    char text[96];
    if (line.rounds > 0) {
      std::snprintf(text, sizeof text, "round %d of %d, %.0f s left", done + 1, line.rounds, left);
    } else {
      std::snprintf(text, sizeof text, "round %d, %.0f s left", done + 1, left);
    }
    // Padding to the previous width blanks what a shorter text would leave behind, as when "10 s
    // left" becomes "9 s left".
    std::fprintf(stderr, "\r%-*s", line.width, text);
    line.width = static_cast<int>(std::string(text).size());
  } else if (static_cast<int>(fraction * 10) > line.tenths) {
    // A jump from 0.18 to 0.45 prints one line, for 40 %.
    line.tenths = static_cast<int>(fraction * 10);
    std::fprintf(stderr, "popcount_epochs: %d %s, %d %% done, %.0f s left\n", done,
                 done == 1 ? "round" : "rounds", line.tenths * 10, left);
  }
  std::fflush(stderr);
}

void clear_progress(const progress_line& line) {
  if (line.terminal && line.width > 0) {
    std::fprintf(stderr, "\r%*s\r", line.width, "");
    std::fflush(stderr);
  }
}
