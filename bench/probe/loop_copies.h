#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "bench/timing_loop.h"

// Copies of the trials' timing loop for the placement probe. Each copy
// starts on a 64-byte boundary and then runs a number of one-byte nops
// (once per call of the copy, outside the measured span), which moves the
// rest of its code that many bytes on: the copies differ only in where the
// loop lands, unless the build places the loop itself.
constexpr std::array<unsigned, 8> copy_shifts = {0, 8, 16, 24, 32, 40, 48, 56};

template <class Word>
using loop_copy = int (*)(int (*)(Word), Word);

template <class Word>
using loop_copies = std::array<loop_copy<Word>, copy_shifts.size()>;

// Placed only names the set a copy belongs to, so that the placed and the
// unplaced copies, built from this same code, are functions of their own.
template <bool Placed, class Word, unsigned Shift>
[[gnu::noinline, gnu::aligned(64)]] int shifted_copy(int (*fn)(Word), Word x) {
  asm volatile(".skip %c0, 0x90" : : "i"(Shift));
  return timed_calls_ms(fn, x);
}

template <bool Placed, class Word, std::size_t... Copy>
loop_copies<Word> copies_of(std::index_sequence<Copy...> /*copies*/) {
  return {shifted_copy<Placed, Word, copy_shifts[Copy]>...};
}

// The copies built under the timing loop's placement rules (Placed, in
// placed.cpp) and without them (unplaced.cpp).
template <bool Placed, class Word>
loop_copies<Word> copies() {
  return copies_of<Placed, Word>(std::make_index_sequence<copy_shifts.size()>());
}

extern template loop_copies<std::uint32_t> copies<true, std::uint32_t>();
extern template loop_copies<std::uint64_t> copies<true, std::uint64_t>();
extern template loop_copies<std::uint32_t> copies<false, std::uint32_t>();
extern template loop_copies<std::uint64_t> copies<false, std::uint64_t>();
