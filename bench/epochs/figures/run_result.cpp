/*
 * Takes each side of times through results_of, adding up the epoch counts, and in a two-build run
 * sets side 1 against side 0, which needs both sides present.
 */
#include "bench/epochs/figures/run_result.h"

run_result result_of(const std::vector<slot>& slots, const epoch_times& times,
                     const run_facts& facts) {
  run_result found{{}, std::nullopt, facts, {}, 0, 0, {}};
  for (std::size_t side = 0; side < times.sides.size(); ++side) {
    found.builds.push_back(results_of(slots, times, side));
    found.epochs += found.builds.back().epochs;
    found.disturbed_epochs += found.builds.back().disturbed_epochs;
  }
  if (facts.shape.mode == run_mode::two_builds) {
    found.versus = versus_results_of(slots, times, found.builds[0], found.builds[1]);
  }
  return found;
}
