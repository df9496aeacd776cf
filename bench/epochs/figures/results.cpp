/*
 * Turns the epochs of one side into its figures and then sets those figures against the machine's
 * record. results_of estimates a trial per slot, derives the ratios from the trials, and only then
 * the crossovers and the state summary. Trials, over_call_alone and over_instruction are filled in
 * slot order, so one index k serves for them and for slots. compare_figures comes afterwards and
 * changes the finished results in place.
 */
#include "bench/epochs/figures/results.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "bench/epochs/system/evidence.h"
#include "bench/harness/hex.h"
#include "trial_table.h"

namespace {

// The median of counts or factors, the lower middle where their number is
// even; 0 where there are none.
template <class T>
T median_of(std::vector<T> values) {
  // Without this return, size() - 1 below would wrap round to a huge index.
  if (values.empty()) {
    return T{};
  }
  std::sort(values.begin(), values.end());
  // Four values give index (4 - 1) / 2 = 1, the second smallest; nothing is averaged, so a count
  // stays one that a trial really had.
  return values[(values.size() - 1) / 2];
}

// Per width, the crossover from its values' ratios.
std::vector<width_crossover> crossovers_of(const std::vector<slot>& slots,
                                           const std::vector<value_ratio>& ratios) {
  std::vector<width_crossover> found;
  // A width without ratios still gets an entry, with null routine names and an estimate made from
  // empty lists.
  for_each_width(trial_widths{}, [&]<class Width>() {
    std::vector<int> set_bits;
    std::vector<ratio_estimate> estimates;
    width_crossover crossover{Width::bits, nullptr, nullptr, {}};
    for (const value_ratio& ratio : ratios) {
      if (slots[ratio.clearing].width == Width::bits) {
        set_bits.push_back(ratio.set_bits);
        estimates.push_back(ratio.estimate);
        crossover.clearing = slots[ratio.clearing].routine;
        crossover.tree = slots[ratio.tree].routine;
      }
    }
    crossover.estimate = crossover_of(set_bits, estimates);
    found.push_back(crossover);
  });
  return found;
}

state_summary state_of(const std::vector<slot>& slots, const results& figures,
                       const epoch_times& times) {
  state_summary state;
  state.blocks = times.placement_of.size();
  state.seconds = times.seconds;
  std::vector<double> shares;
  std::vector<std::size_t> seen;
  std::vector<std::size_t> seen_by_unsteady;
  for (const trial_estimate& trial : figures.trials) {
    // With 200 epochs, 20 disturbed and 90 in the state, the share is 90 / 180 = 0.5. A trial with
    // no usable epoch counts as 0 rather than dividing by zero.
    const std::size_t usable = trial.epochs - trial.disturbed;
    shares.push_back(usable > 0 ? static_cast<double>(trial.in_state) / static_cast<double>(usable)
                                : 0.0);
    seen.push_back(trial.block_figures.size());
    if (trial.cost.unsteady == unsteady_cause::few_state_blocks) {
      seen_by_unsteady.push_back(trial.block_figures.size());
    }
  }
  state.share = median_of(shares);
  state.seen_blocks = median_of(seen);
  // Only trials unsteady for want of state blocks say how much longer to run; where there are
  // none, seconds_needed keeps its -1.
  if (!seen_by_unsteady.empty()) {
    state.seconds_needed =
        seconds_for_state(times.seconds, state.blocks, median_of(seen_by_unsteady));
  }
  // The order of this list is the order of state.slower, and a kind with no slot leaves no entry.
  for (const algorithm kind :
       {algorithm::clearing_lowest_bit, algorithm::pairwise_sum_tree, algorithm::call_alone}) {
    std::vector<double> slower;
    for (std::size_t k = 0; k < slots.size(); ++k) {
      if (slots[k].kind == kind) {
        slower.push_back(figures.trials[k].slower);
      }
    }
    if (!slower.empty()) {
      state.slower.emplace_back(kind, median_of(slower));
    }
  }
  return state;
}

}  // namespace

results results_of(const std::vector<slot>& slots, const epoch_times& times, std::size_t side) {
  results figures{};
  const side_epochs& epochs = times.sides[side];
  // Worked out once per slot, because the ratios below ask for the same series again.
  std::vector<std::vector<bool>> disturbed(slots.size());
  for (std::size_t k = 0; k < slots.size(); ++k) {
    disturbed[k] = disturbed_of(epochs.evidence[k]);
  }
  const auto series = [&](std::size_t k) {
    return epoch_series{epochs.ns[k], disturbed[k], times.block_of};
  };
  for (std::size_t k = 0; k < slots.size(); ++k) {
    figures.trials.push_back(estimate_trial(series(k)));
    figures.disturbed_epochs += figures.trials.back().disturbed;
    figures.epochs += figures.trials.back().epochs;
  }
  for (const slot& timed : slots) {
    // The scan goes on to the last slot, so a later match replaces an earlier one.
    std::size_t call_alone = 0;
    for (std::size_t k = 0; k < slots.size(); ++k) {
      if (is_call_alone(slots[k]) && slots[k].width == timed.width) {
        call_alone = k;
      }
    }
    figures.call_alone_of.push_back(call_alone);
  }
  for (std::size_t k = 0; k < slots.size(); ++k) {
    figures.over_call_alone.push_back(
        ratio_of_states(figures.trials[k], figures.trials[figures.call_alone_of[k]]));
  }
  // The slot of another routine on the same word and value.
  const auto partner = [&](std::size_t k, algorithm kind) {
    // The first match wins, and it can be k itself where k is of the kind asked for. slots.size()
    // means none was found, so callers must test for it before indexing.
    for (std::size_t other = 0; other < slots.size(); ++other) {
      if (slots[other].kind == kind && slots[other].width == slots[k].width &&
          slots[other].value == slots[k].value) {
        return other;
      }
    }
    return slots.size();
  };
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const std::size_t instruction = partner(k, algorithm::instruction);
    // The bound is tested before trials is indexed. The filler for a missing reference has cause
    // none, so steady() holds for it, and only its value of 0 tells it apart.
    figures.over_instruction.push_back(
        instruction < slots.size() && !is_call_alone(slots[k])
            ? ratio_of_states(figures.trials[k], figures.trials[instruction])
            : run_figure{0, {0, 0, 0}, unsteady_cause::none, 0, 0});
    const std::size_t tree = partner(k, algorithm::pairwise_sum_tree);
    // Going on from the bit-clearing slot alone enters each pair once, not again from the tree's
    // side.
    if (slots[k].kind != algorithm::clearing_lowest_bit || tree == slots.size()) {
      continue;
    }
    const trial_estimate& a = figures.trials[k];
    const trial_estimate& b = figures.trials[tree];
    // The tree is second here and on top in the quotient below: a tree at 4 ns against clearing at
    // 5 ns gives 0.8, under 1 where the tree is cheaper.
    const ratio_estimate ratio = estimate_ratio(series(k), a, series(tree), b);
    figures.ratios.push_back({k, tree, slots[k].count(slots[k].value), ratio,
                              b.cost.value / a.cost.value, estimates_agree(a, b, ratio)});
  }
  figures.crossovers = crossovers_of(slots, figures.ratios);
  figures.state = state_of(slots, figures, times);
  return figures;
}

// Without all, unsteady trials are left out, so figures can be shorter than slots and each carries
// its trial's name. Called with all false after compare_figures has found the run below the
// record, this would keep no figure.
recorded_run run_of(const std::vector<slot>& slots, const results& figures, bool all,
                    const std::string& date, const std::string& build) {
  recorded_run run{date, build, {}};
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (all || steady(figures.trials[k].cost)) {
      run.figures.emplace_back(trial_name(slots[k]), figures.trials[k].cost.value);
    }
  }
  return run;
}

// Call this once per results: a second call would widen the already widened intervals again.
void compare_figures(const std::vector<slot>& slots, results& figures,
                     const std::vector<recorded_run>& record, const recorded_run& run) {
  std::vector<std::string> trials;
  std::vector<std::string> calls_alone;
  for (const slot& timed : slots) {
    trials.push_back(trial_name(timed));
    if (is_call_alone(timed)) {
      calls_alone.push_back(trial_name(timed));
    }
  }
  figures.record = compare_with_record(record, run, trials, calls_alone);
  const double spread = figures.record.machine_spread;
  for (trial_estimate& trial : figures.trials) {
    // A spread of 0.02 turns an interval of 4 to 5 ns into 3.92 to 5.1 ns; a spread of 0 leaves it
    // alone.
    trial.cost.range.low *= 1 - spread;
    trial.cost.range.high *= 1 + spread;
  }
  if (!figures.record.below) {
    return;
  }
  for (trial_estimate& trial : figures.trials) {
    trial.cost.unsteady = unsteady_cause::below_record;
  }
  for (run_figure& ratio : figures.over_call_alone) {
    ratio.unsteady = unsteady_cause::below_record;
  }
  for (value_ratio& ratio : figures.ratios) {
    ratio.estimate.ratio.unsteady = unsteady_cause::below_record;
    ratio.agrees = false;
  }
  // The crossovers were derived from the ratios just marked unsteady, so they are worked out anew.
  figures.crossovers = crossovers_of(slots, figures.ratios);
}

// The steadiness tests matter beside agrees: a run below the record has agrees cleared on its
// ratios, yet reports no disagreement, since they are unsteady.
bool disagrees(const results& figures, const value_ratio& ratio) {
  return steady(ratio.estimate.ratio) && steady(figures.trials[ratio.clearing].cost) &&
         steady(figures.trials[ratio.tree].cost) && !ratio.agrees;
}

// The whole interval must lie under 1: 0.95 to 0.98 counts, 0.97 to 1.02 does not.
bool below_floor(const run_figure& over_floor) {
  return steady(over_floor) && over_floor.range.high < 1;
}
