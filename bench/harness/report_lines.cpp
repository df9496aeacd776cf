#include "bench/harness/report_lines.h"

// The Japanese words are written as escapes, so that neither the source nor
// the execution character set can change their bytes.
void write_title(std::FILE* out) {
  constexpr unsigned pointer_bits = sizeof(void*) * 8;
  std::fprintf(out, "%u bit\x8A\xC2\x8B\xAB\n", pointer_bits);  // 環境, environment
  std::fflush(out);
}

void write_header(std::FILE* out, int width) {
  if (width == 32) {
    std::fprintf(out, "\n32bit\x89\x89\x8E\x5A\n");  // 演算, arithmetic
  } else if (width == 64) {
    // ここから, from here: split so that "64" does not join the last hex escape.
    std::fprintf(out,
                 "\n\x82\xB1\x82\xB1\x82\xA9\x82\xE7"
                 "64bit\n");
  }
  std::fflush(out);
}

void write_closing_line(std::FILE* out, int a) {
  std::fprintf(out, "a=%d\n", a);
  std::fflush(out);
}
