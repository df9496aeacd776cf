#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// What this machine has shown before. A run can only find the fastest state
// it saw; a run spent wholly in a slower one would state that state's cost
// as the machine's. So each run's figures in the fastest state are kept per
// machine (its processor and host name), with the build that gave them,
// and every run is compared with them. A routine's figure is compared with
// the same build's only, for a rebuilt routine may cost otherwise; the call
// alone is the same code in every build, and its figure tells the
// machine's state apart from the routines' cost: a run whose calls alone
// cost more than below_record_margin over the record's never reached the
// fastest state the machine has shown.
constexpr double below_record_margin = 0.10;
constexpr std::size_t record_most_runs = 20;  // the newest kept
constexpr std::size_t record_most_bytes = 1 << 20;
constexpr std::size_t runs_json_most_bytes = 64 << 20;  // an earlier run's --json
constexpr std::size_t runs_json_most_files = 100;       // in a folder of them

struct machine_identity {
  std::string processor;
  std::string host;
};
machine_identity this_machine();

// A build's identity: a hash of the program's own file, in hex; empty where
// the file cannot be read.
std::string build_of(const std::string& program);

// One earlier run: when, by which build, and the figures it gave an
// interval, each trial's (routine/value) ns per call in the fastest state.
struct recorded_run {
  std::string date;
  std::string build;
  std::vector<std::pair<std::string, double>> figures;
};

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

// How a run compares with the record: each trial's figure over the median
// of the same build's recorded figures of it (0 where the record has
// none), and the calls alone's over every build's, the median over the
// widths. And how far the machine's fastest state moves from run to run,
// which no run's blocks can see (they share its hour): the calls alone's
// spread over the recorded runs and this one, (max - min) / (max + min),
// the larger of the widths', once spread_fewest_runs runs have them.
constexpr std::size_t spread_fewest_runs = 4;
struct record_comparison {
  std::size_t runs = 0;        // earlier runs of this machine
  std::size_t build_runs = 0;  // of them, by this build
  std::string since;           // the oldest one's date
  double call_alone = 0;       // this run's over the record's; 0 where either lacks it
  bool below = false;          // never reached the fastest state the record shows
  double machine_spread = 0;   // 0 where too few runs have it
  std::vector<double> change;  // per trial, in this run's order
};
record_comparison compare_with_record(const std::vector<recorded_run>& record,
                                      const recorded_run& run,
                                      const std::vector<std::string>& trials,
                                      const std::vector<std::string>& calls_alone);
