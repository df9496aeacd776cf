#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/epochs/figures/record.h"
#include "bench/epochs/system/machine.h"

// Earlier runs' --json files read as a record (--record-from): each file
// at most runs_json_most_bytes, a folder of at most runs_json_most_files.
constexpr std::size_t runs_json_most_bytes = 64 << 20;
constexpr std::size_t runs_json_most_files = 100;

// The runs of earlier runs' --json files instead: path a regular file, or
// a folder whose .json files are read; runs of another machine are left
// out (and counted in other_machines).
std::vector<recorded_run> read_runs_json(const std::string& path, const machine_identity& machine,
                                         std::size_t& other_machines, std::string& fault);
