#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A run's design: in which order each round times its epochs and at which
// placement each block runs, for popcount_epochs and the placement probe
// alike. A shared machine changes speed from one stretch to the next, and
// an epoch pays for what ran just before it (the other process's turn, the
// caches another routine left); a figure is only fair where every factor of
// the schedule falls on the things it compares alike. So each factor is
// either balanced by construction or drawn afresh from the run's seed, and
// none rides with another:
//
// - A round times every slot once on each side. The slots come in groups
//   that stay together (a value's routines), so that what a group compares
//   is measured within moments; the groups come in an order shuffled anew
//   for every unit of rounds.
// - Within a group the slots run in the order of a row of a Williams design
//   (each slot at each place, and after each other slot, equally often over
//   the rows), the rows visited in a shuffled cycle per block.
// - With two sides (popcount_epochs --versus) a slot's two epochs come one
//   after the other, and the rounds come in units of two that keep every
//   order and swap the sides: whatever context one side's epoch meets in
//   one round (first or second, after a hand-over or not, its neighbours),
//   the other side's meets in the other. Which side goes first in a unit's
//   first round is drawn per slot, and turned over in the next unit.
// - The blocks visit the placements in a shuffled cycle, each once per
//   cycle, so that no placement keeps the same place in every run; with
//   two sides, which side's process a block starts first is balanced too.
//
// The same seed gives the same design, on every system: rounds and blocks
// are drawn from the standard's engines, seeded with the seed and their
// place, never from its distributions.

// An epoch a round asks for: a slot of one side. A run times one build
// (side 0) or two (--versus: A, this program, is side 0, B side 1), the
// same slots on each.
struct epoch_key {
  std::size_t side;
  std::size_t slot;
  bool operator==(const epoch_key&) const = default;
};

struct run_design {
  std::uint64_t seed;
  std::vector<std::size_t> groups;  // the groups' sizes, in the slots' order
  std::size_t sides = 1;            // 1, or 2
  std::size_t placements = 1;       // how many placements the blocks visit
};

// The epochs of round number round of block number block (from 0 within
// the block), in their order: each slot once on each side. Rounds
// unit_rounds(design) * u to unit_rounds(design) * (u + 1) - 1 of a block
// are a unit.
std::vector<epoch_key> round_order(const run_design& design, std::size_t block, std::size_t round);
inline std::size_t unit_rounds(const run_design& design) { return design.sides; }

// The placement block number block times at.
std::size_t placement_of_block(const run_design& design, std::size_t block);

// The side whose process block number block starts first: each side first
// in one of every `sides` blocks, in an order drawn afresh for each of
// them, so that no side's workers always meet the machine a moment before
// the other's.
std::size_t started_first(const run_design& design, std::size_t block);

// The orders of n slots that make a Williams design: each slot at each
// place and directly after each other slot equally often over the rows
// (n rows for an even n, 2n for an odd one).
std::vector<std::vector<std::size_t>> balanced_orders(std::size_t n);

// A seed from the system's source of entropy, below 2^53 so that a JSON
// reader keeps it whole.
std::uint64_t drawn_seed();
constexpr std::uint64_t most_seed = (std::uint64_t{1} << 53) - 1;
