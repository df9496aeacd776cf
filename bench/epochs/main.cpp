// popcount_epochs: the report's trials timed in many short epochs,
// interleaved, for figures that hold still on a shared machine (see usage).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/epochs/command_line/options.h"
#include "bench/epochs/run.h"
#include "bench/epochs/storage/output_file.h"
#include "bench/epochs/system/printable.h"
#include "bench/epochs/system/streams.h"
#include "bench/epochs/system/terminal.h"
#include "bench/epochs/timing/slots.h"
#include "bench/epochs/workers/worker.h"

namespace {

// --help and --version, onto standard output: status 1 where it cannot
// take them, saying why.
int print(const char* what, const char* text) {
  output_file out;
  int error = open_output("-", out);
  if (error == 0) {
    error = finish_output(out, [&](std::FILE* file) { std::fputs(text, file); });
  }
  if (error != 0) {
    std::fprintf(stderr, "popcount_epochs: cannot write the %s to standard output: %s\n", what,
                 std::strerror(error));
    return 1;
  }
  return 0;
}

// A worker stops when its leader says so or goes: Ctrl-C at a terminal
// reaches the leader too, which ends the run and the worker. Typed at a
// terminal, it would wait there, deaf to Ctrl-C: it is refused.
int serve() {
  if (is_terminal(stdin)) {
    std::fprintf(stderr,
                 "popcount_epochs: --worker is the program's own, for the processes it starts: it "
                 "takes their commands from a pipe, not from a terminal (see --help)\n");
    return 2;
  }
  std::signal(SIGINT, SIG_IGN);
#if defined(SIGHUP)
  std::signal(SIGHUP, SIG_IGN);
#endif
  std::string version = version_text;
  version.erase(version.find('\n'));
  return serve_leader(stdin, stdout, report_slots(), version.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  guard_standard_streams();
  const command_line line = parse_command_line(argc, argv);
  switch (line.asked) {
    case command::help:
      return print("help", usage_text.c_str());
    case command::version:
      return print("version", version_text.c_str());
    case command::refuse:
      // A refusal quotes the command line, which is the user's text, never
      // the terminal's commands.
      std::fprintf(stderr, "popcount_epochs: %s (see --help)\n", printable(line.refusal).c_str());
      return 2;
    case command::worker:
      return serve();
    case command::run:
      break;
  }
  if (std::getenv(leader_variable) != nullptr) {
    std::fprintf(
        stderr,
        "popcount_epochs: started by a --versus run as its other build, which runs as a "
        "worker only (PROGRAM --worker): a PROGRAM that starts a run of its own would start "
        "runs without end\n");
    return 2;
  }
  const char* executable = argc > 0 ? argv[0] : "popcount_epochs";
  return run_epochs(line.chosen, executable);
}
