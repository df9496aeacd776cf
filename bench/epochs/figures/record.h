#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// What this machine has shown before. A run can only find the fastest state
// it saw; a run spent wholly in a slower one would state that state's cost
// as the machine's. So each run's figures in the fastest state are kept per
// machine (record_file.h), with the build that gave them, and every run is
// compared with them. A routine's figure is compared with the same build's
// only, for a rebuilt routine may cost otherwise; the call alone is the
// same code in every build, and its figure tells the machine's state apart
// from the routines' cost: a run whose calls alone cost more than
// below_record_margin over the record's never reached the fastest state the
// machine has shown.
//
// The record is the newest record_most_runs runs that gave figures,
// whatever their state, and a figure's recorded value is the median over
// them: a record that reads faster than the machine now is (planted, or
// made on a faster host) is outvoted by the runs added since, and reads
// true again within runs_to_heal runs; no run is kept out for disagreeing
// with it.
constexpr double below_record_margin = 0.10;
constexpr std::size_t record_most_runs = 20;  // the newest kept
constexpr std::size_t runs_to_heal = record_most_runs / 2 + 1;

// One earlier run: when, by which build, the figures it gave an interval,
// each trial's (routine/value) ns per call in the fastest state, and
// whether it never reached the fastest state the record showed then.
struct recorded_run {
  std::string date;
  std::string build;
  std::vector<std::pair<std::string, double>> figures;
  bool below = false;
};

// How a run compares with the record: each trial's figure over the median
// of the same build's recorded figures of it (0 where the record has
// none), and the calls alone's over every build's, the median over the
// widths. And how far the machine's fastest state moves from run to run,
// which no run's blocks can see (they share its hour): the calls alone's
// spread over this run and the recorded runs that reached the fastest
// state, (max - min) / (max + min), the larger of the widths', once
// spread_fewest_runs runs have them. A recorded run with no figure counts
// for nothing.
constexpr std::size_t spread_fewest_runs = 4;
struct record_comparison {
  std::size_t runs = 0;        // earlier runs of this machine
  std::size_t build_runs = 0;  // of them, by this build
  std::string since;           // the oldest one's date
  double call_alone = 0;       // this run's over the record's; 0 where either lacks it
  bool below = false;          // never reached the fastest state the record shows
  double machine_spread = 0;   // 0 where too few runs have it
  std::vector<double> change;  // per trial, in this run's order
  // Where the record came from, as shown (its file, or --record-from's
  // path), and whether it could not be read or trusted, and was not
  // compared with.
  std::string source;
  bool refused = false;
};
record_comparison compare_with_record(const std::vector<recorded_run>& record_runs,
                                      const recorded_run& run,
                                      const std::vector<std::string>& trials,
                                      const std::vector<std::string>& calls_alone);
