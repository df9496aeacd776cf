#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/epochs/figures/record.h"
#include "bench/epochs/storage/json_reader.h"
#include "bench/epochs/system/machine.h"

// The record of a machine in its file (docs/formats.md). A record is
// trusted only as this user's own: its folder and its file this user's,
// neither writable by any other, the file regular and opened as itself,
// never through a link, and no link another user planted on the way to it
// (links.h). Every text it holds is at most record_longest_text bytes.
constexpr std::size_t record_most_bytes = 1 << 20;
constexpr std::size_t record_longest_text = 64;

// Whether a value is a figure a record, or a run's --json, may hold: a
// number of ns per call as any run's (measure.h).
bool is_ns_per_call(const json_value& value);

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

// Writes the record of a machine, its newest record_most_runs runs that
// have figures, making its folder (for this user alone) where it is
// missing, the file this user's alone to read and write: 0, or the errno
// of what failed.
int write_record(const std::string& path, const machine_identity& machine,
                 const std::vector<recorded_run>& all_runs);
