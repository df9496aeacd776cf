#pragma once

// Wall-clock time in whole milliseconds since the program started.
//
// A trial reports how long its calls took, so the clock must measure
// elapsed time, not processor time: on Linux clock() counts processor time
// and would hide every moment the process waits for a core. The clock is
// steady, so a change of the system time cannot move a reading, and counts
// from start-up, so a run of any length stays far within an int.
int clock_ms();
