/*
 * Formats the report's text. Trial lines of both widths, whether timed in milliseconds or given in
 * seconds, go through one template that writes a line in pieces and flushes it once at its end.
 * The title, header and closing writers flush as well, while the bare bit writers neither flush
 * nor end the line.
 */
#include "bench/report.h"

#include <limits>

namespace {

template <class Word>
void print_word_bits(std::FILE* out, Word x) {
  // The index is signed so that the loop can end by passing below 0; for 32 bits it runs from 31
  // down to 0.
  for (int bit = std::numeric_limits<Word>::digits - 1; bit >= 0; --bit) {
    std::fprintf(out, "%d", static_cast<int>((x >> bit) & 1U));
  }
}

template <class Word>
void print_line(std::FILE* out, const char* label, Word x, int count, double seconds) {
  std::fprintf(out, "%s:", label);
  print_word_bits(out, x);
  // A count of 8 and 0.75 seconds end the line as ": 8: 0.7500 sec"; wider numbers push the
  // columns out rather than being cut.
  std::fprintf(out, ":%2d:%7.4f sec\n", count, seconds);
  std::fflush(out);
}

// Dividing by a double keeps the fraction, so 1234 ms becomes 1.234 and prints as 1.2340.
double seconds_of(int elapsed_ms) { return static_cast<double>(elapsed_ms) / 1000.0; }

}  // namespace

void print_bits(std::uint32_t x) { print_word_bits(stdout, x); }

void print_bits64(std::uint64_t x) { print_word_bits(stdout, x); }

void print_trial_line(const char* label, std::uint32_t x, int count, int elapsed_ms) {
  print_line(stdout, label, x, count, seconds_of(elapsed_ms));
}

void print_trial_line64(const char* label, std::uint64_t x, int count, int elapsed_ms) {
  print_line(stdout, label, x, count, seconds_of(elapsed_ms));
}

// The Japanese words are written as escapes, so that neither the source nor
// the execution character set can change their bytes.
void print_title(std::FILE* out) {
  constexpr unsigned pointer_bits = sizeof(void*) * 8;
  std::fprintf(out, "%u bit\x8A\xC2\x8B\xAB\n", pointer_bits);  // 環境, environment
  std::fflush(out);
}

void print_header32(std::FILE* out) {
  std::fprintf(out, "\n32bit\x89\x89\x8E\x5A\n");  // 演算, arithmetic
  std::fflush(out);
}

void print_header64(std::FILE* out) {
  // ここから, from here: split so that "64" does not join the last hex escape.
  std::fprintf(out,
               "\n\x82\xB1\x82\xB1\x82\xA9\x82\xE7"
               "64bit\n");
  std::fflush(out);
}

void print_closing_line(int a, std::FILE* out) {
  std::fprintf(out, "a=%d\n", a);
  std::fflush(out);
}

void print_derived_trial_line(std::FILE* out, const char* label, std::uint32_t x, int count,
                              double seconds) {
  print_line(out, label, x, count, seconds);
}

void print_derived_trial_line64(std::FILE* out, const char* label, std::uint64_t x, int count,
                                double seconds) {
  print_line(out, label, x, count, seconds);
}
