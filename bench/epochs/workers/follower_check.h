#pragma once

#include <string>
#include <vector>

#include "bench/epochs/timing/measure.h"
#include "bench/epochs/timing/slots.h"

// Whether a --versus follower (side 1 of times) tells the truth about this
// machine. The call alone is the same code in both builds, timed by both in
// turns on one core, epoch by epoch, so in each block the two read it
// alike: measured, B's median over A's in one block ran from 0.88 to 1.13
// (192 blocks of 6 runs, a busy machine). A block where B's reads under
// least_floor_ratio of A's, each from fewest_floor_epochs usable epochs or
// more, is no other build's honest figure. Nothing, or the message that
// refuses the run, naming the block's worker of B (program, as shown).
constexpr double least_floor_ratio = 0.5;
constexpr std::size_t fewest_floor_epochs = 3;
std::string untrue_floor(const std::vector<slot>& slots, const epoch_times& times,
                         const std::string& program);
