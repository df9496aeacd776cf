#pragma once

#include <cstdio>
#include <vector>

#include "bench/epochs/figures/results.h"
#include "bench/epochs/timing/slots.h"

// A report in popcount_bench's own form whose seconds are not measured but
// derived: each trial's estimate per call times the report's 256,000,000
// calls, so that the report's tools read a run of this program as one of
// popcount_bench.
void write_derived_report(std::FILE* out, const std::vector<slot>& slots, const results& figures);
