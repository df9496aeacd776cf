#include "bench/epochs/figures/versus_results.h"

#include <algorithm>
#include <cmath>

#include "bench/epochs/system/evidence.h"
#include "bench/harness/timing_loop.h"
#include "trial_table.h"

namespace {

// Per slot, B/A from the pairs, its verdict and each build's own figure
// over the other's.
std::vector<versus_trial> trials_of(const std::vector<slot>& slots, const epoch_times& times,
                                    const results& a, const results& b) {
  std::vector<std::vector<std::vector<bool>>> disturbed(times.sides.size());
  for (std::size_t side = 0; side < times.sides.size(); ++side) {
    for (const std::vector<epoch_evidence>& evidence : times.sides[side].evidence) {
      disturbed[side].push_back(disturbed_of(evidence));
    }
  }
  const auto series = [&](std::size_t side, std::size_t k) {
    return epoch_series{times.sides[side].ns[k], disturbed[side][k], times.block_of};
  };
  std::vector<versus_trial> found;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    std::vector<bool> b_first;
    for (const unsigned char side : times.first_side[k]) {
      b_first.push_back(side == 1);
    }
    const pairs_estimate ratio = pairs_over_blocks(series(1, k), series(0, k), b_first);
    const double own = b.trials[k].cost.value / a.trials[k].cost.value;
    const bool disagree = ratio.ratio.unsteady == unsteady_cause::none &&
                          (own < ratio.ratio.range.low || own > ratio.ratio.range.high);
    found.push_back({ratio.ratio, ratio.usable_pairs, ratio.dearer_over_cheaper,
                     verdict_of(ratio.ratio), own, disagree});
  }
  return found;
}

// The geometric mean of B/A per counting routine, in the table's order,
// then over all the counting trials.
std::vector<std::pair<std::string, double>> geometric_means_of(
    const std::vector<slot>& slots, const std::vector<versus_trial>& trials) {
  std::vector<std::pair<std::string, double>> means;
  double all = 0;
  std::size_t counted = 0;
  for_each_routine(counting_routines{}, [&]<class Entry>() {
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t k = 0; k < slots.size(); ++k) {
      if (std::string(slots[k].routine) == Entry::label) {
        sum += std::log(trials[k].ratio.value);
        ++count;
      }
    }
    means.emplace_back(Entry::label, std::exp(sum / static_cast<double>(count)));
    all += sum;
    counted += count;
  });
  means.emplace_back("all", std::exp(all / static_cast<double>(counted)));
  return means;
}

turn_cost turn_cost_of(const epoch_times& times) {
  double spans_seconds = 0;  // the epochs' own timed spans, both sides together
  std::size_t epochs = 0;
  for (const side_epochs& side : times.sides) {
    for (std::size_t k = 0; k < side.ns.size(); ++k) {
      for (const double ns : side.ns[k]) {
        spans_seconds += ns * times.passes[k] * calls_per_pass * 1e-9;
      }
      epochs += side.ns[k].size();
    }
  }
  const double beyond = std::max(times.rounds_seconds - spans_seconds, 0.0);
  return {times.rounds_seconds > 0 ? beyond / times.rounds_seconds : 0.0,
          epochs > 0 ? beyond * 1e6 / static_cast<double>(epochs) : 0.0};
}

}  // namespace

versus_results versus_results_of(const std::vector<slot>& slots, const epoch_times& times,
                                 const results& a, const results& b) {
  versus_results figures;
  figures.trials = trials_of(slots, times, a, b);
  figures.geometric_means = geometric_means_of(slots, figures.trials);
  figures.verdicts = counted(slots, figures.trials);
  figures.turns = turn_cost_of(times);
  for (const versus_trial& trial : figures.trials) {
    if (trial.ratio.unsteady == unsteady_cause::none) {
      figures.least_coverage = std::min(figures.least_coverage, trial.ratio.range.coverage);
    }
  }
  return figures;
}

verdict_counts counted(const std::vector<slot>& slots, const std::vector<versus_trial>& trials) {
  verdict_counts counts;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (is_call_alone(slots[k])) {
      continue;
    }
    ++counts.trials;
    if (trials[k].said) {
      ++counts.said[static_cast<std::size_t>(*trials[k].said)];
    } else {
      ++counts.unsteady;
    }
  }
  return counts;
}
