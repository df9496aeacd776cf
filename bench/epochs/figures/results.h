#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bench/epochs/figures/estimate.h"
#include "bench/epochs/figures/record.h"
#include "bench/epochs/system/machine.h"
#include "bench/epochs/timing/measure.h"
#include "bench/epochs/timing/slots.h"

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
  double seconds = 0;  // the run's, of which seconds_needed is a multiple
};

// The reference of one width, where the run timed the processor's own
// instruction on it: the instruction's routine and its cost per call, the
// median over its values; and each of the report's routines of the width,
// in the slots' order, from its cheapest value's cost over the
// instruction's to its dearest value's.
struct routine_over_reference {
  const char* routine;
  double least;
  double most;
};
struct width_reference {
  int width;
  const char* instruction;
  double ns;
  std::vector<routine_over_reference> routines;
};

struct results {
  std::vector<trial_estimate> trials;       // per slot
  std::vector<std::size_t> call_alone_of;   // per slot, the call alone's slot of its width
  std::vector<run_figure> over_call_alone;  // per slot, x call
  // Per slot, its cost over the processor's own instruction on its value
  // (x instr); a value of 0 where the run timed no instruction there.
  std::vector<run_figure> over_instruction;
  std::vector<value_ratio> ratios;  // per value, in the table's order
  std::vector<width_crossover> crossovers;
  state_summary state;
  record_comparison record;  // runs 0: no record to compare with
  std::size_t disturbed_epochs = 0;
  std::size_t epochs = 0;
  std::vector<width_reference> reference;  // per width; none where no instruction was timed
  // The least coverage of the steady intervals of the b/a and the trials'
  // ns per call; over 1 where none is steady.
  double least_coverage = 2;
};

// A run times this program alone, or another build against it (--versus).
enum class run_mode { one_build, two_builds };

// How the run was made, for the words around its figures.
struct run_shape {
  std::size_t blocks;
  bool in_workers;  // each block a process of its own
  double epoch_ms;
  bool record;        // compared with a record (record.h)
  bool rounds_given;  // --rounds, not --time, says how long it runs
  run_mode mode = run_mode::one_build;
  // A run until its figures are answered: the precision asked (a share,
  // 0.005 for +-0.5 %) and the most seconds; both 0 for a fixed length.
  double precision = 0;
  double max_seconds = 0;
};

// A build the run timed, as the output names it: its program and version.
struct build_named {
  std::string program;
  std::string version;
};

// How a run was made and where: each build timed (this program first), the
// date, the shape, the core both builds were held to (-1: not held), the
// machine and this program's build.
struct run_facts {
  std::vector<build_named> builds;
  std::string date;  // local time, ISO 8601
  run_shape shape;
  int core = -1;
  machine_identity machine;
  std::string build;               // build_of this program
  bool instruction_timed = false;  // the processor's own instruction among the slots
};

// The figures of one build's epochs (side, of times.sides).
results results_of(const std::vector<slot>& slots, const epoch_times& times, std::size_t side);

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

// Whether a figure has an interval.
inline bool steady(const run_figure& figure) { return figure.unsteady == unsteady_cause::none; }

// A value whose b/a and trials are steady and yet do not agree; a trial's
// x call below 1 beyond its interval, which cannot be.
bool disagrees(const results& figures, const value_ratio& ratio);
bool below_floor(const run_figure& over_floor);
