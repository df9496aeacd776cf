#include "bench/probe/copy_code.h"

const routine_sets<std::uint32_t> unplaced_copies32 =
    shifted_copies_of_list<false, std::uint32_t>(routines32{});
const routine_sets<std::uint64_t> unplaced_copies64 =
    shifted_copies_of_list<false, std::uint64_t>(routines64{});
