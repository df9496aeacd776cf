#pragma once

#include <cstdint>

// The report's trial lines, written to standard output:
//   label:bits:count:seconds sec
// bits are all the bits of the value, most significant first; the count is
// right-aligned in two columns, the seconds in seven with four decimals.
// A completed line is flushed at once, so a report read through a pipe
// shows each trial as it ends.

// Writes the 32 (or 64) bits of x as digits 0 and 1, most significant first.
void print_bits(std::uint32_t x);
void print_bits64(std::uint64_t x);

// Writes one whole trial line for a routine's count of x and the
// milliseconds its timed calls took.
void print_trial_line(const char* label, std::uint32_t x, int count, int elapsed_ms);
void print_trial_line64(const char* label, std::uint64_t x, int count, int elapsed_ms);
