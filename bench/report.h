#pragma once

#include <cstdint>
#include <cstdio>

// The report's lines:
//   label:bits:count:seconds sec
// bits are all the bits of the value, most significant first; the count is
// right-aligned in two columns, the seconds in seven with four decimals.
// The program writes them to standard output, and a completed line is
// flushed at once, so that a report read through a pipe shows each trial
// as it ends.

// Writes the 32 (or 64) bits of x as digits 0 and 1, most significant first.
void print_bits(std::uint32_t x);
void print_bits64(std::uint64_t x);

// Writes one whole trial line for a routine's count of x and the
// milliseconds its timed calls took.
void print_trial_line(const char* label, std::uint32_t x, int count, int elapsed_ms);
void print_trial_line64(const char* label, std::uint64_t x, int count, int elapsed_ms);

// The report's other lines: its first line, with the width of a pointer;
// the blank line and header before each width's trials; its closing line.
// The headers' Japanese words are Shift-JIS bytes.
void print_title(std::FILE* out = stdout);
void print_header32(std::FILE* out = stdout);
void print_header64(std::FILE* out = stdout);
void print_closing_line(int a, std::FILE* out = stdout);

// A trial line whose seconds were not read off the millisecond clock but
// derived (popcount_epochs' report in this form), written to out with the
// same four decimals, the last of which need not be 0.
void print_derived_trial_line(std::FILE* out, const char* label, std::uint32_t x, int count,
                              double seconds);
void print_derived_trial_line64(std::FILE* out, const char* label, std::uint64_t x, int count,
                                double seconds);
