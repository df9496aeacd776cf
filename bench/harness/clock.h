#pragma once

#include <chrono>

// The clock of the trials: wall-clock time, read in whole milliseconds.
//
// A trial reports how long its calls took, so the clock must measure
// elapsed time, not processor time: on Linux clock() counts processor time
// and would hide every moment the process waits for a core. The clock is
// steady, so a change of the system time cannot move a reading.
using wall_clock = std::chrono::steady_clock;

// A reading as whole milliseconds since the program started: counted from
// start-up, a run of any length stays far within an int.
int clock_ms(wall_clock::time_point reading);
