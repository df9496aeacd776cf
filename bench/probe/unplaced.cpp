#include "bench/probe/copy_code.h"

const per_routine<shifted_copies, counting_routines> unplaced_copies =
    shifted_copies_of_routines<false>();
