#pragma once

#include <string>

// The machine a run ran on, as its record and its JSON name it: its
// processor and host name.
struct machine_identity {
  std::string processor;
  std::string host;
};
machine_identity this_machine();

// A short name for a machine's files: a hash of its identity, in hex.
std::string machine_key(const machine_identity& machine);

// A build's identity: a hash of the program's own file, in hex; empty where
// the file cannot be read.
std::string build_of(const std::string& program);
