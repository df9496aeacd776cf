#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/epochs/figures/answer_count.h"
#include "bench/epochs/figures/results.h"
#include "bench/epochs/figures/run_result.h"
#include "bench/epochs/timing/measure.h"
#include "bench/epochs/timing/slots.h"

// The figures of a run, or of its epochs so far, and how far they answer
// it (answer_count.h).
answer_count answered_within(const std::vector<slot>& slots, const run_result& result,
                             double precision);

// The same of a measurement's epochs so far, its figures made as a run's.
answer_count answers_so_far(const std::vector<slot>& slots, const epoch_times& times, run_mode mode,
                            double precision);
