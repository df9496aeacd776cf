#include "bench/epochs/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#if !defined(_WIN32)
// The file descriptor a path stands for where it is one of this process's
// own (/dev/fd/1, /proc/self/fd/1, as /dev/stdout leads to), else -1.
int own_descriptor(const std::string& path) {
  const std::string pid = "/proc/" + std::to_string(getpid()) + "/fd/";
  for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"), pid}) {
    if (path.rfind(prefix, 0) == 0 && path.size() > prefix.size() &&
        path.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
      return std::stoi(path.substr(prefix.size()));
    }
  }
  return -1;
}
#endif

std::string failure(const std::string& path, int error) {
  return path + ": cannot write: " + std::strerror(error);
}

// Writes and closes file; the error of the first write or close that failed.
int write_and_close(std::FILE* file, const std::function<void(std::FILE*)>& write) {
  write(file);
  int error = std::ferror(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
  if (std::fclose(file) != 0 && error == 0) {
    error = errno != 0 ? errno : EIO;
  }
  return error;
}

}  // namespace

std::string write_output(const std::string& path, const std::function<void(std::FILE*)>& write) {
  if (path == "-") {
    write(stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? "" : failure(path, errno);
  }
  std::error_code error;
  fs::path target = path;
  // A link, or a chain of them, to the file it names, which need not exist;
  // or to one of this process's own descriptors, written at its own place,
  // before what the program writes there next.
  for (int links = 0; fs::is_symlink(fs::symlink_status(target, error)); ++links) {
#if !defined(_WIN32)
    if (const int own = own_descriptor(target.string()); own >= 0) {
      std::FILE* file = fdopen(dup(own), "wb");
      if (file == nullptr) {
        return failure(path, errno);
      }
      const int failed = write_and_close(file, write);
      return failed == 0 ? "" : failure(path, failed);
    }
#endif
    const fs::path next = fs::read_symlink(target, error);
    if (error || links == 40) {
      return path + ": cannot follow the link: " + (error ? error.message() : "too many links");
    }
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  const fs::file_status status = fs::status(target, error);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    if (fs::is_directory(status)) {
      return path + ": is a folder";
    }
    errno = 0;
    std::FILE* file = std::fopen(target.string().c_str(), "wb");
    if (file == nullptr) {
      return failure(path, errno);
    }
    const int failed = write_and_close(file, write);
    return failed == 0 ? "" : failure(path, failed);
  }
  std::string partial_name = ".";
  partial_name += target.filename().string();
  partial_name += ".partial";
  const fs::path partial = target.parent_path() / partial_name;
  errno = 0;
  std::FILE* file = std::fopen(partial.string().c_str(), "wb");
  if (file == nullptr) {
    return failure(path, errno);
  }
  const int failed = write_and_close(file, write);
  if (failed != 0) {
    fs::remove(partial, error);
    return failure(path, failed);
  }
  fs::rename(partial, target, error);
  if (error) {
    fs::remove(partial, error);
    return path + ": cannot write: " + error.message();
  }
  return "";
}
