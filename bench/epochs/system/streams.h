#pragma once

// A standard stream that is closed (>&-) is opened on the null device, so
// that no file the program opens later takes its number and is written by
// what writes there (the progress, the warnings): standard input then
// gives nothing, standard output refuses every write as a closed one
// would (it is open for reading only), and what goes to standard error is
// lost. POSIX systems only; elsewhere it does nothing.
void guard_standard_streams();
