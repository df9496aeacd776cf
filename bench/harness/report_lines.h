#pragma once

#include <cstdio>
#include <limits>

// The report's lines, as popcount_bench writes them and popcount_epochs
// derives them, each writer writing to out:
//   label:bits:count:seconds sec
// bits are all the bits of the value, most significant first; the count is
// right-aligned in two columns, the seconds in seven with four decimals.
// A completed line is flushed at once, so that a report read through a
// pipe shows each trial as it ends.

// Writes the bits of x as digits 0 and 1, most significant first.
template <class Word>
void write_bits(std::FILE* out, Word x) {
  for (int bit = std::numeric_limits<Word>::digits - 1; bit >= 0; --bit) {
    std::fprintf(out, "%d", static_cast<int>((x >> bit) & 1U));
  }
}

// Writes one whole trial line: a routine's label, the bits of x, the
// routine's count of x and the seconds its timed calls took.
template <class Word>
void write_trial_line(std::FILE* out, const char* label, Word x, int count, double seconds) {
  std::fprintf(out, "%s:", label);
  write_bits(out, x);
  std::fprintf(out, ":%2d:%7.4f sec\n", count, seconds);
  std::fflush(out);
}

// The report's other lines: its first line, with the width of a pointer;
// the blank line and header before the trials of a width, 32 or 64; its
// closing line. The headers' Japanese words are Shift-JIS bytes.
void write_title(std::FILE* out);
void write_header(std::FILE* out, int width);
void write_closing_line(std::FILE* out, int a);
