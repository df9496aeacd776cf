#include "bench/probe/loop_copies.h"

template loop_copies<std::uint32_t> copies<true, std::uint32_t>();
template loop_copies<std::uint64_t> copies<true, std::uint64_t>();
