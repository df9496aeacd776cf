#include "bench/trial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace {

// A stand-in routine that counts its calls, notes any call that was not
// given the trial's value, and returns the number of its call, so that a
// trial line shows which call gave the count. Its first and 256,000,000th
// calls each take a pause that the measured time must include.
constexpr int measured_calls = 256'000'000;
constexpr auto pause = std::chrono::milliseconds(30);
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

template <class Word>
std::string run_trial(void (*trial)(int (*)(Word), const char*, Word), Word x) {
  calls = 0;
  calls_with_other_values = 0;
  trial_value = x;
  testing::internal::CaptureStdout();
  trial(counting_routine<Word>, "counter", x);
  return testing::internal::GetCapturedStdout();
}

// A trial line up to its seconds, and the seconds.
std::string head_of(const std::string& line) { return line.substr(0, line.rfind(':') + 1); }
double seconds_of(const std::string& line) { return std::stod(line.substr(line.rfind(':') + 1)); }

TEST(TimeTrial, TimesEveryCallAndCountsWithOneMore) {
  const std::string line = run_trial(time_trial, std::uint32_t{0x80000001});
  EXPECT_EQ(calls, 256'000'001);
  EXPECT_EQ(calls_with_other_values, 0);
  EXPECT_EQ(head_of(line), "counter:10000000000000000000000000000001:256000001:");
  EXPECT_GE(seconds_of(line), 0.060) << line;
}

TEST(TimeTrial64, TimesEveryCallAndCountsWithOneMore) {
  const std::string line = run_trial(time_trial64, std::uint64_t{0x8000000100000001});
  EXPECT_EQ(calls, 256'000'001);
  EXPECT_EQ(calls_with_other_values, 0);
  EXPECT_EQ(head_of(line),
            "counter:1000000000000000000000000000000100000000000000000000000000000001:256000001:");
  EXPECT_GE(seconds_of(line), 0.060) << line;
}

}  // namespace
