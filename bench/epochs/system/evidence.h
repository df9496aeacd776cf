#pragma once

#include <cstdint>
#include <vector>

// What the system says about the measuring thread, read on either side of
// an epoch, outside its timed span: whether something else had the core
// meanwhile. An epoch so disturbed is slow because of that, not because of
// its calls, and is known to be so by evidence rather than by its time.
//
// Linux gives all three accounts below; other POSIX systems (macOS) give
// the context switches, the whole process's, which for this one-threaded
// program are the thread's; Windows gives none of them, and there every
// epoch counts as undisturbed (docs/platforms.md).
struct thread_account {
  std::int64_t switches;   // context switches so far, voluntary and involuntary
  std::int64_t waited_ns;  // time spent runnable but waiting for the core
  std::int64_t cpu_ns;     // time the thread has run, as its scheduler counts it
};

// How one epoch was disturbed: from the accounts before and after it, and
// its own span on the wall clock. stolen_ns is the part of the span in
// which the thread did not run although it was never switched out (a
// virtual machine's processor taken by its host): the thread's run time,
// which on such systems leaves that out, fell short of the wall clock.
struct epoch_evidence {
  std::int64_t switches;
  std::int64_t waited_ns;
  std::int64_t stolen_ns;
};

inline bool disturbed(const epoch_evidence& evidence) {
  return evidence.switches > 0 || evidence.waited_ns > 0 || evidence.stolen_ns > 0;
}

// Which of a slot's epochs were disturbed, round by round.
std::vector<bool> disturbed_of(const std::vector<epoch_evidence>& evidence);

// Reads the thread's accounts; a few system calls, no allocation. The
// first call opens what it reads from, and keeps it open.
thread_account read_thread_account();

// Which accounts this system gives, in words for the output.
const char* evidence_kinds();

epoch_evidence evidence_between(const thread_account& before, const thread_account& after,
                                std::int64_t span_ns);
