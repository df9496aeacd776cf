#include "bench/probe/copy_code.h"
#include "popcount/popcount.h"

template probe_loops<std::uint32_t> shifted_copies<false, std::uint32_t, popcnt_a>();
template probe_loops<std::uint32_t> shifted_copies<false, std::uint32_t, popcnt_b>();
template probe_loops<std::uint64_t> shifted_copies<false, std::uint64_t, popcnt64_a>();
template probe_loops<std::uint64_t> shifted_copies<false, std::uint64_t, popcnt64_b>();
