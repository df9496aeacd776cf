#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bench/epochs/figures/answer_count.h"
#include "bench/epochs/figures/results.h"
#include "bench/epochs/figures/versus_results.h"
#include "bench/epochs/timing/measure.h"
#include "bench/epochs/timing/slots.h"

// What a run says, of one build or of two: each build's own figures (this
// program's first), and where two ran, B's against A's; how the run was
// made; what went wrong, a line each (warnings.h); and the epochs the run
// timed, and how many of them the evidence called disturbed, over every
// build. The printers and the writers take it finished and compute
// nothing.
struct run_result {
  std::vector<results> builds;
  std::optional<versus_results> versus;
  run_facts facts;
  std::vector<std::string> warnings;
  std::size_t epochs = 0;
  std::size_t disturbed_epochs = 0;
  // In a run until answered (facts.shape.precision over 0), how far its
  // figures answer it at the end, before any comparison with the record.
  answer_count answers;
};

// The figures of every build's epochs, and B's against A's where two ran.
run_result result_of(const std::vector<slot>& slots, const epoch_times& times,
                     const run_facts& facts);
