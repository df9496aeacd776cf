#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bench/epochs/timing/measure.h"
#include "bench/epochs/timing/slots.h"
#include "bench/harness/clock.h"

// The leader's side of a block timed in a process of its own: it starts
// the program anew as a worker (worker.h), asks it for epochs and does the
// statistics on what it sends back. Each process is one sample of what a
// process's layout and state do to the figures. The leader refuses a
// worker with another protocol or another table of slots, and stops,
// naming the worker, when one dies, stops answering or sends anything
// else.

// The command that starts this very program as a worker.
std::vector<std::string> worker_command(const char* argv0);

// How long the leader waits for a worker: its hello for as long as a
// process may take to start, each batch of epochs for far longer than the
// epochs could last at epoch_ms, and neither past run_ends, the last moment
// the run may take (run_plan.h), which late says a worker let pass.
struct answer_times {
  double epoch_ms;
  wall_clock::time_point run_ends = wall_clock::time_point::max();
  std::string late = {};
};

// Starts command as the worker messages call name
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
