#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/epochs/epoch_loops.h"

// What one round of popcount_epochs times: every trial of the report, each
// routine on each value of its table, and the call alone under them, a
// routine that only returns its argument, once per width; each a routine's
// loop and its value.
struct slot : epoch_loop {
  std::uint64_t value;
};

// The report's trials in its own order, each width's values with the
// bit-clearing routine first and the tree second, so that slots 2k and
// 2k + 1 are the two routines on one value; then each width's call alone,
// on 0.
std::vector<slot> report_slots();

// A trial as the tools name it: routine/value.
std::string trial_name(const slot& timed);
