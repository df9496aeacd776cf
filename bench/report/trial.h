#pragma once

#include <cstdint>

#include "popcount/popcount.h"

// The report program's trials, each writing its line to standard output.

// One trial: times 1,000,000 passes of 256 calls of fn on x, then writes the
// trial line with the label, the bits of x, fn's count of x and the elapsed
// wall-clock seconds. Only the calls lie between the two clock readings;
// the count for the line comes from one more call after them. fn is one of
// the trial table's counting routines of its width, each timed by a loop of
// its own (trial_loops.h); no other routine has one, and the trial of one
// ends the program instead.
void time_trial(popcnt_fn fn, const char* label, std::uint32_t x);
void time_trial64(popcnt64_fn fn, const char* label, std::uint64_t x);

// Writes the 32 (or 64) bits of x, most significant first.
void print_bits(std::uint32_t x);
void print_bits64(std::uint64_t x);
