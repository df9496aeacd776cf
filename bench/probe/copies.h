#pragma once

#include <array>
#include <cstddef>

#include "bench/harness/timing_loop.h"
#include "trial_table.h"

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
// timing loop's placement rules (placed.cpp) and without them
// (unplaced.cpp).
constexpr std::array<unsigned, copy_count> copy_shifts = {0, 8, 16, 24, 32, 40, 48, 56};

template <class Entry>
using shifted_copies = probe_loops<typename Entry::word>;

// Where the code lies: whole copies of the timing code, all placed, at
// addresses far apart (moved.cpp), in three sets: the routine's direct
// loop; the loop through a register, given the same routine; and direct
// loops each calling a copy of the routine of its own (routine_copies.cpp).
constexpr std::size_t moved_set_count = 3;

template <class Entry>
using moved_copies = std::array<probe_loops<typename Entry::word>, moved_set_count>;

// The copies of every counting routine of the trial table, each set made in
// the file of its options.
extern const per_routine<shifted_copies, report_routines> placed_copies;           // placed.cpp
extern const per_routine<shifted_copies, report_routines> unplaced_copies;         // unplaced.cpp
extern const per_routine<moved_copies, report_routines> moved_copies_of_routines;  // moved.cpp

// The routines' copies that the moved copies call (routine_copies.cpp).
template <class Entry>
using routine_copies = std::array<int (*)(typename Entry::word), copy_count>;
extern const per_routine<routine_copies, report_routines> routine_copies_of_routines;
