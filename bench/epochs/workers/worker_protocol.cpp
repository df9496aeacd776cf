/*
 * Writes and reads the text lines that leader and worker exchange. Each writer builds one line
 * without its newline; each reader returns a value only when the whole line fits, so a caller
 * never gets half a message. The hello has no full parser: the worker sends hello_lines, and the
 * leader builds most of the same lines from its own table and compares the text. Nothing here
 * keeps state, so the order of the exchange rests with serve_leader and the leader's functions.
 */
#include "bench/epochs/workers/worker_protocol.h"

#include <cstdlib>
#include <sstream>

#include "bench/epochs/timing/epoch_loops.h"
#include "bench/harness/hex.h"

namespace {

constexpr std::string_view greeting = "popcount_epochs worker ";
constexpr std::string_view program = "program ";
constexpr std::string_view error = "error ";
// About 11.6 days in nanoseconds; read_epoch refuses a line with a larger number.
constexpr long long most_ns = 1'000'000'000'000'000;  // far beyond any epoch

// The words of a line, split at spaces.
std::vector<std::string> words_of(const std::string& line) {
  // Runs of blanks count as one split and an empty line gives no words, so readers check the count
  // before they look at words[0].
  std::vector<std::string> words;
  std::istringstream split(line);
  for (std::string word; split >> word;) {
    words.push_back(word);
  }
  return words;
}

// A whole number from 0 to most, the whole word; -1 where it is none.
long long whole_number(const std::string& word, long long most) {
  // Digits only, so "-5" and "+5" are refused. Nineteen digits can still exceed a long long;
  // strtoll then gives the largest one, which the comparison with a smaller most turns into -1.
  if (word.empty() || word.size() > 19 ||
      word.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  const long long value = std::strtoll(word.c_str(), nullptr, 10);
  return value <= most ? value : -1;
}

// The rest of a line that begins with start.
std::optional<std::string> after(const std::string& line, std::string_view start) {
  // Searching from position 0 backwards tests the start alone, not the rest of the line.
  if (line.rfind(start, 0) != 0) {
    return std::nullopt;
  }
  return line.substr(start.size());
}

// A line of a word and whole numbers after it.
std::string line_of(std::string_view word, const std::vector<long long>& numbers) {
  std::string line(word);
  for (const long long number : numbers) {
    line += ' ';
    line += std::to_string(number);
  }
  return line;
}

}  // namespace

// check_hello reads these lines in this same order, so the two must change together.
std::vector<std::string> hello_lines(const std::vector<slot>& slots, std::string_view version) {
  std::vector<std::string> lines = {greeting_line(), program_line(version), placements_line()};
  for (std::size_t k = 0; k < slots.size(); ++k) {
    lines.push_back(slot_line(k, slots[k]));
  }
  lines.emplace_back(ready_line);
  return lines;
}

std::string greeting_line() { return std::string(greeting) + std::to_string(worker_protocol); }

// True for any protocol number, which lets the leader tell a worker of another protocol from a
// program that is no worker.
bool is_greeting(const std::string& line) { return after(line, greeting).has_value(); }

std::string program_line(std::string_view version) {
  return std::string(program) + std::string(version);
}

std::optional<std::string> program_of(const std::string& line) { return after(line, program); }

std::string placements_line() { return line_of("placements", {placement_count}); }

std::string slot_line(std::size_t index, const slot& timed) {
  return "slot " + std::to_string(index) + " " + timed.routine + " " + std::to_string(timed.width) +
         " " + hex_of(timed.value, timed.width);
}

std::string passes_line(const std::vector<int>& passes) {
  return line_of("passes", std::vector<long long>(passes.begin(), passes.end()));
}

std::optional<std::vector<int>> read_passes(const std::string& line, std::size_t slot_count) {
  const std::vector<std::string> words = words_of(line);
  if (words.size() != slot_count + 1 || words[0] != "passes") {
    return std::nullopt;
  }
  std::vector<int> passes;
  for (std::size_t k = 1; k < words.size(); ++k) {
    const long long count = whole_number(words[k], most_passes);
    // Catches both the -1 of a bad word and a count of 0, by which span_damage would divide.
    if (count < 1) {
      return std::nullopt;
    }
    passes.push_back(static_cast<int>(count));
  }
  return passes;
}

std::string epochs_line(const epochs_asked& asked) {
  std::vector<long long> numbers = {static_cast<long long>(asked.placement)};
  numbers.insert(numbers.end(), asked.order.begin(), asked.order.end());
  return line_of("epochs", numbers);
}

std::optional<epochs_asked> read_epochs(const std::string& line, std::size_t slot_count) {
  const std::vector<std::string> words = words_of(line);
  // At least one epoch must be asked for. "epochs 0 2 2" is placement 0 with slot 2 timed twice:
  // repeats and their order are kept.
  if (words.size() < 3 || words[0] != "epochs") {
    return std::nullopt;
  }
  const long long placement = whole_number(words[1], placement_count - 1);
  if (placement < 0) {
    return std::nullopt;
  }
  epochs_asked asked{static_cast<std::size_t>(placement), {}};
  for (std::size_t k = 2; k < words.size(); ++k) {
    const long long index = whole_number(words[k], static_cast<long long>(slot_count) - 1);
    if (index < 0) {
      return std::nullopt;
    }
    asked.order.push_back(static_cast<std::size_t>(index));
  }
  return asked;
}

std::string epoch_line(const epoch_timed& timed) {
  const epoch_record& epoch = timed.record;
  return line_of("epoch",
                 {static_cast<long long>(timed.index), epoch.span_ns, epoch.evidence.switches,
                  epoch.evidence.waited_ns, epoch.evidence.stolen_ns});
}

std::optional<epoch_timed> read_epoch(const std::string& line) {
  const std::vector<std::string> words = words_of(line);
  if (words.size() != 6 || words[0] != "epoch") {
    return std::nullopt;
  }
  long long figures[5];
  for (std::size_t k = 0; k < 5; ++k) {
    // The index has no slot count to be held against here; epochs_of compares it with the slot it
    // asked for.
    figures[k] = whole_number(words[k + 1], most_ns);
    if (figures[k] < 0) {
      return std::nullopt;
    }
  }
  // A span must be at least 1 ns, while the other figures may be 0.
  if (figures[1] < 1) {
    return std::nullopt;
  }
  return epoch_timed{static_cast<std::size_t>(figures[0]),
                     {figures[1], {figures[2], figures[3], figures[4]}}};
}

bool is_quit(const std::string& line) {
  const std::vector<std::string> words = words_of(line);
  return words.size() == 1 && words[0] == quit_line;
}

// A newline within text would make the leader see two lines.
std::string error_line(const std::string& text) { return std::string(error) + text; }

std::optional<std::string> error_of(const std::string& line) { return after(line, error); }
