#include "popcount/instruction.h"

#if defined(__GNUC__) && !defined(__clang__)
// As the counting routines: GCC may not clone them, split them or change how
// they take their argument.
[[gnu::noipa]] int popcnt_c(std::uint32_t x);
[[gnu::noipa]] int popcnt64_c(std::uint64_t x);
#endif

int popcnt_c(std::uint32_t x) { return count_by_instruction(x); }

int popcnt64_c(std::uint64_t x) { return count_by_instruction(x); }

bool instruction_present() {
#if defined(__x86_64__) && defined(__GNUC__)
  // int under GCC, bool under Clang.
  return static_cast<bool>(__builtin_cpu_supports("popcnt"));
#else
  return instruction_built;
#endif
}
