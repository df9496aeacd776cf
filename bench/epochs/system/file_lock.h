#pragma once

#include <string>

// An exclusive lock that processes take in turn, on a file of its own
// beside what it guards: lock_file opens path (making it, for this user
// alone, where it is missing; never through a link) and waits for its
// lock; the descriptor, or -1 with errno set (EINTR where a stop was
// asked while it waited, stop.h). The lock holds until unlock_file, or
// the process's end.
int lock_file(const std::string& path);
void unlock_file(int descriptor);
