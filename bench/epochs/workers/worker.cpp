#include "bench/epochs/workers/worker.h"

#include <optional>

#include "bench/epochs/workers/worker_protocol.h"

namespace {

// A line of text from in, without its newline; false at the end of in. One
// longer than longest_line is cut short there, for the caller to refuse.
bool read_line(std::FILE* in, std::string& line) {
  line.clear();
  for (int c = std::fgetc(in); c != EOF && line.size() <= longest_line; c = std::fgetc(in)) {
    if (c == '\n') {
      return true;
    }
    line.push_back(static_cast<char>(c));
  }
  return !line.empty();
}

void send(std::FILE* out, const std::string& line) {
  std::fputs(line.c_str(), out);
  std::fputc('\n', out);
}

}  // namespace

int serve_leader(std::FILE* in, std::FILE* out, const std::vector<slot>& slots, const char* version,
                 account_reader read_account) {
  for (const std::string& line : hello_lines(slots, version)) {
    send(out, line);
  }
  std::fflush(out);
  std::vector<int> passes;
  const auto refuse = [out](const std::string& line) {
    send(out, error_line("cannot do: " + line));
    std::fflush(out);
    return 1;
  };
  for (std::string line; read_line(in, line);) {
    if (line.size() > longest_line) {
      return refuse("a line of over 64 KiB");
    }
    if (is_quit(line)) {
      return 0;
    }
    if (const std::optional<std::vector<int>> given = read_passes(line, slots.size())) {
      passes = *given;
      continue;
    }
    const std::optional<epochs_asked> asked = read_epochs(line, slots.size());
    if (!asked || passes.empty()) {
      return refuse(line);
    }
    const std::vector<epoch_record> records =
        epochs_here(slots, passes, read_account)(asked->placement, asked->order).records;
    for (std::size_t k = 0; k < asked->order.size(); ++k) {
      send(out, epoch_line({asked->order[k], records[k]}));
    }
    send(out, std::string(done_line));
    if (std::fflush(out) != 0) {
      return 1;
    }
  }
  return 0;
}
