#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/epochs/timing/measure.h"
#include "bench/epochs/timing/slots.h"
#include "bench/epochs/workers/worker_protocol.h"
#include "bench/harness/clock.h"

// A block of a run timed in a process of its own: the program started anew
// as a worker (popcount_epochs --worker), which times epochs on command and
// sends back what it measured; the leader that started it does the
// statistics. Each process is one sample of what a process's layout and
// state do to the figures. They speak in lines of text (worker_protocol.h).
// The leader refuses a worker with another protocol or another table of
// slots, and stops, naming the worker, when one dies, stops answering or
// sends anything else.

// The worker's side: says hello with its table, then serves the commands
// read from in until quit or the end of in, the thread's accounts read by
// read_account; its exit status.
int serve_leader(std::FILE* in, std::FILE* out, const std::vector<slot>& slots, const char* version,
                 account_reader read_account = read_thread_account);

// The command that starts this very program as a worker.
std::vector<std::string> worker_command(const char* argv0);

// How long the leader waits for a worker: its hello for as long as a
// process may take to start, each batch of epochs for far longer than the
// epochs could last at epoch_ms, and neither past run_ends, the last moment
// the run may take (run_limit, with --time).
struct answer_times {
  double epoch_ms;
  wall_clock::time_point run_ends = wall_clock::time_point::max();
};

// The last moment of a run that began at start with --time seconds: the
// first rounds of a block run even when it is late, so a run may end a
// little past its time, but never later than a quarter of it again and a
// second.
wall_clock::time_point run_limit(wall_clock::time_point start, double seconds);

// The leader's side: starts command as the worker messages call name
// ("worker 3") and gives the server through which it times epochs; asked
// first, the server checks the worker's hello and table against slots and
// sends it the passes. The worker quits when the server goes. Where given,
// version receives, then, the program and version the worker says it is. A worker that cannot
// start, has another table, dies, stops answering in time or sends damage is ended, and every batch
// then says what went wrong, naming it (with way_out, where not empty, for a worker that cannot
// start or dies before its hello); where stop_now says so while the leader waits, the worker is
// ended and the batch says it stopped. Damage is also a span that no run
// can give (a cost per call outside fastest_call_ns to most_ns_per_call)
// or that the leader did not wait for: a batch's spans together never
// exceed the time from asking for them to their answer. POSIX systems
// only: elsewhere every block runs in the leader.
//
// fastest_call_ns: a call and its return, as any pass of a loop, take a
// cycle at least, and no processor runs at 20 GHz. The cheapest epoch of
// any trial measured here read 0.956 ns a call (6 runs of 30 s, core 14),
// nineteen times as much.
constexpr double fastest_call_ns = 0.05;
constexpr bool workers_supported =
#if defined(_WIN32)
    false;
#else
    true;
#endif
struct worker_identity {
  std::string name;
  std::string way_out;
};
epoch_server start_worker(const std::vector<std::string>& command, const worker_identity& identity,
                          const std::vector<slot>& slots, const std::vector<int>& passes,
                          const answer_times& times,
                          const std::function<bool()>& stop_now = nullptr,
                          std::string* version = nullptr);

// Whatever a worker starts ends with the run, even a process that left the
// worker's process group and session (setsid): the leader takes in every
// such process whose parent ends (Linux's child subreaper), and ends them
// all once its workers have gone. Elsewhere only the workers' process
// groups are ended.
void take_in_orphans();
void end_orphans();

// The variable of the environment in which a worker starts, naming its
// leader's process. A program given to --versus that starts this program
// as anything but a worker (another --versus, a run) would start leaders
// without end, each the worker of the one before: a process that finds it
// set runs as a worker only.
constexpr const char* leader_variable = "POPCOUNT_EPOCHS_LEADER";
