#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/epochs/timing/measure.h"
#include "bench/epochs/timing/slots.h"

// The lines a leader (leader.h) and its workers (worker.h) exchange, on
// the worker's standard input and output, outside every timed span; each
// message is written and read here alone, for both sides:
//
//   worker -> leader, at the start:  popcount_epochs worker PROTOCOL
//                                    program VERSION
//                                    placements COUNT
//                                    slot K ROUTINE WIDTH VALUE  (each slot, in order)
//                                    ready
//   leader -> worker:                passes P0 P1 ...            (every slot's)
//                                    epochs PLACEMENT K K ...    (one epoch of each)
//                                    quit
//   worker -> leader, per epochs:    epoch K SPAN_NS SWITCHES WAITED_NS STOLEN_NS  (each, in order)
//                                    done
//   worker -> leader, on a fault:    error TEXT
//
// All figures are whole numbers. A reader takes a line without its newline
// and gives nothing where it is not that message, or holds a figure out of
// range.
constexpr int worker_protocol = 1;

// Far beyond any line of the protocol, either way.
constexpr std::size_t longest_line = 1 << 16;

// The hello, line by line, of a worker of this program's table and version
// ("popcount_epochs 1.2.0"): the lines below, in order.
std::vector<std::string> hello_lines(const std::vector<slot>& slots, std::string_view version);

// Its first line, and whether a line is that of a worker of any protocol.
std::string greeting_line();
bool is_greeting(const std::string& line);

std::string program_line(std::string_view version);
std::optional<std::string> program_of(const std::string& line);

// A leader takes a worker's table only where each of these lines is its own.
std::string placements_line();
std::string slot_line(std::size_t index, const slot& timed);
constexpr std::string_view ready_line = "ready";

std::string passes_line(const std::vector<int>& passes);
// Each of slot_count slots' passes, each from 1 to most_passes.
constexpr long long most_passes = 100'000'000;
std::optional<std::vector<int>> read_passes(const std::string& line, std::size_t slot_count);

struct epochs_asked {
  std::size_t placement;
  std::vector<std::size_t> order;
};
std::string epochs_line(const epochs_asked& asked);
// A placement below placement_count and one slot at least, each below
// slot_count.
std::optional<epochs_asked> read_epochs(const std::string& line, std::size_t slot_count);

struct epoch_timed {
  std::size_t index;
  epoch_record record;
};
std::string epoch_line(const epoch_timed& timed);
// A span of 1 ns or more.
std::optional<epoch_timed> read_epoch(const std::string& line);

constexpr std::string_view done_line = "done";
constexpr std::string_view quit_line = "quit";
bool is_quit(const std::string& line);

std::string error_line(const std::string& text);
std::optional<std::string> error_of(const std::string& line);
