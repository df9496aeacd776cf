#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/epochs/timing/epoch_loops.h"

// What one round of popcount_epochs times: every trial of the report, each
// routine on each value of its table, and the call alone under them, a
// routine that only returns its argument, once per width; each a routine's
// loop and its value.
struct slot : epoch_loop {
  std::uint64_t value;
};

// Every counting routine of the trial table on each value of its width, in
// the report's order (the report's own trials are among them, the
// bit-clearing routine first on each value); then each width's call alone,
// on 0. The processor's own instruction only where instruction_timed.
std::vector<slot> report_slots();

// Whether this build has the processor's own instruction and this
// processor runs it (popcount/instruction.h).
bool instruction_timed();

// The slots as a round keeps them together (rounds.h): each value's
// routines, then the calls alone; the groups' sizes, in the slots' order.
std::vector<std::size_t> slot_groups(const std::vector<slot>& slots);

// A trial as the tools name it: routine/value.
std::string trial_name(const slot& timed);
