#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/epochs/figures/record.h"
#include "bench/epochs/system/machine.h"

// The record of a machine in its file (docs/formats.md), and earlier runs'
// --json files read as one.
constexpr std::size_t record_most_bytes = 1 << 20;
constexpr std::size_t runs_json_most_bytes = 64 << 20;  // an earlier run's --json
constexpr std::size_t runs_json_most_files = 100;       // in a folder of them

// The record file of a machine: under $XDG_CACHE_HOME/popcount-bench, else
// ~/.cache/popcount-bench (on Windows %LOCALAPPDATA%\popcount-bench), named
// by a hash of the machine's identity; empty where none of those says.
std::string record_path(const machine_identity& machine);

// The runs of a record file, oldest first, for this machine; none where the
// file does not exist yet. Where it cannot be read, fault names the file
// and says why, and no runs come back.
std::vector<recorded_run> read_record(const std::string& path, const machine_identity& machine,
                                      std::string& fault);

// The runs of earlier runs' --json files instead: path a file, or a folder
// whose .json files are read; runs of another machine are left out (and
// counted in other_machines).
std::vector<recorded_run> read_runs_json(const std::string& path, const machine_identity& machine,
                                         std::size_t& other_machines, std::string& fault);

// Writes the record of a machine, its newest record_most_runs runs, making
// its folder (for this user alone) where it is missing: 0, or the errno of
// what failed.
int write_record(const std::string& path, const machine_identity& machine,
                 const std::vector<recorded_run>& runs);
