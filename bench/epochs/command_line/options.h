#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// popcount_epochs' command line.
struct options {
  // A run's length: a fixed time (seconds), a fixed number of rounds, or,
  // where neither is given, until every figure is answered within
  // precision_pct or max_seconds are spent. 0: not given.
  double seconds = 0;
  int rounds = 0;
  double max_seconds = 120;
  double precision_pct = 0.5;
  double epoch_ms = 2;
  int blocks = 0;               // of a fixed length; 0: fixed_length_blocks
  bool one_process = false;     // every block in this process, not one process each
  std::string json_path;        // empty: no such file; "-": standard output
  bool estimates_only = false;  // the JSON holds each trial's estimate alone
  std::string report_path;
  std::string versus;       // another build to time against this one; empty: none
  bool no_record = false;   // neither read nor write the machine's record (record.h)
  std::string record_from;  // earlier runs' --json to compare with instead; empty: the record
  std::optional<std::uint64_t> seed;  // the run's design (rounds.h); none: drawn afresh
};

// worker: serve a leader (worker.h), which started this program with
// --worker, its only option.
enum class command { run, help, version, refuse, worker };

struct command_line {
  command asked = command::run;
  options chosen;
  std::string refusal;  // why, where asked is refuse
};

// What the arguments ask for. Strict, for a command line may come from
// anywhere: numbers are plain decimals (no sign, space, hex or exponent),
// an option is never taken as the previous option's value, an option given
// twice or a value given to --help or --version is refused. The first
// --help or --version ends the parse. An option is one entry of a table
// (option_table.h) that this, the usage text and the rules of which options
// go together are made from.
command_line parse_command_line(int argc, const char* const* argv);

// The text an option that takes a file or a program was given, where it
// names one; empty where it was not given or takes no text.
const std::string& text_of(const options& chosen, std::string_view option);

extern const std::string usage_text;
extern const std::string version_text;  // the project's version, as project(VERSION) gives it
