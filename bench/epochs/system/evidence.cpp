/*
 * Reads the operating system's counters for the measuring thread and turns two readings into the
 * evidence of one epoch. read_thread_account is called before and after the epoch, and
 * evidence_between subtracts the first from the second. A counter that cannot be read is marked
 * unknown and adds nothing to the evidence.
 */
#include "bench/epochs/system/evidence.h"

#include <algorithm>

#if !defined(_WIN32)
#include <sys/resource.h>

#include <ctime>
#endif
#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace {

constexpr std::int64_t unknown = -1;

#if defined(__linux__)
// The scheduler's account of this thread: its run time and its time
// waiting to run, in nanoseconds, as the first two fields. Kept open, so
// that a reading is one pread, and read from the thread that measures.
std::int64_t waited_ns() {
  // The path is resolved when opened, so the descriptor stays with the thread that called first; a
  // failed open is not tried again.
  static const int schedstat = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  if (schedstat < 0) {
    return unknown;
  }
  char text[96];
  // Offset 0 reads the account from its start each time, and one byte is left for the terminator
  // that strtoll needs.
  const ssize_t length = pread(schedstat, text, sizeof text - 1, 0);
  if (length <= 0) {
    return unknown;
  }
  text[length] = '\0';
  char* end = nullptr;
  // This call only moves end past the run time: from "500 120 7" the next one reads 120.
  std::strtoll(text, &end, 10);
  const long long waited = std::strtoll(end, &end, 10);
  return waited;
}

std::int64_t cpu_ns() {
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) {
    return unknown;
  }
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
#endif

}  // namespace

thread_account read_thread_account() {
#if defined(_WIN32)
  return {unknown, unknown, unknown};
#else
  rusage usage{};
#if defined(__linux__)
  const int who = RUSAGE_THREAD;
#else
  const int who = RUSAGE_SELF;
#endif
  const std::int64_t switches = getrusage(who, &usage) == 0
                                    ? static_cast<std::int64_t>(usage.ru_nvcsw + usage.ru_nivcsw)
                                    : unknown;
#if defined(__linux__)
  const std::int64_t waited = waited_ns();
  return {switches, waited, cpu_ns()};
#else
  return {switches, unknown, unknown};
#endif
#endif
}

const char* evidence_kinds() {
#if defined(__linux__)
  return "context switches, time waiting for the core, time taken by the host";
#elif defined(_WIN32)
  return "none on Windows";
#else
  return "context switches";
#endif
}

epoch_evidence evidence_between(const thread_account& before, const thread_account& after,
                                std::int64_t span_ns) {
  const auto change = [](std::int64_t first, std::int64_t second) {
    return first == unknown || second == unknown ? 0 : std::max<std::int64_t>(second - first, 0);
  };
  const std::int64_t ran = change(before.cpu_ns, after.cpu_ns);
  // Tested for unknown here because change would give 0, and the whole span would then count as
  // stolen. A span of 5,000,000 ns with 4,800,000 ns run gives 200,000; a run time above the span,
  // as the readings lie outside it, gives 0.
  const std::int64_t stolen = before.cpu_ns == unknown || after.cpu_ns == unknown
                                  ? 0
                                  : std::max<std::int64_t>(span_ns - ran, 0);
  return {change(before.switches, after.switches), change(before.waited_ns, after.waited_ns),
          stolen};
}

std::vector<bool> disturbed_of(const std::vector<epoch_evidence>& evidence) {
  std::vector<bool> found;
  found.reserve(evidence.size());
  for (const epoch_evidence& epoch : evidence) {
    found.push_back(disturbed(epoch));
  }
  return found;
}
