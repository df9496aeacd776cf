#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/epochs/system/evidence.h"
#include "bench/epochs/timing/slots.h"
#include "bench/harness/rounds.h"

// The passes that make one epoch of each slot last about epoch_ms: the
// slot's cost per call read from a few short epochs first, the cheapest
// taken. Never fewer than one pass.
std::vector<int> passes_for(const std::vector<slot>& slots, double epoch_ms);

// The cost per call of any epoch of any run, in nanoseconds, as the tools
// bound every figure they read (tools/popcount_tools/run_files.py's
// LEAST_NS and MOST_NS): a figure outside is damage, or below what a clock
// can tell.
constexpr double least_ns_per_call = 1e-6;
constexpr double most_ns_per_call = 1e9;

// One epoch as its timer saw it: its span on the wall clock and what the
// system says of the thread meanwhile.
struct epoch_record {
  std::int64_t span_ns;
  epoch_evidence evidence;
};

// One epoch of a slot at a placement, the thread's accounts read on either
// side of it by read_account, outside its timed span.
using account_reader = thread_account (*)();
epoch_record time_epoch(const slot& timed, std::size_t placement, int passes,
                        account_reader read_account);

// What a server gives for the epochs asked: their records, in the order
// asked; or, where it could not time them all, why not.
struct epoch_batch {
  std::vector<epoch_record> records;
  std::string failure;   // what went wrong, naming the worker
  bool stopped = false;  // a stop was asked meanwhile
};

// Where a side's epochs are timed: one epoch of each slot named, in that
// order, at a placement. In this process (epochs_here) or in a worker
// process (leader.h). This process asks stop_now, where given, before
// every epoch, and ends the batch there when it says so.
using epoch_server =
    std::function<epoch_batch(std::size_t placement, const std::vector<std::size_t>& order)>;
epoch_server epochs_here(const std::vector<slot>& slots, const std::vector<int>& passes,
                         account_reader read_account = read_thread_account,
                         const std::function<bool()>& stop_now = nullptr);

// Where a block's epochs are timed: each stretch of one side's epochs in
// the order asked is one batch of that side's server. The first to fail
// or stop ends the batch. With two sides (--versus: another build, B,
// timed against this one, A) a block is a pair of worker processes, one
// of each build, at one placement of the code on both sides; the two take
// turns epoch by epoch, each timing its own epochs with its own code while
// the other waits on its pipe, so that the two sides of every question are
// timed milliseconds apart, in the same state of the machine.
using block_server =
    std::function<epoch_batch(std::size_t placement, const std::vector<epoch_key>& order)>;
block_server serve_sides(const std::vector<epoch_server>& sides);

struct epoch_times;

// Where a measurement stands before a round of a block: the block, the
// rounds it has kept, the rounds kept over the measurement, the seconds
// since the first block began and the longest a round has taken yet, from
// its asking to its answer.
struct measure_point {
  std::size_t block;
  std::size_t done_here;
  int rounds_done;
  double elapsed;
  double slowest_round;
};

// What the run's plan says there: whether the block times another round;
// and how far the plan is done, as a share of it and the seconds it
// expects are left, for the progress shown; and, in a run that lasts until
// its figures are answered, how often it looked at them, how many it asks,
// how many the last look found answered and a few of those it waits for.
struct measure_step {
  bool another;
  double done;
  double left;
  std::size_t looks = 0;
  bool bounded = false;  // left is what the budget leaves, short of what the figures ask
  std::size_t asked = 0;
  std::size_t answered = 0;
  std::string waiting;
};

// Why a measurement ended: it ran the length its plan fixed; its figures
// were answered; its budget was spent first; a stop was asked; a block's
// server failed.
enum class run_end { length, answered, budget, stopped, failed };

// How long a measurement runs, as the run's plan decides it (run_plan.h):
// how many blocks at most, before each round the step, and, where given,
// before each block past the first whether the measurement ends there,
// from its epochs so far and the seconds since it began (run_end::length:
// it goes on).
struct measure_rule {
  std::size_t blocks;
  std::function<measure_step(const measure_point&)> step;
  std::function<run_end(const epoch_times& so_far, double elapsed)> ends_before = nullptr;
};

// Every epoch of a side, in nanoseconds per call, with its evidence.
struct side_epochs {
  std::vector<std::vector<double>> ns;                // ns[slot][round]
  std::vector<std::vector<epoch_evidence>> evidence;  // evidence[slot][round]
};

// Every epoch of a measurement, per side.
struct epoch_times {
  std::vector<int> passes;  // each slot's passes per epoch, on every side
  std::vector<side_epochs> sides;
  std::vector<int> block_of;               // per round, its block
  std::vector<std::size_t> placement_of;   // per block, its placement
  std::vector<std::size_t> started_first;  // per block, the side whose process started first
  // first_side[slot][round]: the side whose epoch of the slot came first.
  std::vector<std::vector<unsigned char>> first_side;
  std::uint64_t seed = 0;     // the design's (rounds.h)
  double seconds = 0;         // wall-clock time the blocks took, their start-up with them
  double rounds_seconds = 0;  // of that, the rounds kept, each from its asking to its answer
  bool stopped = false;       // ended by keep_going or a stop, not by the plan
  std::string failure;        // where a block's server failed, what went wrong
  run_end ended_by = run_end::length;
};

// How many rounds a measurement kept.
inline std::size_t rounds_of(const epoch_times& times) { return times.block_of.size(); }

// Runs the rule's blocks, one after another: for each, start(block) gives
// its server, a round of it that warms the server up is left out, and then
// it times rounds for as long as the rule's step says, every slot of every
// side once a round in the order the design gives, at the block's
// placement (rounds.h). Before each round it calls keep_going(rounds done,
// the step), which may end the measurement by returning false; a server
// that fails or stops ends it at once, and the rule's ends_before between
// blocks.
using block_starter = std::function<block_server(int block)>;
using round_progress = std::function<bool(int rounds_done, const measure_step& step)>;
epoch_times time_blocks(const run_design& design, const std::vector<slot>& slots,
                        const std::vector<int>& passes, const measure_rule& rule,
                        const block_starter& start, const round_progress& keep_going);
