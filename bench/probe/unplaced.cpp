/*
 * Builds the report routines' shifted loop copies with the flag false.
 */
#include "bench/probe/copy_code.h"

const per_routine<shifted_copies, report_routines> unplaced_copies =
    shifted_copies_of_routines<false>();
