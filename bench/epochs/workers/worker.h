#pragma once

#include <cstdio>
#include <vector>

#include "bench/epochs/timing/measure.h"
#include "bench/epochs/timing/slots.h"

// The worker's side of a block timed in a process of its own: the program
// started anew as a worker (popcount_epochs --worker) by its leader
// (leader.h), timing epochs on command and sending back what it measured.
// They speak in lines of text (worker_protocol.h).

// Says hello with its table, then serves the commands read from in until
// quit or the end of in, the thread's accounts read by read_account; its
// exit status.
int serve_leader(std::FILE* in, std::FILE* out, const std::vector<slot>& slots, const char* version,
                 account_reader read_account = read_thread_account);

// The variable of the environment in which a worker starts, naming its
// leader's process. A program given to --versus that starts this program
// as anything but a worker (another --versus, a run) would start leaders
// without end, each the worker of the one before: a process that finds it
// set runs as a worker only.
constexpr const char* leader_variable = "POPCOUNT_EPOCHS_LEADER";
