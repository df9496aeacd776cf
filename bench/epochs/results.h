#pragma once

#include <cstdio>
#include <vector>

#include "bench/epochs/estimate.h"
#include "bench/epochs/measure.h"
#include "bench/epochs/slots.h"

// What a measurement says: each slot's estimate; for each value the tree
// over the bit-clearing routine; for each width the crossover.
struct value_ratio {
  std::size_t clearing;  // the slots of the value's two routines
  std::size_t tree;
  int set_bits;
  ratio_estimate estimate;
};

struct width_crossover {
  int width;
  const char* tree;
  const char* clearing;
  crossover_estimate estimate;
};

struct results {
  std::vector<trial_estimate> trials;      // per slot
  std::vector<std::size_t> call_alone_of;  // per slot, the call alone's slot of its width
  std::vector<value_ratio> ratios;         // per value, in the table's order
  std::vector<width_crossover> crossovers;
};

results results_of(const std::vector<slot>& slots, const epoch_times& times);

// The figures as a person reads them: the ratios and crossovers first, the
// figure that drifts least, then each trial's cost per call and the call
// alone's.
void print_results(std::FILE* out, const std::vector<slot>& slots, const epoch_times& times,
                   const results& figures, double epoch_ms);

// A report in popcount_bench's own form whose seconds are not measured but
// derived: each trial's estimate per call times the report's 256,000,000
// calls, so that the report's tools read a run of this program as one of
// popcount_bench.
void write_derived_report(std::FILE* out, const std::vector<slot>& slots, const results& figures);
