#include "bench/epochs/figures/run_result.h"

run_result result_of(const std::vector<slot>& slots, const epoch_times& times,
                     const run_facts& facts) {
  run_result found{{}, std::nullopt, facts, {}};
  for (std::size_t side = 0; side < times.sides.size(); ++side) {
    found.builds.push_back(results_of(slots, times, side));
  }
  if (facts.shape.mode == run_mode::two_builds) {
    found.versus = versus_results_of(slots, times, found.builds[0], found.builds[1]);
  }
  return found;
}

std::size_t epochs_of(const run_result& result) {
  std::size_t epochs = 0;
  for (const results& build : result.builds) {
    epochs += build.epochs;
  }
  return epochs;
}

std::size_t disturbed_epochs_of(const run_result& result) {
  std::size_t disturbed = 0;
  for (const results& build : result.builds) {
    disturbed += build.disturbed_epochs;
  }
  return disturbed;
}
