#pragma once

#include <cstdint>
#include <vector>

#include "bench/timing_loop.h"

// What one round of popcount_epochs times: every trial of the report, each
// routine on each value of its table, and the floor under them, a routine
// that counts nothing, once per width.
struct slot {
  const char* routine;  // the routine's name, as the report labels it
  int width;            // 32 or 64
  std::uint64_t value;
  bool floor;  // the call alone, no counting routine
  // One epoch: pass_count passes of calls_per_pass calls on value.
  timed_span (*epoch)(std::uint64_t value, int pass_count);
  // The routine's result on value, called outside any epoch.
  int (*count)(std::uint64_t value);
};

// The report's trials in its own order, each width's values with the
// bit-clearing routine first and the tree second, so that slots 2k and
// 2k + 1 are the two routines on one value; then the two floors, 32-bit and
// 64-bit, on 0.
std::vector<slot> report_slots();
