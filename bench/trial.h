#pragma once

#include <cstdint>

#include "popcount/popcount.h"

// One trial: times 1,000,000 passes of 256 calls of fn on x, then writes the
// trial line with the label, the bits of x, fn's count of x and the elapsed
// wall-clock seconds. Only the calls lie between the two clock readings;
// the count for the line comes from one more call after them.
void time_trial(popcnt_fn fn, const char* label, std::uint32_t x);
void time_trial64(popcnt64_fn fn, const char* label, std::uint64_t x);
