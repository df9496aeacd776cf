/*
 * Builds the shifted loop copies with the flag true, one table per word width.
 */
#include "bench/probe/copy_code.h"

const routine_sets<std::uint32_t> placed_copies32 =
    shifted_copies_of_list<true, std::uint32_t>(routines32{});
const routine_sets<std::uint64_t> placed_copies64 =
    shifted_copies_of_list<true, std::uint64_t>(routines64{});
