#pragma once

#include "bench/epochs/command_line/options.h"

// A run of popcount_epochs as chosen, of this program alone or, with
// --versus, of another build against it (versus_results.h): its outputs
// opened, so that one that cannot be written is refused before any timing;
// the epochs sized and timed, within the time asked; then the figures
// written. Says on standard error what went wrong, if anything; returns
// the exit status (1 for a failure or a stop, 2 for a plan the options
// cannot make, as --versus where worker processes cannot be started, on
// Windows).
int run_epochs(const options& chosen, const char* executable);
