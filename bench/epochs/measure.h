#pragma once

#include <functional>
#include <vector>

#include "bench/epochs/slots.h"

// The passes that make one epoch of each slot last about epoch_ms: the
// slot's cost per call read from a few short epochs first, the cheapest
// taken. Never fewer than one pass.
std::vector<int> passes_for(const std::vector<slot>& slots, double epoch_ms);

// How long a measurement runs: a number of rounds, or as many whole rounds
// as fit in seconds.
struct round_plan {
  int rounds;      // 0: bounded by seconds instead
  double seconds;  // the time the rounds may take, where rounds is 0
};

// Every epoch of a measurement, in nanoseconds per call.
struct epoch_times {
  std::vector<int> passes;              // each slot's passes per epoch
  std::vector<std::vector<double>> ns;  // ns[slot][round]
  double seconds = 0;                   // wall-clock time the rounds took
  bool stopped = false;                 // ended by keep_going, not by the plan
};

// Runs rounds of slots, one epoch of each slot per round, in round_order
// with the two slots of a value side by side. Between rounds it calls
// keep_going(rounds done, the fraction of the plan done, seconds left),
// which may end the measurement by returning false; before every epoch it
// asks stop_now, where given, which ends it at once, within its round.
using round_progress = std::function<bool(int rounds_done, double done, double seconds_left)>;
epoch_times time_rounds(const std::vector<slot>& slots, const std::vector<int>& passes,
                        round_plan plan, const round_progress& keep_going,
                        const std::function<bool()>& stop_now = nullptr);
