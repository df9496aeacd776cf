#include "bench/epochs/workers/worker.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>

#include "bench/epochs/system/printable.h"
#include "bench/harness/timing_loop.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <dirent.h>
#include <sys/prctl.h>
#endif

#if defined(__APPLE__)
// glibc's unistd.h declares it; macOS's does not.
extern char** environ;
#endif
#endif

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

wall_clock::time_point run_limit(wall_clock::time_point start, double seconds) {
  return start + std::chrono::duration_cast<wall_clock::duration>(
                     std::chrono::duration<double>(1.25 * seconds + 1));
}

std::vector<std::string> worker_command(const char* argv0) {
#if defined(__linux__)
  // The very file this process runs, even if a rebuild has replaced it since.
  if (access("/proc/self/exe", X_OK) == 0) {
    return {"/proc/self/exe", "--worker"};
  }
#endif
  return {argv0, "--worker"};
}

#if defined(_WIN32)

epoch_server start_worker(const std::vector<std::string>& /*command*/,
                          const worker_identity& identity, const std::vector<slot>& /*slots*/,
                          const std::vector<int>& /*passes*/, const answer_times& /*times*/,
                          const std::function<bool()>& /*stop_now*/, std::string* /*version*/) {
  const std::string failure = identity.name + ": worker processes are for POSIX systems only";
  return [failure](std::size_t, const std::vector<std::size_t>&) {
    return epoch_batch{{}, failure, false};
  };
}

void take_in_orphans() {}
void end_orphans() {}

#else

namespace {

// write(), but a pipe whose reader has gone is an error (EPIPE), never the
// signal that would end this program: the signal is blocked meanwhile, and
// taken back if it came.
ssize_t write_quietly(int descriptor, const char* data, std::size_t size) {
  sigset_t pipe_signal;
  sigset_t previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  const ssize_t wrote = write(descriptor, data, size);
  const int error = errno;
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1 &&
      sigismember(&previous, SIGPIPE) == 0) {
    int taken = 0;
    sigwait(&pipe_signal, &taken);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return wrote;
}

// Whether the process has ended within seconds, its status still kept for
// waitpid: until then its number names its process group and is no other's.
bool has_ended(pid_t pid, double seconds, siginfo_t* how = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) {
        continue;
      }
      return true;
    }
    if (info.si_pid == pid) {
      if (how != nullptr) {
        *how = info;
      }
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    usleep(1'000);
  }
}

// The worker runs in a process group of its own, so that whatever it
// started (a script's children) ends with it, rather than living on with
// its ends of the pipes.
void end_group(pid_t pid) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);  // should it have left its group
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

struct worker_process;
void relay_errors(worker_process& worker, bool to_the_end);

// A worker process and the leader's ends of its pipes. When it goes, the
// worker is told to quit, given a few seconds to, and ended with its group.
struct worker_process {
  pid_t pid = -1;
  int to = -1;      // its standard input
  int from = -1;    // its standard output
  int errors = -1;  // its standard error, never waited on
  std::string name;
  std::string way_out;  // " (what to do)", or nothing
  std::string program;
  std::string pending;  // what it sent past the last whole line
  std::string said;     // what it wrote to its standard error past the last whole line
  std::size_t lines_said = 0;
  bool cutting = false;  // the line it writes was too long, and is left out
  std::string failure;   // what went wrong, once something has
  bool stopped = false;
  bool greeted = false;  // its hello read
  std::function<bool()> stop_now;
  wall_clock::time_point run_ends = wall_clock::time_point::max();

  worker_process() = default;
  worker_process(const worker_process&) = delete;
  worker_process& operator=(const worker_process&) = delete;
  ~worker_process() {
    if (to >= 0) {
      const std::string quit = std::string(quit_line) + "\n";
      [[maybe_unused]] const ssize_t sent = write_quietly(to, quit.data(), quit.size());
      close(to);
    }
    if (from >= 0) {
      close(from);
    }
    if (pid > 0) {
      has_ended(pid, 5);
      end_group(pid);
    }
    relay_errors(*this, true);
    if (errors >= 0) {
      close(errors);
    }
  }
};

// What a worker writes to its standard error, a line at a time, on this
// program's as printable text naming the worker: the first
// most_lines_said lines, each cut at longest_line_said bytes. Takes what
// has come, never waiting; to_the_end, its last line too, unended.
constexpr std::size_t most_lines_said = 20;
constexpr std::size_t longest_line_said = 200;

void say_line(worker_process& worker, const std::string& line) {
  if (worker.lines_said < most_lines_said) {
    const std::string text = printable(line.substr(0, longest_line_said));
    std::fprintf(stderr, "popcount_epochs: %s (%s) says: %s%s\n", worker.name.c_str(),
                 worker.program.c_str(), text.c_str(),
                 line.size() > longest_line_said ? "..." : "");
  } else if (worker.lines_said == most_lines_said) {
    std::fprintf(stderr, "popcount_epochs: %s (%s) says more, left out\n", worker.name.c_str(),
                 worker.program.c_str());
  }
  ++worker.lines_said;
}

void relay_errors(worker_process& worker, bool to_the_end) {
  if (worker.errors < 0) {
    return;
  }
  char chunk[4096];
  for (ssize_t got = 0; (got = read(worker.errors, chunk, sizeof chunk)) != 0;) {
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      break;  // nothing more for now, or the pipe is gone
    }
    worker.said.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t end = worker.said.find('\n'); end != std::string::npos;
         end = worker.said.find('\n')) {
      if (!worker.cutting) {
        say_line(worker, worker.said.substr(0, end));
      }
      worker.cutting = false;
      worker.said.erase(0, end + 1);
    }
    // A line too long to show whole is shown cut as soon as it is, the
    // rest of it left out.
    if (worker.said.size() > longest_line_said && !worker.cutting) {
      say_line(worker, worker.said);
      worker.cutting = true;
    }
    if (worker.cutting) {
      worker.said.clear();
    }
  }
  if (to_the_end && !worker.said.empty() && !worker.cutting) {
    say_line(worker, worker.said);
    worker.said.clear();
  }
}

void end_worker(worker_process& worker) {
  if (worker.pid > 0) {
    end_group(worker.pid);
    worker.pid = -1;
  }
}

// Ends the worker, and keeps what went wrong, naming it; always false.
bool fail(worker_process& worker, const std::string& what) {
  end_worker(worker);
  if (worker.failure.empty()) {
    worker.failure = worker.name + " (" + worker.program + ") " + what;
  }
  return false;
}

// How a worker that closed its output ended.
std::string how_it_ended(worker_process& worker) {
  siginfo_t how{};
  if (!has_ended(worker.pid, 2, &how)) {
    return "closed its output";
  }
  if (how.si_code == CLD_EXITED) {
    return "died: it ended with status " + std::to_string(how.si_status);
  }
  return "died: killed by signal " + std::to_string(how.si_status) + " (" +
         strsignal(how.si_status) + ")";
}

// What a worker sent, as this program shows it: its first 80 bytes.
std::string shown(const std::string& line) {
  const std::string text = printable(line.substr(0, 80));
  return line.size() > 80 ? text + "..." : text;
}

std::string quoted(const std::string& line) {
  std::string text = "'";
  text += shown(line);
  text += '\'';
  return text;
}

// The moment until which the leader waits for an exchange that may take
// seconds, and what a worker that lets it pass has done.
struct wait_limit {
  wall_clock::time_point until;
  std::string missed;
};

wait_limit limit_of(const worker_process& worker, double seconds) {
  const wall_clock::time_point own =
      wall_clock::now() +
      std::chrono::duration_cast<wall_clock::duration>(std::chrono::duration<double>(seconds));
  if (own <= worker.run_ends) {
    char text[64];
    std::snprintf(text, sizeof text, "stopped answering for %.3g s", seconds);
    return {own, text};
  }
  return {worker.run_ends,
          "had not answered when the run's time was out: a run may last --time, a quarter of it "
          "again and 1 s"};
}

// The worker's next line, before the limit; false where there is none, the
// worker failed or a stop was asked.
bool next_line(worker_process& worker, const wait_limit& limit, std::string& line) {
  constexpr int slice_ms = 100;  // how soon a stop is seen while waiting
  for (;;) {
    if (!worker.failure.empty()) {
      return false;
    }
    const std::size_t end = worker.pending.find('\n');
    if (end != std::string::npos) {
      line = worker.pending.substr(0, end);
      worker.pending.erase(0, end + 1);
      if (const std::optional<std::string> error = error_of(line)) {
        return fail(worker, "failed: " + quoted(*error));
      }
      return true;
    }
    if (worker.pending.size() > longest_line) {
      return fail(worker, "sent damage: a line of over 64 KiB");
    }
    if (worker.stop_now && worker.stop_now()) {
      end_worker(worker);
      worker.stopped = true;
      return false;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(limit.until - wall_clock::now());
    if (left.count() <= 0) {
      return fail(worker, limit.missed);
    }
    pollfd ready[2] = {{worker.from, POLLIN, 0}, {worker.errors, POLLIN, 0}};
    const int polled =
        poll(ready, 2, static_cast<int>(std::min<long long>(left.count(), slice_ms)));
    if (polled < 0 && errno == EINTR) {
      continue;
    }
    if (polled < 0) {
      return fail(worker, std::string("cannot be read: ") + std::strerror(errno));
    }
    if (ready[1].revents != 0) {
      relay_errors(worker, false);
    }
    if (ready[0].revents == 0) {
      continue;
    }
    char chunk[4096];
    const ssize_t got = read(worker.from, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return fail(worker, how_it_ended(worker));
    }
    worker.pending.append(chunk, static_cast<std::size_t>(got));
  }
}

bool send_line(worker_process& worker, const std::string& line) {
  const std::string text = line + "\n";
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t wrote = write_quietly(worker.to, text.data() + sent, text.size() - sent);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return fail(worker, how_it_ended(worker));
    }
    sent += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool expect_line(worker_process& worker, const wait_limit& limit, const std::string& expected,
                 const std::string& what) {
  std::string line;
  if (!next_line(worker, limit, line)) {
    return false;
  }
  if (line != expected) {
    return fail(worker, what + ": " + quoted(line) + " where this program has " + quoted(expected));
  }
  return true;
}

// As long as a process may take to start and say its hello, on a busy
// machine and under a sanitizer.
constexpr double hello_seconds = 10;

// The worker's hello: its protocol, version and table, each as this
// program's own.
bool check_hello(worker_process& worker, const std::vector<slot>& slots, std::string* version) {
  const std::string hello = greeting_line();
  const wait_limit limit = limit_of(worker, hello_seconds);
  std::string first;
  if (!next_line(worker, limit, first)) {
    return false;
  }
  if (is_greeting(first) && first != hello) {
    return fail(worker,
                "speaks another protocol: " + quoted(first) + ", this program " + quoted(hello));
  }
  if (first != hello) {
    return fail(worker, "is no worker of popcount_epochs: it began with " + quoted(first));
  }
  std::string line;
  if (!next_line(worker, limit, line)) {
    return false;
  }
  const std::optional<std::string> program = program_of(line);
  if (!program) {
    return fail(worker, "sent damage: " + quoted(line) + " where its version belongs");
  }
  if (version != nullptr) {
    *version = shown(*program);
  }
  if (!expect_line(worker, limit, placements_line(), "has another number of placements")) {
    return false;
  }
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (!expect_line(worker, limit, slot_line(k, slots[k]), "has another table")) {
      return false;
    }
  }
  return expect_line(worker, limit, std::string(ready_line), "has another table");
}

// Far longer than a batch's epochs could last, a worker of another build
// (a debug build, a sanitizer's) with them.
double batch_seconds(std::size_t epochs, double epoch_ms) {
  return 10 + 0.1 * epoch_ms * static_cast<double>(epochs);
}

// What is wrong with an epoch's span, or nothing: a cost per call no run
// can give, or, with the spans before it in its batch, longer than the
// leader has waited since it asked for them.
std::string span_damage(std::int64_t span_ns, int passes, std::int64_t spans_ns,
                        std::int64_t waited_ns) {
  const double calls = static_cast<double>(passes) * calls_per_pass;
  const double ns_per_call = static_cast<double>(span_ns) / calls;
  char text[160] = "";
  if (ns_per_call < fastest_call_ns || ns_per_call > most_ns_per_call) {
    std::snprintf(text, sizeof text,
                  "%" PRId64 " ns for %.0f calls, outside the %g to %g ns per call of any run",
                  span_ns, calls, fastest_call_ns, most_ns_per_call);
  } else if (spans_ns > waited_ns) {
    std::snprintf(text, sizeof text,
                  "its batch's spans so far, %" PRId64 " ns, longer than the %" PRId64
                  " ns the leader has waited for them",
                  spans_ns, waited_ns);
  }
  return text;
}

epoch_batch epochs_of(worker_process& worker, const std::vector<int>& passes, double epoch_ms,
                      std::size_t placement, const std::vector<std::size_t>& order) {
  epoch_batch batch;
  const auto failed = [&worker, &batch]() {
    batch.records.clear();
    batch.failure = worker.failure;
    batch.stopped = worker.stopped;
    return batch;
  };
  const std::string command = epochs_line({placement, order});
  const wall_clock::time_point asked = wall_clock::now();
  if (!worker.failure.empty() || worker.stopped || !send_line(worker, command)) {
    return failed();
  }
  const wait_limit limit = limit_of(worker, batch_seconds(order.size(), epoch_ms));
  batch.records.reserve(order.size());
  std::int64_t spans_ns = 0;
  std::string line;
  for (const std::size_t index : order) {
    if (!next_line(worker, limit, line)) {
      return failed();
    }
    const std::int64_t waited_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(wall_clock::now() - asked).count();
    const std::optional<epoch_timed> epoch = read_epoch(line);
    if (!epoch || epoch->index != index) {
      fail(worker,
           "sent damage: " + quoted(line) + " for an epoch of slot " + std::to_string(index));
      return failed();
    }
    spans_ns += epoch->record.span_ns;
    if (const std::string damage =
            span_damage(epoch->record.span_ns, passes[index], spans_ns, waited_ns);
        !damage.empty()) {
      fail(worker, "sent damage: " + quoted(line) + ": " + damage);
      return failed();
    }
    batch.records.push_back(epoch->record);
  }
  if (!next_line(worker, limit, line)) {
    return failed();
  }
  if (line != done_line) {
    fail(worker, "sent damage: " + quoted(line) + " where its epochs end");
    return failed();
  }
  return batch;
}

// A pipe whose ends this program's later workers do not inherit.
bool make_pipe(int (&ends)[2]) {
  if (pipe(ends) != 0) {
    return false;
  }
  fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  return true;
}

// Checks the worker's hello and sends it the passes: false, with the
// failure kept, where it has failed or a stop was asked.
bool greet(worker_process& worker, const std::vector<slot>& slots, const std::vector<int>& passes,
           std::string* version) {
  if (!worker.failure.empty()) {
    return false;
  }
  if (!check_hello(worker, slots, version)) {
    if (worker.failure.find(" died: ") != std::string::npos) {
      worker.failure += " before its hello" + worker.way_out;
    }
    return false;
  }
  return send_line(worker, passes_line(passes));
}

// Starts the worker; false, with the failure kept, where it cannot be.
bool spawn(worker_process& worker, const std::vector<std::string>& command) {
  int to[2];
  int from[2];
  if (!make_pipe(to)) {
    return fail(worker, std::string("cannot start: no pipe: ") + std::strerror(errno));
  }
  int errors[2];
  if (!make_pipe(from)) {
    close(to[0]);
    close(to[1]);
    return fail(worker, std::string("cannot start: no pipe: ") + std::strerror(errno));
  }
  if (!make_pipe(errors)) {
    for (const int end : {to[0], to[1], from[0], from[1]}) {
      close(end);
    }
    return fail(worker, std::string("cannot start: no pipe: ") + std::strerror(errno));
  }
  fcntl(errors[0], F_SETFL, O_NONBLOCK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  const std::string leader = std::string(leader_variable) + "=" + std::to_string(getpid());
  std::vector<char*> environment;
  for (char** each = environ; *each != nullptr; ++each) {
    if (std::strncmp(*each, leader.c_str(), std::strlen(leader_variable) + 1) != 0) {
      environment.push_back(*each);
    }
  }
  environment.push_back(const_cast<char*>(leader.c_str()));
  environment.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = argv.size() > 1 ? posix_spawnp(&pid, argv[0], &actions, &attributes,
                                                     argv.data(), environment.data())
                                      : ENOENT;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(to[0]);
  close(from[1]);
  close(errors[1]);
  worker.from = from[0];
  worker.errors = errors[0];
  if (spawned != 0) {
    close(to[1]);
    return fail(worker, std::string("cannot start: ") + std::strerror(spawned) + worker.way_out);
  }
  worker.to = to[1];
  worker.pid = pid;
  return true;
}

}  // namespace

epoch_server start_worker(const std::vector<std::string>& command, const worker_identity& identity,
                          const std::vector<slot>& slots, const std::vector<int>& passes,
                          const answer_times& times, const std::function<bool()>& stop_now,
                          std::string* version) {
  auto worker = std::make_shared<worker_process>();
  worker->name = identity.name;
  worker->way_out = identity.way_out.empty() ? "" : " (" + identity.way_out + ")";
  worker->program = command.empty() ? "" : printable(command[0]);
  worker->stop_now = stop_now;
  worker->run_ends = times.run_ends;
  spawn(*worker, command);
  // Its hello is read when it is first asked for epochs, so that a slow
  // start is told as that worker's own, whichever of a pair is asked first.
  return [worker, slots, passes, epoch_ms = times.epoch_ms, version](
             std::size_t placement, const std::vector<std::size_t>& order) {
    if (!worker->greeted) {
      worker->greeted = true;
      greet(*worker, slots, passes, version);
    }
    return epochs_of(*worker, passes, epoch_ms, placement, order);
  };
}

#if defined(__linux__)

namespace {

// The processes whose parent is this one, from the system's list of them
// all: a field of /proc/PID/stat, after the name, which may hold anything.
std::vector<pid_t> children() {
  std::vector<pid_t> found;
  DIR* listing = opendir("/proc");
  if (listing == nullptr) {
    return found;
  }
  const pid_t self = getpid();
  for (const dirent* entry = readdir(listing); entry != nullptr; entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::FILE* stat = std::fopen(("/proc/" + name + "/stat").c_str(), "r");
    if (stat == nullptr) {
      continue;
    }
    char text[1024];
    const std::size_t length = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[length] = '\0';
    const char* after_name = std::strrchr(text, ')');
    // After the name: the state, then the parent's number.
    char* parent_field = nullptr;
    if (after_name != nullptr && after_name[1] == ' ' && after_name[2] != '\0' &&
        std::strtol(after_name + 3, &parent_field, 10) == self && parent_field != after_name + 3) {
      found.push_back(static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10)));
    }
  }
  closedir(listing);
  std::sort(found.begin(), found.end());
  return found;
}

// The children this process had before it took in any: a program that
// replaced itself with this one (a script's exec) can leave its own, which
// are not the workers'.
bool taking_in = false;
std::vector<pid_t> children_before;

}  // namespace

void take_in_orphans() {
  children_before = children();
  taking_in = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

void end_orphans() {
  // Each one ended may leave children of its own, who come here in turn.
  while (taking_in) {
    std::vector<pid_t> left;
    const std::vector<pid_t> now = children();
    std::set_difference(now.begin(), now.end(), children_before.begin(), children_before.end(),
                        std::back_inserter(left));
    if (left.empty()) {
      return;
    }
    for (const pid_t pid : left) {
      kill(pid, SIGKILL);
    }
    for (const pid_t pid : left) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

#else

void take_in_orphans() {}
void end_orphans() {}

#endif

#endif
