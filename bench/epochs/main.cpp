// popcount_epochs: the report's trials timed in many short epochs,
// interleaved, for figures that hold still on a shared machine (see usage).
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/epochs/json.h"
#include "bench/epochs/measure.h"
#include "bench/epochs/output_file.h"
#include "bench/epochs/results.h"
#include "bench/epochs/slots.h"
#include "bench/epochs/worker.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr const char* usage =
    R"(usage: popcount_epochs [--time SECONDS | --rounds N] [--epoch-ms MS]
                       [--blocks N] [--one-process] [--json FILE] [--report FILE]

Times popcount_bench's 32 trials, the same routines on the same values
through the same direct loop, in short epochs instead of one long stretch
each: every round times every trial once, in a new order, the two routines
on one value side by side, and a floor per width, a routine that only
returns its argument. Then it prints, per value, the tree's cost over the
bit-clearing routine's (b/a) with its interval; per width the crossover;
and per trial its cost per call, the median of its clean epochs: what a
call costs when nothing else takes the core, not what it costs in a busy
program.

  --time SECONDS  run as many whole rounds as fit in this time (30 unless
                  given); progress and the time left show on standard error
  --rounds N      run N rounds instead, however long they take
  --epoch-ms MS   how long one epoch lasts, in milliseconds (2 unless given)
  --blocks N      run in N blocks (16 unless given), one after another, each
                  in a process of its own and at a placement of its own of
                  the routines' code
  --one-process   run every block in this process, for a system on which
                  the program cannot start itself anew (an emulator)
  --json FILE     also write every epoch and every figure, in Google
                  Benchmark's JSON format (its compare.py reads it)
  --report FILE   also write a report in popcount_bench's own form whose
                  seconds are derived: each trial's ns per call times the
                  report's 256,000,000 calls, for the report's tools
  -h, --help      this text
  --version       the program's version

FILE may be - for standard output, which then carries that file alone.
Pin it to one core for steady figures: taskset -c 1 popcount_epochs
)";

constexpr const char* version = "popcount_epochs 1.1";

constexpr double default_seconds = 30;
constexpr double default_epoch_ms = 2;
constexpr int default_blocks = 16;

volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_stop_signal(int number) { stop_signal = number; }

struct options {
  double seconds = default_seconds;
  int rounds = 0;
  double epoch_ms = default_epoch_ms;
  int blocks = default_blocks;
  bool one_process = !workers_supported;
  bool worker = false;
  std::string json_path;
  std::string report_path;
};

// A message of several parts, each a text or a string.
std::string words(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) {
    text += part;
  }
  return text;
}

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "popcount_epochs: %s (see --help)\n", message.c_str());
  std::exit(2);
}

double positive_number(const std::string& option, const std::string& text, double most) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value) || value <= 0 || value > most) {
    char range[64];
    std::snprintf(range, sizeof range, "a number over 0, at most %g", most);
    usage_error(words({option, " ", text, ": ", range}));
  }
  return value;
}

options parse(int argc, char** argv) {
  options chosen;
  bool timed = false;
  for (int k = 1; k < argc; ++k) {
    std::string option = argv[k];
    std::string value;
    const bool takes_value = option == "--time" || option == "--rounds" || option == "--epoch-ms" ||
                             option == "--blocks" || option == "--json" || option == "--report";
    const std::size_t equals = option.find('=');
    if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = option.substr(equals + 1);
      option.resize(equals);
    } else if (takes_value) {
      if (k + 1 >= argc) {
        usage_error(words({option, " needs a value"}));
      }
      value = argv[++k];
    }
    if (option == "-h" || option == "--help") {
      std::fputs(usage, stdout);
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    } else if (option == "--version") {
      std::printf("%s\n", version);
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    } else if (option == "--time") {
      chosen.seconds = positive_number(option, value, 86400);
      timed = true;
    } else if (option == "--rounds") {
      const double rounds = positive_number(option, value, 1e6);
      if (rounds != std::floor(rounds)) {
        usage_error(words({option, " ", value, ": a whole number of rounds"}));
      }
      chosen.rounds = static_cast<int>(rounds);
    } else if (option == "--epoch-ms") {
      chosen.epoch_ms = positive_number(option, value, 1000);
    } else if (option == "--blocks") {
      const double blocks = positive_number(option, value, 1000);
      if (blocks != std::floor(blocks)) {
        usage_error(words({option, " ", value, ": a whole number of blocks"}));
      }
      chosen.blocks = static_cast<int>(blocks);
    } else if (option == "--one-process") {
      chosen.one_process = true;
    } else if (option == "--worker") {
      chosen.worker = true;
    } else if (option == "--json") {
      chosen.json_path = value;
    } else if (option == "--report") {
      chosen.report_path = value;
    } else {
      usage_error(words({"unknown option ", option}));
    }
    if ((option == "--json" || option == "--report") && value.empty()) {
      usage_error(words({option, " needs a file"}));
    }
  }
  if (timed && chosen.rounds > 0) {
    usage_error("--time and --rounds exclude each other");
  }
  if (chosen.json_path == "-" && chosen.report_path == "-") {
    usage_error("--json and --report cannot both go to standard output");
  }
  return chosen;
}

bool on_terminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

std::string local_date() {
  const std::time_t now = std::time(nullptr);
  char text[32] = "";
  const std::tm* local = std::localtime(&now);
  if (local != nullptr) {
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", local);
  }
  return text;
}

// Progress on standard error, as the project's tools show it: on a
// terminal one line redrawn, elsewhere a line at every tenth of the run.
class progress_line {
 public:
  explicit progress_line(int rounds) : rounds_(rounds), terminal_(on_terminal()) {}

  void show(int done, double fraction, double left) {
    const auto now = wall_clock::now();
    if (terminal_) {
      if (done > 0 && now - shown_ < std::chrono::milliseconds(100)) {
        return;
      }
      shown_ = now;
      char line[96];
      if (rounds_ > 0) {
        std::snprintf(line, sizeof line, "round %d of %d, %.0f s left", done + 1, rounds_, left);
      } else {
        std::snprintf(line, sizeof line, "round %d, %.0f s left", done + 1, left);
      }
      std::fprintf(stderr, "\r%-*s", width_, line);
      width_ = static_cast<int>(std::string(line).size());
    } else if (static_cast<int>(fraction * 10) > tenths_) {
      tenths_ = static_cast<int>(fraction * 10);
      std::fprintf(stderr, "popcount_epochs: %d rounds, %d %% done, %.0f s left\n", done,
                   tenths_ * 10, left);
    }
    std::fflush(stderr);
  }

  void clear() {
    if (terminal_ && width_ > 0) {
      std::fprintf(stderr, "\r%*s\r", width_, "");
      std::fflush(stderr);
    }
  }

 private:
  int rounds_;
  bool terminal_;
  int width_ = 0;
  int tenths_ = 0;
  wall_clock::time_point shown_;
};

// The load average over the last minute, or -1 where the system does not
// say.
double load_average() {
#if defined(_WIN32)
  return -1;
#else
  double load = -1;
  return getloadavg(&load, 1) == 1 ? load : -1;
#endif
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "popcount_epochs: %s\n", message.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const options chosen = parse(argc, argv);
  if (chosen.worker) {
    // A worker stops when its leader says so or goes: Ctrl-C at a terminal
    // reaches the leader, which ends the run between rounds.
    std::signal(SIGINT, SIG_IGN);
#if defined(SIGHUP)
    std::signal(SIGHUP, SIG_IGN);
#endif
    return serve_leader(stdin, stdout, report_slots(), version);
  }
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
#if defined(SIGHUP)
  std::signal(SIGHUP, on_stop_signal);
#endif
  const std::vector<slot> slots = report_slots();
  const std::vector<int> pass_counts = passes_for(slots, chosen.epoch_ms);
  progress_line progress(chosen.rounds);
  const std::vector<std::string> worker = worker_command(argc > 0 ? argv[0] : "popcount_epochs");
  const block_starter start = [&](int block) {
    return chosen.one_process
               ? epochs_here(slots, pass_counts)
               : start_worker(worker, block + 1, slots, pass_counts, chosen.epoch_ms);
  };
#if defined(SIGPIPE)
  // A worker that dies shows as a pipe that cannot be written, not as this
  // program's end.
  const auto pipe_handler = std::signal(SIGPIPE, SIG_IGN);
#endif
  const epoch_times times =
      time_blocks(slots, pass_counts, {chosen.rounds, chosen.seconds, chosen.blocks}, start,
                  [&](int done, double fraction, double left) {
                    progress.show(done, fraction, left);
                    return stop_signal == 0;
                  });
#if defined(SIGPIPE)
  std::signal(SIGPIPE, pipe_handler);
#endif
  progress.clear();
  if (times.stopped) {
    fail("stopped; nothing written");
  }
  const results figures = results_of(slots, times);
  const run_shape shape{times.placement_of.size(), !chosen.one_process, chosen.epoch_ms};
  const std::vector<std::string> warnings =
      warnings_of(slots, figures, load_average(), std::thread::hardware_concurrency());
  const run_facts facts{argc > 0 ? argv[0] : "popcount_epochs", local_date(), shape, warnings};
  if (!chosen.json_path.empty()) {
    const std::string failed = write_output(chosen.json_path, [&](std::FILE* out) {
      write_benchmark_json(out, slots, times, figures, facts);
    });
    if (!failed.empty()) {
      fail(failed);
    }
  }
  if (!chosen.report_path.empty()) {
    const std::string failed = write_output(
        chosen.report_path, [&](std::FILE* out) { write_derived_report(out, slots, figures); });
    if (!failed.empty()) {
      fail(failed);
    }
  }
  if (chosen.json_path != "-" && chosen.report_path != "-") {
    print_results(stdout, slots, times, figures, shape);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      fail("cannot write the results to standard output");
    }
  }
  for (const std::string& warning : warnings) {
    std::fprintf(stderr, "popcount_epochs: %s\n", warning.c_str());
  }
  return stop_signal == 0 ? 0 : 1;
}
