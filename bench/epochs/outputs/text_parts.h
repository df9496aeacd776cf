#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/epochs/figures/run_result.h"
#include "bench/epochs/timing/measure.h"
#include "bench/epochs/timing/slots.h"

// The parts of a run's printed figures (text.h), appended to out: of one
// build (one_build_text.cpp) and of two (two_builds_text.cpp), and the
// lines both print.
void print_one_build(std::string& out, const std::vector<slot>& slots, const epoch_times& times,
                     const run_result& result, std::size_t width);
void print_two_builds(std::string& out, const std::vector<slot>& slots, const epoch_times& times,
                      const run_result& result, std::size_t width);

// How many epochs the evidence called disturbed, of how many, and by what
// evidence.
void print_disturbed(std::string& out, std::size_t disturbed, std::size_t epochs);

// How a run until answered ended (its measurement's ended_by), and how far
// its figures answer it: nothing for a run of a fixed length.
void print_length(std::string& out, const run_result& result, run_end ended_by);

// The seed, which is the whole of the schedule's design: with it a run's
// order of rounds and placements of blocks can be timed again.
void print_schedule(std::string& out, std::uint64_t seed);
