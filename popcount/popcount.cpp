#include "popcount/popcount.h"

#include "popcount/algorithms.h"

#if defined(__GNUC__) && !defined(__clang__)
// GCC may also split a routine in two (an early return for 0 inlined into a
// wrapper that calls the rest), clone it or change how it takes its
// argument, wherever it sees the routine's code. The benchmark would then
// time another function than the one its report names, so GCC does no
// interprocedural optimisation on them at all.
[[gnu::noipa]] int popcnt_a(std::uint32_t x);
[[gnu::noipa]] int popcnt64_a(std::uint64_t x);
[[gnu::noipa]] int popcnt_b(std::uint32_t x);
[[gnu::noipa]] int popcnt64_b(std::uint64_t x);
#endif

int popcnt_a(std::uint32_t x) { return count_by_clearing_lowest_bit(x); }

int popcnt64_a(std::uint64_t x) { return count_by_clearing_lowest_bit(x); }

int popcnt_b(std::uint32_t x) { return count_by_tree(x); }

int popcnt64_b(std::uint64_t x) { return count_by_tree(x); }
