#pragma once

#include <cstddef>
#include <vector>

// The order in which one round of a measurement times its slots, for
// popcount_epochs and the placement probe alike. A shared machine changes
// speed from one stretch to the next; a round times every slot once, and
// from round to round the slots come in another order, so that a slow
// stretch falls on every slot alike rather than always on the same one.
//
// The slots come in groups of group_size neighbours that stay together (the
// two routines on one value), so that what a group compares is measured
// within moments. The groups are shuffled anew for every round, from a
// fixed seed, so that a run's order can be reproduced; within a group the
// slots run in their own order in even rounds and reversed in odd ones, so
// that each is first as often as the other.
//
// Returns the slots 0 to slot_count - 1, each once, in the order of round
// number round; slot_count must be a multiple of group_size. Or, where the
// groups differ in size, of the groups of those sizes in turn.
std::vector<std::size_t> round_order(std::size_t slot_count, std::size_t group_size,
                                     unsigned round);
std::vector<std::size_t> round_order(const std::vector<std::size_t>& group_sizes, unsigned round);
