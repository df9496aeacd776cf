/*
 * Captures what the report's printing functions write to standard output and compares it character
 * for character, since the exact columns matter. Bit strings are tested alone first, then whole
 * trial lines made of a label, the bits, the count and the seconds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "bench/harness/report_lines.h"
#include "bench/report/trial.h"

namespace {

// Whatever write prints is returned as a string instead of reaching the terminal. Captures cannot
// be nested, so write must not start one itself.
std::string printed(const std::function<void()>& write) {
  testing::internal::CaptureStdout();
  write();
  return testing::internal::GetCapturedStdout();
}

TEST(PrintBits, WritesEveryBitMostSignificantFirst) {
  EXPECT_EQ(printed([] { print_bits(0x00000000); }), "00000000000000000000000000000000");
  EXPECT_EQ(printed([] { print_bits(0x80000000); }), "10000000000000000000000000000000");
  // Bits 4 and 0 are set, so a reversed order would show; a value with symmetric bits would hide
  // it.
  EXPECT_EQ(printed([] { print_bits(0x00000011); }), "00000000000000000000000000010001");
  EXPECT_EQ(printed([] { print_bits(0xFFFFFFFF); }), "11111111111111111111111111111111");
  EXPECT_EQ(printed([] { print_bits64(0x0000000000000001); }),
            "0000000000000000000000000000000000000000000000000000000000000001");
  // One bit in each half, which shows that neither half is lost or printed twice.
  EXPECT_EQ(printed([] { print_bits64(0x0000000100000001); }),
            "0000000000000000000000000000000100000000000000000000000000000001");
  EXPECT_EQ(printed([] { print_bits64(0x8000000000000000); }),
            "1000000000000000000000000000000000000000000000000000000000000000");
  EXPECT_EQ(printed([] { print_bits64(0xF0000000000000FF); }),
            "1111000000000000000000000000000000000000000000000000000011111111");
}

struct line32 {
  std::uint32_t x;
  int count;
  double seconds;
  const char* line;
};

TEST(WriteTrialLine, AlignsCountAndSeconds) {
  // The count is padded to two characters and the seconds to seven with four decimals: 0.859 gains
  // a leading space, 12.345 fills the field exactly, and 123.456 widens it instead of being cut.
  constexpr line32 lines[] = {
      {0x00000011, 2, 0.859, "popcnt_b:00000000000000000000000000010001: 2: 0.8590 sec\n"},
      {0x00000000, 0, 0, "popcnt_b:00000000000000000000000000000000: 0: 0.0000 sec\n"},
      {0x55555555, 16, 9.999, "popcnt_b:01010101010101010101010101010101:16: 9.9990 sec\n"},
      {0xFFFFFFFF, 32, 12.345, "popcnt_b:11111111111111111111111111111111:32:12.3450 sec\n"},
      {0xFFFFFFFF, 32, 123.456, "popcnt_b:11111111111111111111111111111111:32:123.4560 sec\n"},
      // popcount_epochs' seconds are derived, not read off a clock in
      // milliseconds: their last decimal need not be 0.
      {0x00000011, 2, 0.85912, "popcnt_b:00000000000000000000000000010001: 2: 0.8591 sec\n"},
  };
  for (const auto& fact : lines) {
    EXPECT_EQ(
        printed([&] { write_trial_line(stdout, "popcnt_b", fact.x, fact.count, fact.seconds); }),
        fact.line);
  }
}

// The values are given as std::uint64_t explicitly, so that all 64 digits are written, leading
// zeros included.
TEST(WriteTrialLine, WritesBothHalvesOfA64BitValue) {
  EXPECT_EQ(printed([] {
              write_trial_line(stdout, "popcnt64_a", std::uint64_t{0x0000000100000001}, 2, 0.565);
            }),
            "popcnt64_a:0000000000000000000000000000000100000000000000000000000000000001: 2: "
            "0.5650 sec\n");
  EXPECT_EQ(printed([] {
              write_trial_line(stdout, "popcnt64_b", std::uint64_t{0xFFFFFFFFFFFFFFFF}, 64, 10.0);
            }),
            "popcnt64_b:1111111111111111111111111111111111111111111111111111111111111111:64:"
            "10.0000 sec\n");
}

}  // namespace
