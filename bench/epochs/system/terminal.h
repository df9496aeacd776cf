#pragma once

#include <cstddef>
#include <cstdio>

// Whether stream is a terminal, on POSIX systems and on Windows alike.
bool is_terminal(std::FILE* stream);

// The width of the terminal stream is, in columns: COLUMNS where it is set
// to a whole number (as the shell keeps it, and as a user sets it for a
// pipe), else the terminal's own; 0 where stream is no terminal and
// COLUMNS says none.
std::size_t text_columns(std::FILE* stream);
