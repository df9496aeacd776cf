#pragma once

#include <cstddef>
#include <vector>

#include "bench/epochs/measure.h"

// popcount_epochs --versus: another build of the program (B) timed against
// this one (A) in one run. Each block is a pair of worker processes, one of
// each build, at one placement of the code on both sides; the two take
// turns epoch by epoch, each timing its own epochs with its own code while
// the other waits on its pipe, so that the two sides of every question are
// timed milliseconds apart, in the same state of the machine.
//
// The two sides' slots are one list of twice as many: slot k of A is k,
// slot k of B is slot_count + k.

// The order of round number round: every slot once on each side, its two
// epochs one after the other, B's first where slot + round is odd, so
// that each side goes first in every other round. The slots come in
// round_order's order, which reverses a value's two slots in odd rounds,
// so one side's epochs come two together (A B B A A B ...) and a round
// hands over between the sides once for every two epochs.
std::vector<std::size_t> versus_order(std::size_t slot_count, unsigned round);

// A server of both sides' slots from each side's own: each stretch of one
// side's epochs in the order asked is one batch of that side's server, in
// that side's own slot numbers. The first to fail or stop ends the batch.
epoch_server paired_server(const epoch_server& a, const epoch_server& b, std::size_t slot_count);
