#pragma once

#include <cstdio>

// Whether stream is a terminal, on POSIX systems and on Windows alike.
bool is_terminal(std::FILE* stream);
