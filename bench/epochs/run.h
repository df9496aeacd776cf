#pragma once

#include "bench/epochs/options.h"

// A run of popcount_epochs as chosen: its outputs opened, so that one that
// cannot be written is refused before any timing; the epochs sized and
// timed, within the time asked; then the figures written. Says on standard
// error what went wrong, if anything; returns the exit status (1 for a
// failure or a stop, 2 for a plan the options cannot make).
int run_epochs(const options& chosen, const char* executable);
