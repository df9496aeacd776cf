#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/epochs/measure.h"
#include "bench/epochs/slots.h"

// A block of a run timed in a process of its own: the program started anew
// as a worker (popcount_epochs --worker), which times epochs on command and
// sends back what it measured; the leader that started it does the
// statistics. Each process is one sample of what a process's layout and
// state do to the figures. The protocol, in lines of text on the worker's
// standard input and output, outside every timed span:
//
//   worker -> leader, at the start:  popcount_epochs worker PROTOCOL
//                                    program VERSION
//                                    placements COUNT
//                                    slot K ROUTINE WIDTH VALUE  (each slot, in order)
//                                    ready
//   leader -> worker:                passes P0 P1 ...            (every slot's)
//                                    epochs PLACEMENT K K ...    (one epoch of each)
//                                    quit
//   worker -> leader, per epochs:    epoch K SPAN_NS SWITCHES WAITED_NS STOLEN_NS  (each, in order)
//                                    done
//   worker -> leader, on a fault:    error TEXT
//
// All figures are whole numbers. The leader refuses a worker with another
// protocol or another table of slots, and stops, naming the worker, when
// one dies, stops answering or sends anything else.
constexpr int worker_protocol = 1;

// The worker's side: says hello with its table, then serves the commands
// read from in until quit or the end of in, the thread's accounts read by
// read_account; its exit status.
int serve_leader(std::FILE* in, std::FILE* out, const std::vector<slot>& slots, const char* version,
                 account_reader read_account = read_thread_account);

// The command that starts this very program as a worker.
std::vector<std::string> worker_command(const char* argv0);

// The leader's side: starts command as the worker messages call name
// ("worker 3"), checks its hello and table against slots, sends it the
// passes, and gives the server through which it times epochs; the worker
// quits when the server goes. Where given, version receives the program
// and version the worker says it is. A worker that cannot start, has
// another table, dies, stops answering or sends damage is ended, and every
// batch then says what went wrong, naming it (with way_out, where not
// empty, for a worker that cannot start or dies before its hello); where
// stop_now says so while the leader waits, the worker is ended and the
// batch says it stopped. POSIX systems only: elsewhere every block runs in
// the leader.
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
                          double epoch_ms, const std::function<bool()>& stop_now = nullptr,
                          std::string* version = nullptr);

// The variable of the environment in which a worker starts, naming its
// leader's process. A program given to --versus that starts this program
// as anything but a worker (another --versus, a run) would start leaders
// without end, each the worker of the one before: a process that finds it
// set runs as a worker only.
constexpr const char* leader_variable = "POPCOUNT_EPOCHS_LEADER";

// A slot's line of the table, as the worker sends it.
std::string slot_line(std::size_t index, const slot& timed);
