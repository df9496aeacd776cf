#include "bench/probe/copy_code.h"
#include "popcount/algorithms.h"
#include "popcount/popcount.h"

template std::array<probe_loops<std::uint32_t>, 3>
moved_copies<std::uint32_t, popcnt_a, count_by_clearing_lowest_bit<std::uint32_t>>();
template std::array<probe_loops<std::uint32_t>, 3>
moved_copies<std::uint32_t, popcnt_b, count_by_tree32>();
template std::array<probe_loops<std::uint64_t>, 3>
moved_copies<std::uint64_t, popcnt64_a, count_by_clearing_lowest_bit<std::uint64_t>>();
template std::array<probe_loops<std::uint64_t>, 3>
moved_copies<std::uint64_t, popcnt64_b, count_by_tree64>();
