#include "bench/trial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>

#include "bench/timing_loop.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// A stand-in routine that counts its calls, notes any call that was not
// given the trial's value, and returns the number of its call, so that a
// trial line shows which call gave the count. Its first and 256,000,000th
// calls each sleep: time that passes on the wall clock but costs no
// processor time, and that the measured time must include.
constexpr int measured_calls = 256'000'000;
constexpr auto pause = std::chrono::milliseconds(50);
int calls = 0;
int calls_with_other_values = 0;
std::uint64_t trial_value = 0;

template <class Word>
int counting_routine(Word x) {
  ++calls;
  if (x != static_cast<Word>(trial_value)) {
    ++calls_with_other_values;
  }
  if (calls == 1 || calls == measured_calls) {
    std::this_thread::sleep_for(pause);
  }
  return calls;
}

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

struct trial_run {
  std::string line;
  double processor_s;  // processor time used around the trial
  double wall_s;       // wall-clock time around the trial
};

template <class Word>
trial_run run_trial(void (*trial)(int (*)(Word), const char*, Word), Word x) {
  calls = 0;
  calls_with_other_values = 0;
  trial_value = x;
  testing::internal::CaptureStdout();
  const double processor_start = processor_seconds();
  const auto wall_start = std::chrono::steady_clock::now();
  trial(counting_routine<Word>, "counter", x);
  const auto wall_end = std::chrono::steady_clock::now();
  const double processor_end = processor_seconds();
  return {testing::internal::GetCapturedStdout(), processor_end - processor_start,
          std::chrono::duration<double>(wall_end - wall_start).count()};
}

// A trial line up to its seconds, and the seconds.
std::string head_of(const std::string& line) { return line.substr(0, line.rfind(':') + 1); }
double seconds_of(const std::string& line) { return std::stod(line.substr(line.rfind(':') + 1)); }

// The reported seconds are wall-clock time in milliseconds: they hold the
// processor time of the calls and both pauses, which a processor-time clock
// would miss, and no more than the wall-clock time around the trial, which a
// clock in finer units would exceed. The slack covers the truncation to
// whole milliseconds and coarse processor-time readings (Wine's are 10 ms).
void expect_wall_clock_seconds(const trial_run& run) {
  const double pauses_s = 2 * std::chrono::duration<double>(pause).count();
  EXPECT_GE(seconds_of(run.line), run.processor_s + pauses_s - 0.020)
      << "the trial's clock missed the pauses, as a processor-time clock does: " << run.line
      << "processor time " << run.processor_s << " s, pauses " << pauses_s << " s";
  EXPECT_LE(seconds_of(run.line), run.wall_s + 0.002)
      << "the trial reported more than the wall-clock time around it, as a clock in units finer "
         "than milliseconds does: "
      << run.line << "wall-clock time " << run.wall_s << " s";
}

TEST(TimeTrial, TimesEveryCallOnTheWallClockAndCountsWithOneMore) {
  const trial_run run = run_trial(time_trial, std::uint32_t{0x80000001});
  EXPECT_EQ(calls, 256'000'001);
  EXPECT_EQ(calls_with_other_values, 0);
  EXPECT_EQ(head_of(run.line), "counter:10000000000000000000000000000001:256000001:");
  expect_wall_clock_seconds(run);
}

TEST(TimeTrial64, TimesEveryCallOnTheWallClockAndCountsWithOneMore) {
  const trial_run run = run_trial(time_trial64, std::uint64_t{0x8000000100000001});
  EXPECT_EQ(calls, 256'000'001);
  EXPECT_EQ(calls_with_other_values, 0);
  EXPECT_EQ(head_of(run.line),
            "counter:1000000000000000000000000000000100000000000000000000000000000001:256000001:");
  expect_wall_clock_seconds(run);
}

// The loop that times one of the program's routines by calling it directly,
// here made for the stand-in: every call made, each with the value.
TEST(DirectTimingLoop, MakesEveryCallWithTheValue) {
  calls = 0;
  calls_with_other_values = 0;
  trial_value = 0x8000000100000001;
  direct_calls<std::uint64_t, counting_routine<std::uint64_t>>(trial_value, passes);
  EXPECT_EQ(calls, measured_calls);
  EXPECT_EQ(calls_with_other_values, 0);
}

}  // namespace
