#pragma once

#include <cstdint>

// Population counts of one word, two algorithms per width. Each routine
// returns the number of set bits of x, keeps no state and touches no memory
// but its argument. The benchmark times them against each other, so each is
// a routine of its own, callable through the pointer types below, and is
// never inlined: each call the benchmark makes is a call of the routine.

using popcnt_fn = int (*)(std::uint32_t);
using popcnt64_fn = int (*)(std::uint64_t);

// Clears the lowest set bit until x is zero: one loop pass per set bit.
[[gnu::noinline]] int popcnt_a(std::uint32_t x);
[[gnu::noinline]] int popcnt64_a(std::uint64_t x);

// Adds the bits in a tree of pairwise sums inside the word, with neither
// branch, loop, multiplication nor table: the same work for every value.
[[gnu::noinline]] int popcnt_b(std::uint32_t x);
[[gnu::noinline]] int popcnt64_b(std::uint64_t x);
