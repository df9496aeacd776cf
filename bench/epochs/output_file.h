#pragma once

#include <cstdio>
#include <functional>
#include <string>

// Writes an output file with write(file), as users of a command line expect:
// "-" is standard output; a new or regular file is written whole or not at
// all, through a file of its own beside it that takes the name only once it
// is whole; a symbolic link has its target written so and stays a link;
// anything else that exists (a device, a FIFO) is written straight through.
// Returns an empty text on success, else what went wrong, naming the path.
std::string write_output(const std::string& path, const std::function<void(std::FILE*)>& write);
