/*
 * Sets build B against build A, slot by slot, from epochs paired by round rather than from the two
 * builds' separate figures. Those separate figures serve only as a cross-check on the paired
 * ratio. turn_cost_of needs the spans_seconds summed here, so it runs after versus_results_of.
 */
#include "bench/epochs/figures/versus_results.h"

#include <algorithm>
#include <cmath>

#include "bench/epochs/system/evidence.h"
#include "bench/harness/timing_loop.h"
#include "trial_table.h"

versus_results versus_results_of(const std::vector<slot>& slots, const epoch_times& times,
                                 const results& a, const results& b) {
  const std::size_t n = slots.size();
  std::vector<std::vector<std::vector<bool>>> disturbed(times.sides.size());
  for (std::size_t side = 0; side < times.sides.size(); ++side) {
    for (const std::vector<epoch_evidence>& evidence : times.sides[side].evidence) {
      disturbed[side].push_back(disturbed_of(evidence));
    }
  }
  const auto series = [&](std::size_t side, std::size_t k) {
    return epoch_series{times.sides[side].ns[k], disturbed[side][k], times.block_of};
  };
  versus_results figures;
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<bool> b_first;
    for (const unsigned char side : times.first_side[k]) {
      b_first.push_back(side == 1);
    }
    // B's series goes first, so the ratio reads B over A, as own does below.
    const pairs_estimate ratio = pairs_over_blocks(series(1, k), series(0, k), b_first);
    const double own = b.trials[k].cost.value / a.trials[k].cost.value;
    // An unsteady ratio has no interval to lie outside of, so it never counts as a disagreement.
    const bool disagree = ratio.ratio.unsteady == unsteady_cause::none &&
                          (own < ratio.ratio.range.low || own > ratio.ratio.range.high);
    figures.trials.push_back({ratio.ratio, ratio.usable_pairs, ratio.dearer_over_cheaper,
                              verdict_of(ratio.ratio), disagree});
  }
  for (const side_epochs& side : times.sides) {
    for (std::size_t k = 0; k < side.ns.size(); ++k) {
      for (const double ns : side.ns[k]) {
        // The figures are per call, so passes times calls per pass restores the epoch's length,
        // and 1e-9 makes it seconds.
        figures.spans_seconds += ns * times.passes[k] * calls_per_pass * 1e-9;
      }
    }
  }
  // Averaging logarithms treats gains and losses alike: ratios 0.5 and 2 give 1, where a plain
  // mean gives 1.25. The overall mean weighs trials equally, not routines.
  double all = 0;
  std::size_t counted = 0;
  for_each_routine(counting_routines{}, [&]<class Entry>() {
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (std::string(slots[k].routine) == Entry::label) {
        sum += std::log(figures.trials[k].ratio.value);
        ++count;
      }
    }
    figures.geometric_means.emplace_back(Entry::label, std::exp(sum / static_cast<double>(count)));
    all += sum;
    counted += count;
  });
  figures.geometric_means.emplace_back("all", std::exp(all / static_cast<double>(counted)));
  return figures;
}

turn_cost turn_cost_of(const epoch_times& times, const versus_results& figures) {
  std::size_t epochs = 0;
  for (const side_epochs& side : times.sides) {
    for (const std::vector<double>& slot : side.ns) {
      epochs += slot.size();
    }
  }
  // Clamped so that spans summing to more than the rounds' time cannot give a negative cost.
  // Rounds of 10 s with 9 s of spans over 1,000,000 epochs give a share of 0.1 and 1 microsecond
  // per epoch.
  const double beyond = std::max(times.rounds_seconds - figures.spans_seconds, 0.0);
  return {times.rounds_seconds > 0 ? beyond / times.rounds_seconds : 0.0,
          epochs > 0 ? beyond * 1e6 / static_cast<double>(epochs) : 0.0};
}
