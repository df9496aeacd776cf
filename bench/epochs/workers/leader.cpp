#include "bench/epochs/workers/leader.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>

#include "bench/epochs/system/printable.h"
#include "bench/epochs/workers/worker_process.h"
#include "bench/epochs/workers/worker_protocol.h"
#include "bench/harness/timing_loop.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

std::vector<std::string> worker_command(const char* argv0) {
#if defined(__linux__)
  // The very file this process runs, even if a rebuild has replaced it since.
  if (access("/proc/self/exe", X_OK) == 0) {
    return {"/proc/self/exe", "--worker"};
  }
#endif
  return {argv0, "--worker"};
}

#if defined(_WIN32)

epoch_server start_worker(const std::vector<std::string>& /*command*/,
                          const worker_identity& identity, const std::vector<slot>& /*slots*/,
                          const std::vector<int>& /*passes*/, const answer_times& /*times*/,
                          const std::function<bool()>& /*stop_now*/, std::string* /*version*/) {
  const std::string failure = identity.name + ": worker processes are for POSIX systems only";
  return [failure](std::size_t, const std::vector<std::size_t>&) {
    return epoch_batch{{}, failure, false};
  };
}

#else

namespace {

bool expect_line(worker_process& worker, const wait_limit& limit, const std::string& expected,
                 const std::string& what) {
  std::string line;
  if (!next_line(worker, limit, line)) {
    return false;
  }
  if (line != expected) {
    return fail(worker, what + ": " + quoted(line) + " where this program has " + quoted(expected));
  }
  return true;
}

// As long as a process may take to start and say its hello, on a busy
// machine and under a sanitizer.
constexpr double hello_seconds = 10;

// The worker's hello: its protocol, version and table, each as this
// program's own.
bool check_hello(worker_process& worker, const std::vector<slot>& slots, std::string* version) {
  const std::string hello = greeting_line();
  const wait_limit limit = limit_of(worker, hello_seconds);
  std::string first;
  if (!next_line(worker, limit, first)) {
    return false;
  }
  if (is_greeting(first) && first != hello) {
    return fail(worker,
                "speaks another protocol: " + quoted(first) + ", this program " + quoted(hello));
  }
  if (first != hello) {
    return fail(worker, "is no worker of popcount_epochs: it began with " + quoted(first));
  }
  std::string line;
  if (!next_line(worker, limit, line)) {
    return false;
  }
  const std::optional<std::string> program = program_of(line);
  if (!program) {
    return fail(worker, "sent damage: " + quoted(line) + " where its version belongs");
  }
  if (version != nullptr) {
    *version = shown(*program);
  }
  if (!expect_line(worker, limit, placements_line(), "has another number of placements")) {
    return false;
  }
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (!expect_line(worker, limit, slot_line(k, slots[k]), "has another table")) {
      return false;
    }
  }
  return expect_line(worker, limit, std::string(ready_line), "has another table");
}

// Far longer than a batch's epochs could last, a worker of another build
// (a debug build, a sanitizer's) with them.
double batch_seconds(std::size_t epochs, double epoch_ms) {
  return 10 + 0.1 * epoch_ms * static_cast<double>(epochs);
}

// What is wrong with an epoch's span, or nothing: a cost per call no run
// can give, or, with the spans before it in its batch, longer than the
// leader has waited since it asked for them.
std::string span_damage(std::int64_t span_ns, int passes, std::int64_t spans_ns,
                        std::int64_t waited_ns) {
  const double calls = static_cast<double>(passes) * calls_per_pass;
  const double ns_per_call = static_cast<double>(span_ns) / calls;
  char text[160] = "";
  if (ns_per_call < fastest_call_ns || ns_per_call > most_ns_per_call) {
    std::snprintf(text, sizeof text,
                  "%" PRId64 " ns for %.0f calls, outside the %g to %g ns per call of any run",
                  span_ns, calls, fastest_call_ns, most_ns_per_call);
  } else if (spans_ns > waited_ns) {
    std::snprintf(text, sizeof text,
                  "its batch's spans so far, %" PRId64 " ns, longer than the %" PRId64
                  " ns the leader has waited for them",
                  spans_ns, waited_ns);
  }
  return text;
}

epoch_batch epochs_of(worker_process& worker, const std::vector<int>& passes, double epoch_ms,
                      std::size_t placement, const std::vector<std::size_t>& order) {
  epoch_batch batch;
  const auto failed = [&worker, &batch]() {
    batch.records.clear();
    batch.failure = worker.failure;
    batch.stopped = worker.stopped;
    return batch;
  };
  const std::string command = epochs_line({placement, order});
  const wall_clock::time_point asked = wall_clock::now();
  if (!worker.failure.empty() || worker.stopped || !send_line(worker, command)) {
    return failed();
  }
  const wait_limit limit = limit_of(worker, batch_seconds(order.size(), epoch_ms));
  batch.records.reserve(order.size());
  std::int64_t spans_ns = 0;
  std::string line;
  for (const std::size_t index : order) {
    if (!next_line(worker, limit, line)) {
      return failed();
    }
    const std::int64_t waited_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(wall_clock::now() - asked).count();
    const std::optional<epoch_timed> epoch = read_epoch(line);
    if (!epoch || epoch->index != index) {
      fail(worker,
           "sent damage: " + quoted(line) + " for an epoch of slot " + std::to_string(index));
      return failed();
    }
    spans_ns += epoch->record.span_ns;
    if (const std::string damage =
            span_damage(epoch->record.span_ns, passes[index], spans_ns, waited_ns);
        !damage.empty()) {
      fail(worker, "sent damage: " + quoted(line) + ": " + damage);
      return failed();
    }
    batch.records.push_back(epoch->record);
  }
  if (!next_line(worker, limit, line)) {
    return failed();
  }
  if (line != done_line) {
    fail(worker, "sent damage: " + quoted(line) + " where its epochs end");
    return failed();
  }
  return batch;
}

// Checks the worker's hello and sends it the passes: false, with the
// failure kept, where it has failed or a stop was asked.
bool greet(worker_process& worker, const std::vector<slot>& slots, const std::vector<int>& passes,
           std::string* version) {
  if (!worker.failure.empty()) {
    return false;
  }
  if (!check_hello(worker, slots, version)) {
    if (worker.failure.find(" died: ") != std::string::npos) {
      worker.failure += " before its hello" + worker.way_out;
    }
    return false;
  }
  return send_line(worker, passes_line(passes));
}

}  // namespace

epoch_server start_worker(const std::vector<std::string>& command, const worker_identity& identity,
                          const std::vector<slot>& slots, const std::vector<int>& passes,
                          const answer_times& times, const std::function<bool()>& stop_now,
                          std::string* version) {
  auto worker = std::make_shared<worker_process>();
  worker->name = identity.name;
  worker->way_out = identity.way_out.empty() ? "" : " (" + identity.way_out + ")";
  worker->program = command.empty() ? "" : printable(command[0]);
  worker->stop_now = stop_now;
  worker->run_ends = times.run_ends;
  worker->late = times.late;
  spawn(*worker, command);
  // Its hello is read when it is first asked for epochs, so that a slow
  // start is told as that worker's own, whichever of a pair is asked first.
  return [worker, slots, passes, epoch_ms = times.epoch_ms, version](
             std::size_t placement, const std::vector<std::size_t>& order) {
    if (!worker->greeted) {
      worker->greeted = true;
      greet(*worker, slots, passes, version);
    }
    return epochs_of(*worker, passes, epoch_ms, placement, order);
  };
}

#endif
