#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "bench/timing_loop.h"

// Copies of the trials' timing code for the placement probe. Every copy is
// the code of a trial, but for its trip count: a twentieth of its passes,
// read on the clock in nanoseconds, so that the probe can afford many
// copies and rounds. Their code is in copy_code.h; each set is built in a
// file of its own, with the options its copies are about.
constexpr int probe_passes = passes / 20;
constexpr std::size_t copy_count = 8;

template <class Word>
using probe_loop = timed_span (*)(Word);

template <class Word>
using probe_loops = std::array<probe_loop<Word>, copy_count>;

// Where the loop starts: copies of the routine's direct loop that start on
// a 64-byte boundary and then run this many one-byte nops, built under the
// timing loop's placement rules (Placed, placed.cpp) and without them
// (unplaced.cpp).
constexpr std::array<unsigned, copy_count> copy_shifts = {0, 8, 16, 24, 32, 40, 48, 56};

template <bool Placed, class Word, int (*routine)(Word)>
constexpr probe_loops<Word> shifted_copies();

// Where the code lies: whole copies of the timing code, all placed, at
// addresses far apart (moved.cpp), in three sets: the routine's direct
// loop; the loop through a register that times any other routine, given
// the same routine; and direct loops each calling a copy of the routine of
// its own (routine_copies.cpp).

template <class Word, int (*routine)(Word), int (*algorithm)(Word)>
constexpr std::array<probe_loops<Word>, 3> moved_copies();

// The copies of every routine of the list (popcount/routines.h), in its
// order, each set made in the file of its options.
template <class Word>
using routine_sets = std::array<probe_loops<Word>, routines_per_width>;
extern const routine_sets<std::uint32_t> placed_copies32;  // placed.cpp
extern const routine_sets<std::uint64_t> placed_copies64;
extern const routine_sets<std::uint32_t> unplaced_copies32;  // unplaced.cpp
extern const routine_sets<std::uint64_t> unplaced_copies64;
extern const std::array<std::array<probe_loops<std::uint32_t>, 3>, routines_per_width>
    moved_copies32;  // moved.cpp
extern const std::array<std::array<probe_loops<std::uint64_t>, 3>, routines_per_width>
    moved_copies64;
// The routines' copies that the moved copies call (routine_copies.cpp).
extern const std::array<std::array<int (*)(std::uint32_t), copy_count>, routines_per_width>
    routine_copies32;
extern const std::array<std::array<int (*)(std::uint64_t), copy_count>, routines_per_width>
    routine_copies64;
