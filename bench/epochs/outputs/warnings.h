#pragma once

#include <string>
#include <vector>

#include "bench/epochs/figures/run_result.h"
#include "bench/epochs/timing/slots.h"

// What went wrong in a run, a line each (none when nothing did), written
// into its JSON and said on standard error: the figures called unsteady,
// why and what would help; then, on one line, the share of disturbed
// epochs where over 5 %, a load average above the cores (load: over the
// last minute, negative where the system does not say), figures that
// disagree, trials that read cheaper than the call alone.
std::vector<std::string> warnings_of(const std::vector<slot>& slots, const run_result& result,
                                     double load, unsigned cores);
