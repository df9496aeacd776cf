#include "bench/probe/copy_code.h"

const std::array<std::array<probe_loops<std::uint32_t>, 3>, routines_per_width> moved_copies32 =
    moved_copies_of_list<std::uint32_t>(routines32{});
const std::array<std::array<probe_loops<std::uint64_t>, 3>, routines_per_width> moved_copies64 =
    moved_copies_of_list<std::uint64_t>(routines64{});
