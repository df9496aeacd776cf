#include "popcount/popcount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct fact64 {
  std::uint64_t x;
  int count;
};

// The values whose counts are hardest to get right: the top bit, the largest
// sum at every level, and bits that only the last level joins.
constexpr fact64 facts64[] = {
    {0x0000000000000000, 0},  {0x0000000000000001, 1},  {0x8000000000000000, 1},
    {0x0000000100000001, 2},  {0x00000000FFFFFFFF, 32}, {0xFFFFFFFF00000000, 32},
    {0x0001000100010001, 4},  {0x0101010101010101, 8},  {0x1111111111111111, 16},
    {0x5555555555555555, 32}, {0xAAAAAAAAAAAAAAAA, 32}, {0xFFFFFFFFFFFFFFFF, 64},
};

TEST(Popcount64, CountsTheKnownValues) {
  for (const auto& [x, count] : facts64) {
    EXPECT_EQ(popcnt64_a(x), count) << std::hex << x;
    EXPECT_EQ(popcnt64_b(x), count) << std::hex << x;
  }
}

// Every 32-bit value, split across the machine's cores. A worker keeps the
// first value on which a routine disagrees with std::popcount.
TEST(Popcount32, AgreesWithStdPopcountOnEveryValue) {
  constexpr std::uint64_t all_values = std::uint64_t{1} << 32;
  const unsigned workers = std::max(1U, std::thread::hardware_concurrency());
  std::vector<std::optional<std::uint32_t>> first_wrong(workers);
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([w, workers, &first_wrong] {
      const std::uint64_t begin = all_values * w / workers;
      const std::uint64_t end = all_values * (w + 1) / workers;
      for (std::uint64_t v = begin; v < end; ++v) {
        const auto x = static_cast<std::uint32_t>(v);
        const int expected = std::popcount(x);
        if (popcnt_a(x) != expected || popcnt_b(x) != expected) {
          first_wrong[w] = x;
          return;
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (const auto& x : first_wrong) {
    EXPECT_FALSE(x.has_value()) << "popcnt_a " << popcnt_a(*x) << ", popcnt_b " << popcnt_b(*x)
                                << " on 0x" << std::hex << *x;
  }
}

bool both_agree_with_std_popcount(std::uint64_t x) {
  return popcnt64_a(x) == std::popcount(x) && popcnt64_b(x) == std::popcount(x);
}

// One message for the first value on which a routine is wrong; the test
// stops there instead of reporting millions of values.
std::string disagreement_on(std::uint64_t x) {
  std::ostringstream message;
  message << "on 0x" << std::hex << x << std::dec << ": popcnt64_a " << popcnt64_a(x)
          << ", popcnt64_b " << popcnt64_b(x) << ", std::popcount " << std::popcount(x);
  return message.str();
}

// Values that fill each level's fields: every value with at most two bits
// set, and every byte and 16-bit pattern in each of its lanes, in all lanes
// at once, and the complements of all of these.
TEST(Popcount64, AgreesWithStdPopcountOnEveryLevelsCarries) {
  std::vector<std::uint64_t> values{0};
  for (int i = 0; i < 64; ++i) {
    for (int j = i; j < 64; ++j) {
      values.push_back((std::uint64_t{1} << i) | (std::uint64_t{1} << j));
    }
  }
  for (std::uint64_t pattern = 0; pattern <= 0xFFFF; ++pattern) {
    values.push_back(pattern * 0x0001000100010001U);
    for (int lane = 0; lane < 64; lane += 16) {
      values.push_back(pattern << lane);
    }
    if (pattern <= 0xFF) {
      values.push_back(pattern * 0x0101010101010101U);
      for (int lane = 0; lane < 64; lane += 8) {
        values.push_back(pattern << lane);
      }
    }
  }
  for (const std::uint64_t value : values) {
    for (const std::uint64_t x : {value, ~value}) {
      ASSERT_TRUE(both_agree_with_std_popcount(x)) << disagreement_on(x);
    }
  }
}

TEST(Popcount64, AgreesWithStdPopcountOnARandomSample) {
  std::mt19937_64 random(20261218);
  for (int i = 0; i < 10'000'000; ++i) {
    const std::uint64_t x = random();
    ASSERT_TRUE(both_agree_with_std_popcount(x)) << disagreement_on(x);
  }
}

}  // namespace
