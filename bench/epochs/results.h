#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/epochs/estimate.h"
#include "bench/epochs/measure.h"
#include "bench/epochs/record.h"
#include "bench/epochs/slots.h"

// What a measurement says: each slot's estimate and its figure over its
// width's floor; for each value the tree over the bit-clearing routine and
// whether the two trials' estimates agree with it; for each width the
// crossover; the fastest state over the run; and how the run compares with
// what the machine has shown before.
struct value_ratio {
  std::size_t clearing;  // the slots of the value's two routines
  std::size_t tree;
  int set_bits;
  ratio_estimate estimate;
  double of_estimates;  // the tree's estimate over the bit-clearing routine's
  bool agrees;          // of_estimates lies in b/a's interval, all three steady
};

struct width_crossover {
  int width;
  const char* tree;
  const char* clearing;
  crossover_estimate estimate;
};

// The fastest state over the run, the median over the trials: the share of
// their usable epochs in it and how many blocks saw it; per kind of
// routine, in the table's order of kinds, how much dearer its usable
// epochs outside the state were (the median over its trials); and how long
// a run would see the state in half its blocks (seconds_for_state).
struct state_summary {
  double share = 0;
  std::size_t seen_blocks = 0;
  std::size_t blocks = 0;
  std::vector<std::pair<algorithm, double>> slower;
  double seconds_needed = -1;
};

struct results {
  std::vector<trial_estimate> trials;       // per slot
  std::vector<std::size_t> call_alone_of;   // per slot, the call alone's slot of its width
  std::vector<run_figure> over_call_alone;  // per slot, x call
  std::vector<value_ratio> ratios;          // per value, in the table's order
  std::vector<width_crossover> crossovers;
  state_summary state;
  record_comparison record;  // runs 0: no record to compare with
  std::size_t disturbed_epochs = 0;
  std::size_t epochs = 0;
};

// How the run was made, for the words around its figures.
struct run_shape {
  std::size_t blocks;
  bool in_workers;  // each block a process of its own
  double epoch_ms;
  bool record;  // compared with a record (record.h)
};

// The figures from the epochs of a run of seconds (blocks as measured).
results results_of(const std::vector<slot>& slots, const epoch_times& times);

// This run as the record keeps it: each trial's figure, the unsteady ones
// with them where all, and its date and build.
recorded_run run_of(const std::vector<slot>& slots, const results& figures, bool all,
                    const std::string& date, const std::string& build);

// The figures compared with the record (record.h): each trial's interval
// widened by the machine's spread from run to run, so that it holds
// another run's figure too (ratios need no such term: the machine's speed
// moves both sides alike); and where the run never reached the fastest
// state the record shows, every figure unsteady for it.
void compare_figures(const std::vector<slot>& slots, results& figures,
                     const std::vector<recorded_run>& record, const recorded_run& run);

// A trial as the tools name it: routine/value.
std::string trial_name(const slot& timed);

// Whether a figure has an interval.
inline bool steady(const run_figure& figure) { return figure.unsteady == unsteady_cause::none; }

// The words of the tables: one or many of a count; a figure's interval with
// digits places, or "unsteady" where it has none (with, where named, its
// cause in a word); the least coverage of a table's intervals (over 1:
// there is none).
const char* plural(std::size_t count, const char* one, const char* many);
std::string range_text(const run_figure& figure, int digits, bool named = false);
std::string coverage_words(double least);

// The figures as a person reads them: the answer in a line, how the run
// went and the fastest state, the ratios, the crossovers, then each
// trial's cost per call and the call alone's.
void print_results(std::FILE* out, const std::vector<slot>& slots, const epoch_times& times,
                   const results& figures, const run_shape& shape);

// What went wrong in the run, a line each (none when nothing did): the
// trials and values called unsteady, why and what would help, the share of
// disturbed epochs, a load average above the cores (load: the load average
// over the last minute, negative where the system does not say), figures
// that disagree, trials that read cheaper than the call alone.
std::vector<std::string> warnings_of(const std::vector<slot>& slots, const results& figures,
                                     double load, unsigned cores);

// What a run's warning says of the machine: the share of disturbed epochs
// where over 5 %, the load average where above the cores; and the warning
// line made of such words (at least one).
std::vector<std::string> disturbance_words(std::size_t disturbed, std::size_t epochs, double load,
                                           unsigned cores);
std::string warning_line(const std::vector<std::string>& words);

// The line under a run's headline: how many epochs the evidence called
// disturbed, of how many, and by what evidence.
void print_disturbed(std::FILE* out, std::size_t disturbed, std::size_t epochs);

// A warning's figures by name where they are few (six at most), else in
// the words counted gives, as the tables show them all.
std::string named_or_counted(const std::vector<std::string>& names, const std::string& counted);

// A report in popcount_bench's own form whose seconds are not measured but
// derived: each trial's estimate per call times the report's 256,000,000
// calls, so that the report's tools read a run of this program as one of
// popcount_bench.
void write_derived_report(std::FILE* out, const std::vector<slot>& slots, const results& figures);
