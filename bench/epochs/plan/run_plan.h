#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/epochs/command_line/options.h"
#include "bench/epochs/figures/answered.h"
#include "bench/epochs/figures/estimate.h"
#include "bench/epochs/figures/results.h"
#include "bench/epochs/timing/epoch_loops.h"
#include "bench/epochs/timing/measure.h"
#include "bench/epochs/timing/slots.h"
#include "bench/harness/clock.h"
#include "bench/harness/rounds.h"

// How a run of popcount_epochs is made, decided once from the options
// before anything is timed: one build or two, the builds and how their
// workers start, the schedule (rounds.h: the seed, the blocks'
// placements), the epochs' length, what the run is compared with, and how
// long it lasts. Every other part reads the plan; none decides any of it
// again.

// A build the run times, as the output names it, with the command that
// starts its workers (none: every block in this process).
struct planned_build {
  build_named named;
  std::vector<std::string> worker;
};

// What a run is compared with: nothing (--no-record, and every --versus
// run), the machine's record, or earlier runs' --json files
// (--record-from PATH).
enum class record_use { none, machine_record, earlier_runs };

// How long the rounds last: a number of rounds, shared out among the
// blocks as evenly as they go; as many as fit in seconds, each block its
// share of the time, in whole units of the design (rounds.h) so that its
// rounds keep the design's balance; or, where precision is given, blocks
// of answered_block_rounds each, cycle after cycle of every placement,
// until every figure is answered within precision (answered.h) at a look
// (looks_after) or the next cycle would not fit in seconds.
struct round_budget {
  int rounds;            // 0: bounded by seconds instead
  double seconds;        // the time the rounds may take, where rounds is 0: the most
  int blocks;            // at most rounds, where rounds are given; the most, where precision is
  double precision = 0;  // over 0: a run until answered, the half width asked as a share
};

// A fixed length's blocks unless --blocks says otherwise.
constexpr int fixed_length_blocks = 16;

// A run until answered: the rounds each block keeps beside its warm-up
// (estimate.h), and the blocks of a cycle, one at each placement, so that a
// run that ends after any cycle gives each placement as many.
constexpr int answered_block_rounds = static_cast<int>(steady_block_rounds);
constexpr std::size_t answered_cycle = placement_count;

// Whether a run until answered looks at its figures after that many
// blocks: after its second cycle and its third, then each time it has
// timed half as many again (16, 24, 32, 48, 72, 104, ...). Few looks, far
// apart, keep the chance an interval is taken at a narrow moment small;
// none before 16 blocks, for on recorded stormy weather the intervals of
// 8 blocks held the other runs' figures less often (82 % against 92 %).
bool looks_after(std::size_t blocks);

struct run_plan {
  run_mode mode;
  std::vector<planned_build> builds;  // A, this program, first; then B
  bool in_workers;                    // each block a process of its own
  run_design design;
  double epoch_ms;
  round_budget budget;  // seconds: the time asked, the sizing of the epochs in it
  record_use record;
  std::string record_from;  // the path, where record is earlier_runs
  std::string own_file;     // the file this program runs from, as its workers are started
  std::string warning;      // said before timing: a fixed length too short for any interval
};

// The plan the options make for a run of the slots by this program
// (executable, as it was started), or none, with why not in refusal: the
// options ask what this system cannot do (--versus where no worker process
// starts), or a length no run can give (a --time too short for every
// block's two rounds, a --json run whose every epoch would not fit in what
// the tools read).
std::optional<run_plan> plan_of(const options& chosen, const std::vector<slot>& slots,
                                const char* executable, std::string& refusal);

// How the run is made and where, as the outputs name it, before any timing
// (its date and blocks, and the core and B's version, are the run's to
// fill in).
run_facts facts_of(const run_plan& plan);

// The budget of the rounds once the epochs are sized, which took sizing
// seconds of the time asked: what is left, never nothing, for the first
// round of a block runs whatever it is.
round_budget after_sizing(const round_budget& budget, double sizing);

// The rule a measurement of a budget on the design keeps (measure.h): a
// block of a number of rounds times its share of them; a block bounded by
// seconds times rounds until its share of the time is spent, a unit begun
// finished and another begun only where the whole of it fits at the pace
// of the slowest round yet; a block of a run until answered its
// answered_block_rounds, and before each cycle the run ends where the
// figures answers gives at a look are all answered, or where the cycle
// would end past the budget's seconds at the pace of the blocks so far.
// The share done and the seconds left are the rounds' where they are
// given, else the time's, or the time the answers so far ask; all and none
// once the last block ends.
using answer_reader = std::function<answer_count(const epoch_times&)>;
measure_rule rule_of(const round_budget& budget, const run_design& design,
                     const answer_reader& answers = nullptr);

// The last moment of a run of budget that began at start, past which its
// workers are not waited for: the first rounds of a block run even when
// it is late, so a run may end a little past its time, but never later
// than a quarter of it again and a second; a run of rounds waits for as
// long as they take. And what a worker that let it pass has done.
wall_clock::time_point last_moment(const round_budget& budget, wall_clock::time_point start);
constexpr const char* past_last_moment =
    "had not answered when the run's time was out: a run may last --time, a quarter of it again "
    "and 1 s";
