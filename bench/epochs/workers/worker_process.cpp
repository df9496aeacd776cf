#include "bench/epochs/workers/worker_process.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "bench/epochs/system/printable.h"
#include "bench/epochs/workers/worker.h"
#include "bench/epochs/workers/worker_protocol.h"

#if defined(__APPLE__)
// glibc's unistd.h declares it; macOS's does not.
extern char** environ;
#endif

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

// A pipe whose ends this program's later workers do not inherit.
bool make_pipe(int (&ends)[2]) {
  if (pipe(ends) != 0) {
    return false;
  }
  fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  return true;
}

// This process's environment, but for any leader_variable, with leader
// (that variable, set) at its end, as execve takes it.
std::vector<char*> environment_with(const std::string& leader) {
  std::vector<char*> environment;
  for (char** each = environ; *each != nullptr; ++each) {
    if (std::strncmp(*each, leader.c_str(), std::strlen(leader_variable) + 1) != 0) {
      environment.push_back(*each);
    }
  }
  environment.push_back(const_cast<char*>(leader.c_str()));
  environment.push_back(nullptr);
  return environment;
}

}  // namespace

worker_process::~worker_process() {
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
  std::vector<char*> environment = environment_with(leader);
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

void end_worker(worker_process& worker) {
  if (worker.pid > 0) {
    end_group(worker.pid);
    worker.pid = -1;
  }
}

bool fail(worker_process& worker, const std::string& what) {
  end_worker(worker);
  if (worker.failure.empty()) {
    worker.failure = worker.name + " (" + worker.program + ") " + what;
  }
  return false;
}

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

wait_limit limit_of(const worker_process& worker, double seconds) {
  const wall_clock::time_point own =
      wall_clock::now() +
      std::chrono::duration_cast<wall_clock::duration>(std::chrono::duration<double>(seconds));
  if (own <= worker.run_ends) {
    char text[64];
    std::snprintf(text, sizeof text, "stopped answering for %.3g s", seconds);
    return {own, text};
  }
  return {worker.run_ends, worker.late};
}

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

#endif
