#pragma once

#include <cstdint>

// Routines that count nothing: each returns its argument (the low 32 bits
// of a 64-bit one), keeps no state and touches no memory. Timed the way the
// counting routines are, they show what the call itself costs, the floor
// under every counting routine's figure. They are built as the counting
// routines are, with their options, and are never inlined.
[[gnu::noinline]] int call_alone(std::uint32_t x);
[[gnu::noinline]] int call_alone64(std::uint64_t x);

// Their code, for their own file and for popcount_epochs' copies of them,
// which must be the same instructions, not a jump to these.
inline int argument_as_count(std::uint32_t x) { return static_cast<int>(x); }
inline int argument_as_count(std::uint64_t x) {
  return static_cast<int>(static_cast<std::uint32_t>(x));
}
