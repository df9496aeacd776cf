#include "popcount/call_alone.h"

#if defined(__GNUC__) && !defined(__clang__)
// As the counting routines: GCC may not clone them, split them or change how
// they take their argument, or the floor would be another function's.
[[gnu::noipa]] int call_alone(std::uint32_t x);
[[gnu::noipa]] int call_alone64(std::uint64_t x);
#endif

int call_alone(std::uint32_t x) { return argument_as_count(x); }

int call_alone64(std::uint64_t x) { return argument_as_count(x); }
