#pragma once

// A worker process as its leader holds it (leader.h): started with its
// standard streams on pipes, in a process group of its own; its lines read
// before a limit, what it writes to its standard error relayed on this
// program's, named; ended, with whatever it started, when it goes. POSIX
// systems only.
#if !defined(_WIN32)

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "bench/harness/clock.h"

// A worker process and the leader's ends of its pipes. When it goes, the
// worker is told to quit, given a few seconds to, and ended with its group.
struct worker_process {
  pid_t pid = -1;
  int to = -1;      // its standard input
  int from = -1;    // its standard output
  int errors = -1;  // its standard error, never waited on
  std::string name;
  std::string way_out;  // " (what to do)", or nothing
  std::string program;
  std::string pending;  // what it sent past the last whole line
  std::string said;     // what it wrote to its standard error past the last whole line
  std::size_t lines_said = 0;
  bool cutting = false;  // the line it writes was too long, and is left out
  std::string failure;   // what went wrong, once something has
  bool stopped = false;
  bool greeted = false;  // its hello read
  std::function<bool()> stop_now;
  wall_clock::time_point run_ends = wall_clock::time_point::max();
  std::string late;  // what a worker that let run_ends pass has done

  worker_process() = default;
  worker_process(const worker_process&) = delete;
  worker_process& operator=(const worker_process&) = delete;
  ~worker_process();
};

// Starts the worker; false, with the failure kept, where it cannot be.
bool spawn(worker_process& worker, const std::vector<std::string>& command);

// Ends the worker, and keeps what went wrong, naming it; always false.
bool fail(worker_process& worker, const std::string& what);
void end_worker(worker_process& worker);

// What a worker sent, as this program shows it: its first 80 bytes.
std::string shown(const std::string& line);
std::string quoted(const std::string& line);

// The moment until which the leader waits for an exchange that may take
// seconds, and what a worker that lets it pass has done.
struct wait_limit {
  wall_clock::time_point until;
  std::string missed;
};
wait_limit limit_of(const worker_process& worker, double seconds);

// The worker's next line, before the limit; false where there is none, the
// worker failed or a stop was asked.
bool next_line(worker_process& worker, const wait_limit& limit, std::string& line);

// Sends the worker a line; false, with the failure kept, where it cannot.
bool send_line(worker_process& worker, const std::string& line);

#endif
