/*
 * Sets a run against earlier ones in two ways. Its trials are compared with runs of the same
 * build, since a change there speaks of the code; its calls alone are compared with runs of every
 * build, since they speak of the machine's state. Throughout, a figure of 0 means that there is
 * none, and it is kept out of medians, ratios and spreads.
 */
#include "bench/epochs/figures/record.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The median of a trial's figures in the runs that satisfy use; 0 where
// none has it.
template <class Use>
double recorded_figure(const std::vector<recorded_run>& record, const std::string& trial, Use use) {
  std::vector<double> figures;
  for (const recorded_run& run : record) {
    if (!use(run)) {
      continue;
    }
    for (const auto& [name, ns] : run.figures) {
      if (name == trial) {
        figures.push_back(ns);
      }
    }
  }
  if (figures.empty()) {
    return 0;
  }
  std::sort(figures.begin(), figures.end());
  const std::size_t n = figures.size();
  // The geometric mean for an even count: 8 and 18 give 12, the same factor of 1.5 from either.
  return n % 2 != 0 ? figures[n / 2] : std::sqrt(figures[n / 2 - 1] * figures[n / 2]);
}

double figure_of(const recorded_run& run, const std::string& trial) {
  for (const auto& [name, ns] : run.figures) {
    if (name == trial) {
      return ns;
    }
  }
  return 0;
}

}  // namespace

record_comparison compare_with_record(const std::vector<recorded_run>& record_runs,
                                      const recorded_run& run,
                                      const std::vector<std::string>& trials,
                                      const std::vector<std::string>& calls_alone) {
  // Runs without figures are dropped first, so they count neither in the totals nor for the date
  // below.
  std::vector<recorded_run> record;
  std::copy_if(record_runs.begin(), record_runs.end(), std::back_inserter(record),
               [](const recorded_run& earlier) { return !earlier.figures.empty(); });
  record_comparison found;
  found.runs = record.size();
  const auto same_build = [&](const recorded_run& earlier) { return earlier.build == run.build; };
  found.build_runs =
      static_cast<std::size_t>(std::count_if(record.begin(), record.end(), same_build));
  if (!record.empty()) {
    found.since = record.front().date;
  }
  for (const std::string& trial : trials) {
    // A run with no build name is compared with nothing; otherwise it would match every other
    // nameless run.
    const double earlier = run.build.empty() ? 0 : recorded_figure(record, trial, same_build);
    const double now = figure_of(run, trial);
    // One entry is pushed per trial, 0 where either side lacks a figure, so that change stays in
    // step with trials.
    found.change.push_back(earlier > 0 && now > 0 ? now / earlier : 0);
  }
  std::vector<double> over;
  for (const std::string& call : calls_alone) {
    const double earlier = recorded_figure(record, call, [](const recorded_run&) { return true; });
    const double now = figure_of(run, call);
    if (earlier > 0 && now > 0) {
      over.push_back(now / earlier);
    }
    // The spread takes this run and the recorded ones not marked below, so that earlier slow runs
    // don't widen it.
    std::vector<double> every = {now};
    for (const recorded_run& recorded : record) {
      if (!recorded.below) {
        every.push_back(figure_of(recorded, call));
      }
    }
    every.erase(std::remove(every.begin(), every.end(), 0.0), every.end());
    if (every.size() >= spread_fewest_runs) {
      const auto [least, most] = std::minmax_element(every.begin(), every.end());
      // Half the range over its midpoint: figures from 10 to 12 give 2 / 22, about 0.09 either
      // side. The widest call decides.
      found.machine_spread = std::max(found.machine_spread, (*most - *least) / (*most + *least));
    }
  }
  if (!over.empty()) {
    std::sort(over.begin(), over.end());
    const std::size_t n = over.size();
    // The median over the calls, so that a single odd one among several doesn't mark the whole run
    // as below.
    found.call_alone = n % 2 != 0 ? over[n / 2] : std::sqrt(over[n / 2 - 1] * over[n / 2]);
    found.below = found.call_alone > 1 + below_record_margin;
  }
  return found;
}
