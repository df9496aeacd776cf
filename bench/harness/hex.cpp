/*
 * Formats through snprintf into a fixed buffer sized for 64-bit values.
 */
#include "bench/harness/hex.h"

#include <cinttypes>
#include <cstdio>

std::string hex_of(std::uint64_t value, int width) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%0*" PRIx64, width / 4, value);
  return text;
}
