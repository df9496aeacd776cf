#pragma once

#include "bench/epochs/options.h"

// A run of popcount_epochs as chosen: its outputs opened, so that one that
// cannot be written is refused before any timing; the epochs sized and
// timed, within the time asked; then the figures written. Says on standard
// error what went wrong, if anything; returns the exit status (1 for a
// failure or a stop, 2 for a plan the options cannot make).
int run_epochs(const options& chosen, const char* executable);

// A run of popcount_epochs --versus (versus.h): this program against the
// other build chosen, the two sides timed in pairs of worker processes on
// this program's core, the figures written as run_epochs writes its own.
// Refused with status 2 where worker processes cannot be started
// (Windows).
int run_versus(const options& chosen, const char* executable);
