#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/epochs/figures/estimate.h"
#include "bench/epochs/figures/results.h"
#include "bench/epochs/figures/verdict.h"
#include "bench/epochs/timing/measure.h"
#include "bench/epochs/timing/slots.h"

// What a run of popcount_epochs --versus says: per slot, B's
// cost over A's from the pairs of their epochs, with its interval and its
// verdict (each side's own cost per call is that build's figures', in
// run_result.h); per counting routine and over all the counting trials,
// the geometric mean of B/A; the verdicts counted; and what the turns
// between the builds cost.
struct versus_trial {
  run_figure ratio;             // from the pairs in the fastest state (estimate.h)
  std::size_t usable_pairs;     // neither epoch disturbed
  double dearer_over_cheaper;   // B/A in the dearer pairs over the cheaper (estimate.h)
  std::optional<verdict> said;  // none where ratio is unsteady
  // B's own figure (run_result.h) over A's, and whether it lies outside
  // B/A's interval: the pairs take both builds in one moment, each own
  // figure is over its own epochs, in moments of its own.
  double own_ratio = 0;
  bool own_figures_disagree = false;
};

// The counting trials' verdicts (the calls alone not among them): per
// verdict, in verdicts.h's order, how many trials had it; how many had
// none, B/A unsteady; of how many trials.
struct verdict_counts {
  std::array<std::size_t, verdict_words.size()> said{};
  std::size_t unsteady = 0;
  std::size_t trials = 0;
};

// What the turns cost beyond the epochs' spans, of all epochs: the share
// of the rounds' time, and the time per epoch in microseconds.
struct turn_cost {
  double share;
  double per_epoch_us;
};

struct versus_results {
  std::vector<versus_trial> trials;  // per slot, in the slots' order
  // Per counting routine, in the table's order, then "all".
  std::vector<std::pair<std::string, double>> geometric_means;
  verdict_counts verdicts;
  turn_cost turns{0, 0};
  double least_coverage = 2;  // of the steady B/A's intervals; over 1: none is
};

// From the epochs of both sides' slots (side 0 A, side 1 B), and each
// side's own figures.
versus_results versus_results_of(const std::vector<slot>& slots, const epoch_times& times,
                                 const results& a, const results& b);

// The verdicts of the slots' trials, counted.
verdict_counts counted(const std::vector<slot>& slots, const std::vector<versus_trial>& trials);
