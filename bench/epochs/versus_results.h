#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/epochs/estimate.h"
#include "bench/epochs/measure.h"
#include "bench/epochs/slots.h"
#include "bench/epochs/verdict.h"

// What a run of popcount_epochs --versus says (versus.h): per slot, B's
// cost over A's from the pairs of their epochs, with its interval and its
// verdict, and each side's own cost per call beside it; per counting
// routine and over all the counting trials, the geometric mean of B/A.
struct versus_trial {
  trial_estimate a;
  trial_estimate b;
  run_figure ratio;
  double dearer_over_cheaper;   // B/A in the dearer pairs over the cheaper (estimate.h)
  std::optional<verdict> said;  // none where ratio is unsteady
};

struct versus_results {
  std::vector<versus_trial> trials;  // per slot of one side, in the slots' order
  // Per counting routine, in the table's order, then "all".
  std::vector<std::pair<std::string, double>> geometric_means;
  std::size_t disturbed_epochs = 0;
  std::size_t epochs = 0;
  double spans_seconds = 0;  // the epochs' own timed spans, together
};

// The two builds as the output names them, and the core both ran on (-1
// where they were not held to one).
struct versus_sides {
  std::string a_program;
  std::string a_version;
  std::string b_program;
  std::string b_version;
  int core;
};

// From the epochs of both sides' slots, A's first (versus.h).
versus_results versus_results_of(const std::vector<slot>& slots, const epoch_times& times);

// What the turns cost beyond the epochs' spans: the share of the rounds'
// time, and the time per epoch in microseconds.
struct turn_cost {
  double share;
  double per_epoch_us;
};
turn_cost turn_cost_of(const epoch_times& times, const versus_results& figures);

// The figures as a person reads them: how the run was made, then per trial
// B/A with its interval and verdict, then the geometric means, the floor's
// B/A and the verdicts counted.
void print_versus(std::FILE* out, const std::vector<slot>& slots, const epoch_times& times,
                  const versus_results& figures, const versus_sides& sides, double epoch_ms);

// What went wrong in the run, a line each, as warnings_of (results.h) says
// it of a run of one build.
std::vector<std::string> versus_warnings(const std::vector<slot>& slots,
                                         const versus_results& figures, double load,
                                         unsigned cores);
