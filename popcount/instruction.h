#pragma once

#include <cstdint>

// The processor's own population count, for popcount_epochs to set the
// counting routines against: each returns the number of set bits of x with
// one instruction, x86-64's popcnt or AArch64's vector cnt (its byte
// counts then summed), keeps no state and touches no memory. Built with
// the counting routines' options, which keep the compiler from using those
// instructions anywhere, so the instruction is written out in asm. Where
// the target has none (instruction_built false) the routines count nothing
// and must not be timed; on x86-64 a processor may lack popcnt, and where
// instruction_present says so they must not be called at all.
[[gnu::noinline]] int popcnt_c(std::uint32_t x);
[[gnu::noinline]] int popcnt64_c(std::uint64_t x);

constexpr bool instruction_built =
#if (defined(__x86_64__) || defined(__aarch64__)) && defined(__GNUC__)
    true;
#else
    false;
#endif

// Whether this processor has the instruction: asked once, outside any
// timing.
bool instruction_present();

// Their code, for their own file and for popcount_epochs' copies of them,
// which must be the same instructions, not a jump to these.
template <class Word>
inline int count_by_instruction(Word x) {
  Word count = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  asm("popcnt %1, %0" : "=r"(count) : "r"(x) : "cc");
#elif defined(__aarch64__) && defined(__GNUC__)
  // The routines are built for general registers only, so the vector unit
  // is named to the assembler here.
  asm(".arch_extension fp\n\t.arch_extension simd\n\t"
      "fmov d0, %x1\n\tcnt v0.8b, v0.8b\n\taddv b0, v0.8b\n\tfmov %x0, d0"
      : "=r"(count)
      : "r"(static_cast<std::uint64_t>(x))
      : "v0");
#else
  static_cast<void>(x);
#endif
  return static_cast<int>(count);
}
