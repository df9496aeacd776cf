#include "bench/epochs/workers/orphans.h"

#if defined(__linux__)
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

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
