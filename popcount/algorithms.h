#pragma once

#include <cstdint>

// The two algorithms behind the counting routines, for the routines' own
// file and for the placement probe's copies of the routines; both are built
// with the routines' options (cmake/no_popcnt.cmake, cmake/placement.cmake),
// so that every copy is the same machine code.
//
// GCC and Clang know the bit-clearing loop as a population count and
// replace it by whatever the target counts bits with fastest: x86's popcnt,
// AArch64's vector cnt, or, with neither at hand, a constant-time bit trick
// with a multiply. The benchmark would then time that instead of the
// algorithm, so the loop hides x - 1 from the optimiser (see below), and
// the routines are built without the instructions such a count would use.

// An empty asm statement that claims to change the value in its register:
// it costs no instruction, but the optimiser cannot see x & (x - 1) in it,
// the pattern by which it knows the loop.
template <class Word>
inline Word unknown_to_the_optimiser(Word value) {
#if defined(__GNUC__)
  asm("" : "+r"(value));
#endif
  return value;
}

template <class Word>
inline int count_by_clearing_lowest_bit(Word x) {
  int count = 0;
  while (x != 0) {
    ++count;
    x &= unknown_to_the_optimiser<Word>(x - 1);
  }
  return count;
}

inline int count_by_tree(std::uint32_t x) {
  x = (x & 0x55555555U) + ((x >> 1) & 0x55555555U);
  x = (x & 0x33333333U) + ((x >> 2) & 0x33333333U);
  x = (x & 0x0F0F0F0FU) + ((x >> 4) & 0x0F0F0F0FU);
  x = (x & 0x00FF00FFU) + ((x >> 8) & 0x00FF00FFU);
  return static_cast<int>((x & 0x0000FFFFU) + (x >> 16));
}

inline int count_by_tree(std::uint64_t x) {
  x = (x & 0x5555555555555555U) + ((x >> 1) & 0x5555555555555555U);
  x = (x & 0x3333333333333333U) + ((x >> 2) & 0x3333333333333333U);
  x = (x & 0x0F0F0F0F0F0F0F0FU) + ((x >> 4) & 0x0F0F0F0F0F0F0F0FU);
  x = (x & 0x00FF00FF00FF00FFU) + ((x >> 8) & 0x00FF00FF00FF00FFU);
  x = (x & 0x0000FFFF0000FFFFU) + ((x >> 16) & 0x0000FFFF0000FFFFU);
  return static_cast<int>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(x >> 32));
}
