#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "bench/epochs/figures/run_result.h"
#include "bench/epochs/timing/measure.h"
#include "bench/epochs/timing/slots.h"

// A run of popcount_epochs --versus in its own JSON format (docs/formats.md,
// docs/formats/versus.schema.json): how it was made, every trial's B/A with
// its interval and verdict and each side's cost per call, the floor's
// apart, the geometric means, the warnings, and every epoch of both sides
// with whether it was disturbed.
void write_versus_json(std::FILE* out, const std::vector<slot>& slots, const epoch_times& times,
                       const run_result& result);
