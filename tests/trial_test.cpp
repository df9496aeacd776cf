#include "bench/report/trial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "bench/harness/timing_loop.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>

#include <csignal>
#endif

namespace {

// The processor time this process has used, in seconds. On Windows clock()
// is wall-clock time, so it is read from the process's times there.
double processor_seconds() {
#if defined(_WIN32)
  FILETIME created;
  FILETIME exited;
  FILETIME kernel;
  FILETIME user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto ticks = [](FILETIME t) {
    return static_cast<double>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) / 1e7;  // 100-nanosecond units
#else
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#endif
}

// While a trial runs, another thread stops it again and again, each time
// for a pause: time that passes on the wall clock but costs no processor
// time, and that the measured time must include.
constexpr auto pause = std::chrono::milliseconds(20);
std::atomic<int> pauses{0};

#if !defined(_WIN32)
extern "C" void pause_here(int /*signal*/) {
  const timespec length{0, std::chrono::nanoseconds(pause).count()};
  nanosleep(&length, nullptr);
  ++pauses;
}
#endif

struct trial_run {
  std::string line;
  double processor_s;  // processor time used around the trial
  double wall_s;       // wall-clock time around the trial
  double paused_s;
};

trial_run run_paused(const std::function<void()>& trial) {
  pauses = 0;
  std::atomic<bool> done{false};
#if defined(_WIN32)
  HANDLE trial_thread = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &trial_thread, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
  std::thread pauser([&] {
    while (!done) {
      std::this_thread::sleep_for(pause);
      SuspendThread(trial_thread);
      std::this_thread::sleep_for(pause);
      ResumeThread(trial_thread);
      ++pauses;
    }
  });
#else
  struct sigaction action = {};
  action.sa_handler = pause_here;
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
  const pthread_t trial_thread = pthread_self();
  std::thread pauser([&] {
    while (!done) {
      std::this_thread::sleep_for(2 * pause);
      pthread_kill(trial_thread, SIGUSR1);
    }
  });
#endif
  testing::internal::CaptureStdout();
  const double processor_start = processor_seconds();
  const auto wall_start = std::chrono::steady_clock::now();
  trial();
  const auto wall_end = std::chrono::steady_clock::now();
  const double processor_end = processor_seconds();
  done = true;
  pauser.join();
#if defined(_WIN32)
  CloseHandle(trial_thread);
#endif
  return {testing::internal::GetCapturedStdout(), processor_end - processor_start,
          std::chrono::duration<double>(wall_end - wall_start).count(),
          pauses * std::chrono::duration<double>(pause).count()};
}

// A trial line up to its seconds, and the seconds.
std::string head_of(const std::string& line) { return line.substr(0, line.rfind(':') + 1); }
double seconds_of(const std::string& line) { return std::stod(line.substr(line.rfind(':') + 1)); }

// The program's own trials, each through its routine's own loop, as main
// runs them. The reported seconds are wall-clock time in milliseconds: they
// hold the processor time of the calls and the pauses, which a
// processor-time clock would miss, and no more than the wall-clock time
// around the trial, which a clock in finer units would exceed. The slack
// covers the pauses that fell outside the measured span (the last, and
// one before the span began), the truncation to whole milliseconds and
// coarse processor-time readings (Wine's are 10 ms).
TEST(TimeTrial, TimesEveryCallOnTheWallClockThroughTheRoutinesOwnLoop) {
  struct known {
    std::function<void()> trial;
    const char* head;
  };
  const known trials[] = {
      {[] { time_trial(popcnt_a, "popcnt_a", 0x80000001); },
       "popcnt_a:10000000000000000000000000000001: 2:"},
      {[] { time_trial64(popcnt64_b, "popcnt64_b", 0x8000000100000001); },
       "popcnt64_b:1000000000000000000000000000000100000000000000000000000000000001: 3:"},
  };
  for (const known& expected : trials) {
    const trial_run run = run_paused(expected.trial);
    EXPECT_EQ(head_of(run.line), expected.head);
    EXPECT_GE(run.paused_s, 0.1) << "too few pauses to tell the clocks apart";
    EXPECT_GE(seconds_of(run.line), run.processor_s + run.paused_s - 3 * 0.020 - 0.020)
        << "the trial's clock missed the pauses, as a processor-time clock does: " << run.line
        << "processor time " << run.processor_s << " s, pauses " << run.paused_s << " s";
    EXPECT_LE(seconds_of(run.line), run.wall_s + 0.002)
        << "the trial reported more than the wall-clock time around it, as a clock in units "
           "finer than milliseconds does: "
        << run.line << "wall-clock time " << run.wall_s << " s";
  }
}

// A stand-in routine that counts its calls and notes any call that was not
// given the trial's value.
int calls = 0;
int calls_with_other_values = 0;
std::uint64_t trial_value = 0;

template <class Word>
int counting_routine(Word x) {
  ++calls;
  if (x != static_cast<Word>(trial_value)) {
    ++calls_with_other_values;
  }
  return calls;
}

// The loop every routine's own timing loop is made of, here made for the
// stand-in: every call made, each with the value. A trial makes
// 256,000,000 calls, as the report's readers take its seconds to hold.
TEST(DirectTimingLoop, MakesEveryCallWithTheValue) {
  calls = 0;
  calls_with_other_values = 0;
  trial_value = 0x8000000100000001;
  direct_calls<std::uint64_t, counting_routine<std::uint64_t>>(trial_value, passes);
  EXPECT_EQ(calls, 256'000'000);
  EXPECT_EQ(calls_with_other_values, 0);
}

// Only the table's routines have loops of their own: a trial of any other
// routine is refused, not timed some other way.
TEST(TimeTrialDeathTest, RefusesARoutineOutsideTheTable) {
  EXPECT_DEATH(time_trial(counting_routine<std::uint32_t>, "counter", 1),
               "counter is none of the trial table's routines");
}

}  // namespace
