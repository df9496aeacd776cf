#pragma once

#include <cstddef>
#include <vector>

#include "bench/epochs/timing/measure.h"

// popcount_epochs --versus: another build of the program (B, side 1) timed
// against this one (A, side 0) in one run. Each block is a pair of worker
// processes, one of each build, at one placement of the code on both
// sides; the two take turns epoch by epoch, each timing its own epochs with
// its own code while the other waits on its pipe, so that the two sides of
// every question are timed milliseconds apart, in the same state of the
// machine.

// The order of round number round: every slot once on each side, its two
// epochs one after the other, B's first where slot + round is odd, so
// that each side goes first in every other round. The slots come in
// round_order's order of their groups, which reverses a value's routines
// in odd rounds, so one side's epochs mostly come two together (A B B A A
// B ...) and a round hands over between the sides about once for every
// two epochs.
std::vector<epoch_key> versus_order(const std::vector<std::size_t>& groups, unsigned round);
