#pragma once

// Ctrl-C, SIGTERM and SIGHUP ask popcount_epochs to stop. Once caught, a
// call blocked on them (opening a FIFO no one reads, writing into a full
// pipe) returns at once instead of carrying on, so the program sees the
// request within an epoch wherever it waits.
void catch_stop_signals();

// Whether one of those signals has come since catch_stop_signals.
bool stop_asked();
