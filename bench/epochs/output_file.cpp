#include "bench/epochs/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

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
  // A link, or a chain of them, to the file it names, which need not exist.
  for (int links = 0; fs::is_symlink(fs::symlink_status(target, error)); ++links) {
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
