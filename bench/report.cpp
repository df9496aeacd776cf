#include "bench/report.h"

#include <cstdio>
#include <limits>

namespace {

template <class Word>
void print_word_bits(Word x) {
  for (int bit = std::numeric_limits<Word>::digits - 1; bit >= 0; --bit) {
    std::printf("%d", static_cast<int>((x >> bit) & 1U));
  }
}

void print_count_and_time(int count, int elapsed_ms) {
  std::printf(":%2d:%7.4f sec\n", count, static_cast<double>(elapsed_ms) / 1000.0);
  std::fflush(stdout);
}

}  // namespace

void print_bits(std::uint32_t x) { print_word_bits(x); }

void print_bits64(std::uint64_t x) { print_word_bits(x); }

void print_trial_line(const char* label, std::uint32_t x, int count, int elapsed_ms) {
  std::printf("%s:", label);
  print_bits(x);
  print_count_and_time(count, elapsed_ms);
}

void print_trial_line64(const char* label, std::uint64_t x, int count, int elapsed_ms) {
  std::printf("%s:", label);
  print_bits64(x);
  print_count_and_time(count, elapsed_ms);
}
