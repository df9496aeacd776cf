/*
 * Opens and reads files under checks made on the opened descriptor, and makes the program's own
 * folder. open_regular hands over a descriptor for a regular file or a fault in words; read_all
 * takes that descriptor, reads up to a limit and closes it; read_bounded joins the two for files
 * that need not be the user's own.
 */
#include "bench/epochs/storage/read_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "bench/epochs/system/printable.h"
#include "bench/epochs/system/stop.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
// Binary mode keeps the bytes as they are on disk, with no translation of line ends.
constexpr int read_flags = _O_RDONLY | _O_BINARY;
#else
// Never waiting at a FIFO, never taking a terminal.
constexpr int read_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#endif

#if !defined(_WIN32)
// Keeps the permission bits and drops the file type: 0100664 gives 0664.
std::string mode_text(unsigned mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", mode & 07777U);
  return text;
}
#endif

}  // namespace

// Returns the reason the file is refused, or an empty text where there is none. A mode of 0644
// passes and 0664 does not.
std::string not_own(const struct stat& status) {
#if defined(_WIN32)
  static_cast<void>(status);
  return "";
#else
  if (status.st_uid != geteuid()) {
    return "another user's (uid " + std::to_string(status.st_uid) + "), not this user's";
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "writable by other users (mode " + mode_text(status.st_mode) + ")";
  }
  return "";
#endif
}

opened_file open_regular(const std::string& path, bool own) {
  opened_file found;
#if defined(_WIN32)
  const int flags = read_flags;
#else
  // O_NOFOLLOW makes the open fail with ELOOP where the last name is a link, which is told apart
  // below.
  const int flags = read_flags | (own ? O_NOFOLLOW : 0);
#endif
  const int descriptor = ::open(path.c_str(), flags);
  if (descriptor < 0) {
    // Kept at once, since later calls may change errno.
    const int error = errno;
    found.missing = error == ENOENT;
    found.untrusted = own && error == ELOOP;
    found.fault =
        printable(path) + (own && error == ELOOP
                               ? ": a link: a record is read as a file of its own only"
                               : ": cannot be read: " + std::string(std::strerror(error)));
    return found;
  }
  struct stat status {};
  std::string why;
  if (fstat(descriptor, &status) != 0) {
    why = std::string("cannot be read: ") + std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    // A FIFO or device gets this far because the open does not wait; it is refused before any
    // read.
    why = "not a regular file";
  } else if (own) {
    why = not_own(status);
    found.untrusted = !why.empty();
  }
  if (!why.empty()) {
    ::close(descriptor);
    found.fault = printable(path) + ": " + why;
    return found;
  }
  found.descriptor = descriptor;
  return found;
}

// Owns the descriptor and closes it on every way out. fault must come in empty, since the result
// is judged by it alone; after a failure, bytes holds what was read until then.
bool read_all(int descriptor, const std::string& path, std::size_t most, std::string& bytes,
              std::string& fault) {
  bytes.clear();
  std::vector<char> chunk(std::size_t{1} << 16);
  for (;;) {
    const auto got = ::read(descriptor, chunk.data(), static_cast<unsigned>(chunk.size()));
    // An interrupted read is tried again unless a stop was asked, which then ends it as a fault.
    if (got < 0 && errno == EINTR && !stop_asked()) {
      continue;
    }
    if (got < 0) {
      fault = printable(path) + ": cannot be read: " + std::strerror(errno);
      break;
    }
    if (got == 0) {
      break;
    }
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
    // Checked after each chunk, so a file of exactly most bytes passes and memory exceeds the
    // limit by one chunk at the most.
    if (bytes.size() > most) {
      fault = printable(path) + ": larger than any such file (" + std::to_string(most) +
              " bytes at most)";
      break;
    }
  }
  ::close(descriptor);
  return fault.empty();
}

bool read_bounded(const std::string& path, std::size_t most, std::string& bytes,
                  std::string& fault) {
  const opened_file file = open_regular(path, false);
  if (file.descriptor < 0) {
    fault = file.fault;
    return false;
  }
  return read_all(file.descriptor, path, most, bytes, fault);
}

int make_own_folder(const fs::path& folder) {
  std::error_code made;
  if (fs::is_directory(folder, made)) {
    return 0;
  }
#if defined(_WIN32)
  fs::create_directories(folder, made);
  return made ? made.default_error_condition().value() : 0;
#else
  // Only the last folder gets mode 0700; its parents get the default one. An error in making them
  // is not looked at here, as mkdir then fails and gives the errno.
  fs::create_directories(folder.parent_path(), made);
  return ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST ? errno : 0;
#endif
}
