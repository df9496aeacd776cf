/*
 * Checks each figure of a run against a wanted precision, listing by name those whose interval is
 * missing or too wide and keeping the largest growth in blocks that one of them asks for. A
 * finished result goes straight in; epochs still being gathered are first turned into one, so both
 * are judged alike.
 */
#include "bench/epochs/figures/answered.h"

#include <algorithm>

#include "bench/harness/hex.h"

namespace {

// The half width a figure's interval reaches either side, over its value,
// or none (below 0) where it has no interval.
double half_width(const run_figure& figure) {
  // Written as a negation so that a NaN value, like zero, returns here before the division.
  if (figure.unsteady != unsteady_cause::none || !(figure.value > 0)) {
    return -1;
  }
  return std::max(figure.value - figure.range.low, figure.range.high - figure.value) / figure.value;
}

void count(answer_count& found, const run_figure& figure, double precision,
           const std::string& name) {
  ++found.asked;
  const double half = half_width(figure);
  if (half >= 0 && half <= precision) {
    return;
  }
  found.waiting.push_back(name);
  // An interval narrows about with the square root of the blocks, so a half width of 0.04 against
  // a precision of 0.02 asks for 4 times as many. With no width to scale from, it asks for double.
  const double factor = half < 0 ? 2 : (half / precision) * (half / precision);
  found.blocks_factor = std::max(found.blocks_factor, factor);
}

}  // namespace

answer_count answered_within(const std::vector<slot>& slots, const run_result& result,
                             double precision) {
  answer_count found;
  // With two builds compared, B/A alone is counted, not either build's own costs.
  if (result.versus) {
    for (std::size_t k = 0; k < slots.size(); ++k) {
      count(found, result.versus->trials[k].ratio, precision, "B/A " + trial_name(slots[k]));
    }
    return found;
  }
  const results& figures = result.builds[0];
  for (std::size_t k = 0; k < slots.size(); ++k) {
    count(found, figures.trials[k].cost, precision, trial_name(slots[k]));
  }
  for (const value_ratio& ratio : figures.ratios) {
    count(found, ratio.estimate.ratio, precision,
          "b/a on " + hex_of(slots[ratio.clearing].value, slots[ratio.clearing].width));
  }
  return found;
}

answer_count answers_so_far(const std::vector<slot>& slots, const epoch_times& times, run_mode mode,
                            double precision) {
  run_facts facts{};
  facts.shape.mode = mode;
  return answered_within(slots, result_of(slots, times, facts), precision);
}
