#include "popcount/popcount.h"

// This file is compiled without the POPCNT instruction (see
// cmake/no_popcnt.cmake): given it, GCC and Clang turn the bit-clearing
// loop into a single popcnt, and the benchmark would time the hardware
// instead of the algorithm.

namespace {

template <class Word>
int count_by_clearing_lowest_bit(Word x) {
  int count = 0;
  while (x != 0) {
    ++count;
    x &= x - 1;
  }
  return count;
}

}  // namespace

int popcnt_a(std::uint32_t x) { return count_by_clearing_lowest_bit(x); }

int popcnt64_a(std::uint64_t x) { return count_by_clearing_lowest_bit(x); }

int popcnt_b(std::uint32_t x) {
  x = (x & 0x55555555U) + ((x >> 1) & 0x55555555U);
  x = (x & 0x33333333U) + ((x >> 2) & 0x33333333U);
  x = (x & 0x0F0F0F0FU) + ((x >> 4) & 0x0F0F0F0FU);
  x = (x & 0x00FF00FFU) + ((x >> 8) & 0x00FF00FFU);
  return static_cast<int>((x & 0x0000FFFFU) + (x >> 16));
}

int popcnt64_b(std::uint64_t x) {
  x = (x & 0x5555555555555555U) + ((x >> 1) & 0x5555555555555555U);
  x = (x & 0x3333333333333333U) + ((x >> 2) & 0x3333333333333333U);
  x = (x & 0x0F0F0F0F0F0F0F0FU) + ((x >> 4) & 0x0F0F0F0F0F0F0F0FU);
  x = (x & 0x00FF00FF00FF00FFU) + ((x >> 8) & 0x00FF00FF00FF00FFU);
  x = (x & 0x0000FFFF0000FFFFU) + ((x >> 16) & 0x0000FFFF0000FFFFU);
  return static_cast<int>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(x >> 32));
}
