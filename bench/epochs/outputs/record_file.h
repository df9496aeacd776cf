#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/epochs/figures/record.h"
#include "bench/epochs/system/machine.h"

// The record of a machine in its file (docs/formats.md), and earlier runs'
// --json files read as one. A record is trusted only as this user's own:
// its folder and its file this user's, neither writable by any other, the
// file regular and opened as itself, never through a link, and no link
// another user planted on the way to it (output_file.h). Every text it
// holds is at most record_longest_text bytes.
constexpr std::size_t record_most_bytes = 1 << 20;
constexpr std::size_t record_longest_text = 64;
constexpr std::size_t runs_json_most_bytes = 64 << 20;  // an earlier run's --json
constexpr std::size_t runs_json_most_files = 100;       // in a folder of them

// The record file of a machine: under $XDG_CACHE_HOME/popcount-bench, else
// ~/.cache/popcount-bench (on Windows %LOCALAPPDATA%\popcount-bench), named
// by a hash of the machine's identity; empty where none of those says.
std::string record_path(const machine_identity& machine);

// The record as read, never waiting (a FIFO there is refused at once): its
// runs, oldest first, the newest record_most_runs of them; none where the
// file does not exist yet. Where it cannot be read or trusted, fault names
// the file and says why, and no runs come back: it is then neither compared
// with nor added to. Where it is one the next write mends (over
// record_most_runs runs, or larger than record_most_bytes, which is
// refused), notice says so, and what happens to it.
struct record_read {
  std::vector<recorded_run> runs;
  std::string fault;
  bool untrusted = false;  // the fault is that it is not this user's alone
  std::string notice;
  bool too_large = false;
};
record_read read_record(const std::string& path, const machine_identity& machine);

// Adds a run to the record, unless it has no figure, under a lock on the
// record (record_lock_name beside it), reading it anew there, so that
// runs at once each add theirs; the record kept is its newest
// record_most_runs runs, one too large started anew. Makes the folder
// (for this user alone) where it is missing. Nothing, or what went wrong,
// naming the file.
std::string add_to_record(const std::string& path, const machine_identity& machine,
                          const recorded_run& run);

// The runs of earlier runs' --json files instead: path a regular file, or
// a folder whose .json files are read; runs of another machine are left
// out (and counted in other_machines).
std::vector<recorded_run> read_runs_json(const std::string& path, const machine_identity& machine,
                                         std::size_t& other_machines, std::string& fault);

// Writes the record of a machine, its newest record_most_runs runs that
// have figures, making its folder (for this user alone) where it is
// missing, the file this user's alone to read and write: 0, or the errno
// of what failed.
int write_record(const std::string& path, const machine_identity& machine,
                 const std::vector<recorded_run>& all_runs);
