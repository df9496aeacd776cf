#include "bench/epochs/outputs/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/epochs/system/printable.h"
#include "bench/epochs/system/stop.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr int most_links = 40;  // as many as Linux follows before ELOOP
// Of the target's name in the new file's, so that a long name still leaves
// room for the rest.
constexpr std::size_t name_kept = 64;

#if defined(_WIN32)
constexpr int straight_through = O_WRONLY | O_BINARY;
constexpr int no_follow = 0;
#else
constexpr int straight_through = O_WRONLY | O_NOCTTY | O_CLOEXEC;
constexpr int no_follow = O_NOFOLLOW;
#endif

int errno_of(const std::error_code& error) { return error.default_error_condition().value(); }

void identify(output_file& out, const struct stat& status, const std::string& entry) {
  out.device = static_cast<unsigned long long>(status.st_dev);
  out.inode = static_cast<unsigned long long>(status.st_ino);
  out.entry = entry;
}

// A descriptor of the program's own as an output: refused now, as a write
// to it would be at the end, where it is closed or open for reading only.
int adopt(output_file& out, int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    return errno;
  }
#if !defined(_WIN32)
  if ((fcntl(descriptor, F_GETFL) & O_ACCMODE) == O_RDONLY) {
    return EBADF;
  }
#endif
  out.descriptor = descriptor;
  out.own = true;
  identify(out, status, "");
  return 0;
}

#if !defined(_WIN32)
// The process's open descriptors, where the system lists them, else the
// three every process starts with.
std::vector<int> open_descriptors() {
  DIR* listing = opendir("/dev/fd");
  if (listing == nullptr) {
    return {0, 1, 2};
  }
  std::vector<int> found;
  for (const dirent* entry = readdir(listing); entry != nullptr; entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
      found.push_back(std::atoi(name.c_str()));
    }
  }
  closedir(listing);
  std::sort(found.begin(), found.end());
  return found;
}

// The lowest of this process's descriptors open for writing on file, or -1.
// One open for reading only (a report read, standard input) is not one to
// write through: the file is then replaced as any other.
int own_descriptor(const struct stat& file) {
  for (const int descriptor : open_descriptors()) {
    struct stat open {};
    const int flags = fcntl(descriptor, F_GETFL);
    if (fstat(descriptor, &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino &&
        flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
      return descriptor;
    }
  }
  return -1;
}

// The new file takes the replaced one's permission bits and, where the
// system allows, its owner and group; replacing none, a new file's mode.
// What is at target is looked at, not where a link put there since leads.
int take_mode(int descriptor, const std::string& target) {
  struct stat old {};
  if (lstat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
    const mode_t mask = umask(0);
    umask(mask);
    return fchmod(descriptor, 0666 & ~mask) == 0 ? 0 : errno;
  }
  if (fchown(descriptor, old.st_uid, old.st_gid) != 0 &&
      fchown(descriptor, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Only root may give a file away: another's file becomes the runner's.
  }
  return fchmod(descriptor, old.st_mode & 0777) == 0 ? 0 : errno;
}

// The bytes go straight to the descriptor as write makes them, through a
// FILE whose every write is the program's own: a write into a full pipe
// that a stop signal cuts short would otherwise be taken up again by the C
// library, and wait on; here it ends the output, and so does any failure.
struct stream_target {
  int descriptor;
  int error;
};

ssize_t send_bytes(void* cookie, const char* bytes, std::size_t size) {
  auto& target = *static_cast<stream_target*>(cookie);
  for (std::size_t done = 0; target.error == 0 && done < size;) {
    if (stop_asked()) {
      target.error = EINTR;
      break;
    }
    const ssize_t written = ::write(target.descriptor, bytes + done, size - done);
    if (written < 0) {
      target.error = errno;
    } else {
      done += static_cast<std::size_t>(written);
    }
  }
  if (target.error != 0) {
    errno = target.error;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

std::FILE* stream_to(stream_target& target) {
#if defined(__GLIBC__)
  cookie_io_functions_t functions{};
  functions.write = send_bytes;
  return fopencookie(&target, "w", functions);
#else
  return funopen(
      &target, nullptr,
      [](void* cookie, const char* bytes, int size) {
        return static_cast<int>(send_bytes(cookie, bytes, static_cast<std::size_t>(size)));
      },
      nullptr, nullptr);
#endif
}

int write_bytes(const output_file& out, const std::function<void(std::FILE*)>& write) {
  stream_target target{out.descriptor, 0};
  std::FILE* stream = stream_to(target);
  if (stream == nullptr) {
    return errno;
  }
  std::vector<char> buffer(std::size_t{1} << 16);
  std::setvbuf(stream, buffer.data(), _IOFBF, buffer.size());
  write(stream);
  const bool failed = std::fclose(stream) != 0;
  return target.error != 0 ? target.error : (failed ? EIO : 0);
}

int sync_file(int descriptor) { return fsync(descriptor) == 0 ? 0 : errno; }
#else
int take_mode(int /*descriptor*/, const std::string& /*target*/) { return 0; }

// Windows has no FILE in memory, and its Ctrl-C handler runs on a thread of
// its own, so no write waits on it: the bytes go straight to the file.
// Standard output stays in text mode, its lines ending as the report's do.
int write_bytes(const output_file& out, const std::function<void(std::FILE*)>& write) {
  std::FILE* file = out.own ? stdout : _fdopen(_dup(out.descriptor), "wb");
  if (file == nullptr) {
    return errno;
  }
  errno = 0;
  write(file);
  int error = std::fflush(file) != 0 || std::ferror(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
  if (!out.own && std::fclose(file) != 0 && error == 0) {
    error = errno;
  }
  return error != 0 ? error : (stop_asked() ? EINTR : 0);
}

int sync_file(int descriptor) { return _commit(descriptor) == 0 ? 0 : errno; }
#endif

#if defined(_WIN32)
bool planted(const fs::path& /*link*/) { return false; }
#else
// A link in a sticky folder that neither this user nor the folder's owner
// owns is another user's, made where anyone may make one: the kernel's
// protected_symlinks rule, which a link read here would escape, says it is
// not to be followed.
bool planted(const fs::path& link) {
  struct stat own {};
  struct stat folder {};
  const fs::path parent = link.parent_path();
  if (lstat(link.c_str(), &own) != 0 ||
      ::stat(parent.empty() ? "." : parent.c_str(), &folder) != 0) {
    return false;  // gone meanwhile: what is done next finds out
  }
  return (folder.st_mode & S_ISVTX) != 0 && own.st_uid != geteuid() && own.st_uid != folder.st_uid;
}
#endif

}  // namespace

#if defined(_WIN32)
bool planted_on_the_way(const std::string& /*path*/) { return false; }
#else
bool planted_on_the_way(const std::string& path) {
  std::vector<std::string> left;
  const auto take = [&left](const std::string& text) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t end = std::min(text.find('/', at), text.size());
      if (end > at && text.compare(at, end - at, ".") != 0) {
        parts.push_back(text.substr(at, end - at));
      }
      at = end + 1;
    }
    left.insert(left.begin(), parts.begin(), parts.end());
  };
  take(path);
  // The folder reached so far, every name of it a folder and none a link,
  // so that ".." is its parent as written.
  std::string folder = !path.empty() && path[0] == '/' ? "/" : ".";
  for (int links = 0; !left.empty();) {
    const std::string name = left.front();
    left.erase(left.begin());
    if (name == "..") {
      const std::size_t slash = folder.rfind('/');
      const bool parent_known =
          folder != "." && folder != "/" && folder.compare(slash + 1, 2, "..") != 0;
      if (parent_known) {
        folder.resize(slash == 0 ? 1 : slash);
      } else if (folder != "/") {
        folder += "/..";
      }
      continue;
    }
    std::string next = folder == "/" ? "" : folder;
    next += '/';
    next += name;
    struct stat status {};
    if (lstat(next.c_str(), &status) != 0) {
      return false;
    }
    if (!S_ISLNK(status.st_mode)) {
      if (!S_ISDIR(status.st_mode) && !left.empty()) {
        return false;
      }
      folder = next;
      continue;
    }
    if (planted(next)) {
      return true;
    }
    std::error_code error;
    const std::string target = fs::read_symlink(next, error).string();
    if (error || ++links > most_links) {
      return false;
    }
    if (!target.empty() && target[0] == '/') {
      folder.assign(1, '/');
    }
    take(target);
  }
  return false;
}
#endif

namespace {

// The file a chain of links leads to, path itself where it is no link. A
// link's target is read as the kernel reads it, from the link's own folder;
// one another user planted is not followed.
int final_name(const std::string& path, std::string& target) {
  std::error_code error;
  fs::path name = path;
  for (int links = 0; fs::is_symlink(fs::symlink_status(name, error)); ++links) {
    if (planted(name)) {
      return planted_link;
    }
    const fs::path next = fs::read_symlink(name, error);
    if (error) {
      return errno_of(error);
    }
    if (links == most_links) {
      return ELOOP;
    }
    name = next.is_absolute() ? next : name.parent_path() / next;
  }
  target = name.string();
  return 0;
}

// A new file beside target, the name a path leads to, in the folder the
// kernel finds there (its parent as written, never a folder worked out from
// the text).
int open_new_file(const std::string& target, output_file& out) {
  const fs::path name = target;
  const std::string entry = name.filename().string();
  const fs::path folder = name.parent_path();
  std::string hidden = ".";
  hidden.append(entry, 0, name_kept);
  hidden += ".XXXXXX";
  std::string pattern = (folder / hidden).string();
  const int descriptor = mkstemp(pattern.data());
  if (descriptor < 0) {
    return errno;
  }
  out.descriptor = descriptor;
  out.partial = pattern;
  out.target = target;
  int error = take_mode(descriptor, target);
  struct stat place {};
  if (error == 0 && ::stat(folder.empty() ? "." : folder.string().c_str(), &place) != 0) {
    error = errno;
  }
  if (error != 0) {
    discard_output(out);
    return error;
  }
  identify(out, place, entry);
  return 0;
}

}  // namespace

int open_output(const std::string& path, output_file& out) {
  out = output_file{};
  if (path == "-") {
    out.name = "standard output";
    return adopt(out, 1);
  }
  out.name = path;
  if (planted_on_the_way(path)) {
    return planted_link;
  }
  std::string target;
  if (const int error = final_name(path, target); error != 0) {
    return error;
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return errno == ENOENT ? open_new_file(target, out) : errno;
  }
  if (S_ISDIR(status.st_mode)) {
    return EISDIR;
  }
#if !defined(_WIN32)
  if (const int own = own_descriptor(status); own >= 0) {
    return adopt(out, own);
  }
#endif
  if (S_ISREG(status.st_mode)) {
    return open_new_file(target, out);
  }
  // The name the links lead to, itself never followed: a link put there
  // since fails, and anything but what was found there is refused.
  const int descriptor = ::open(target.c_str(), straight_through | no_follow);
  if (descriptor < 0) {
    return errno;
  }
  struct stat opened {};
  if (fstat(descriptor, &opened) != 0 || opened.st_dev != status.st_dev ||
      opened.st_ino != status.st_ino) {
    ::close(descriptor);
    return EAGAIN;
  }
  out.descriptor = descriptor;
  identify(out, status, "");
  return 0;
}

#if defined(_WIN32)
// Windows gives files no inode: the names decide, made whole and plain,
// and its names are the same file in any case.
std::wstring plain_name(const std::string& name) {
  std::error_code failed;
  fs::path whole = fs::absolute(name, failed);
  if (!failed) {
    whole = fs::weakly_canonical(whole, failed);
  }
  std::wstring text = failed ? fs::path(name).native() : whole.native();
  for (wchar_t& c : text) {
    c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
  }
  return text;
}
#endif

bool same_output(const output_file& a, const output_file& b) {
#if defined(_WIN32)
  return a.name == b.name ||
         (!a.target.empty() && !b.target.empty() && plain_name(a.target) == plain_name(b.target));
#else
  return a.device == b.device && a.inode == b.inode && a.entry == b.entry;
#endif
}

int write_output(output_file& out, const std::function<void(std::FILE*)>& write) {
  int error = write_bytes(out, write);
  if (error == 0 && !out.partial.empty()) {
    error = sync_file(out.descriptor);
  }
  if (!out.own && ::close(out.descriptor) != 0 && error == 0) {
    error = errno;
  }
  out.descriptor = -1;
  if (error != 0) {
    discard_output(out);
  }
  return error;
}

int place_output(output_file& out) {
  if (out.partial.empty()) {
    return 0;
  }
  std::error_code renamed;
  fs::rename(out.partial, out.target, renamed);
  const int error = renamed ? errno_of(renamed) : 0;
  if (error != 0) {
    discard_output(out);
  }
  out.partial.clear();
  return error;
}

int finish_output(output_file& out, const std::function<void(std::FILE*)>& write) {
  const int error = write_output(out, write);
  return error != 0 ? error : place_output(out);
}

void discard_output(output_file& out) {
  if (out.descriptor >= 0 && !out.own) {
    ::close(out.descriptor);
  }
  out.descriptor = -1;
  if (!out.partial.empty()) {
    std::remove(out.partial.c_str());
    out.partial.clear();
  }
}

std::string output_failure(const output_file& out, int error) {
  if (error == EISDIR) {
    return printable(out.name) + ": is a folder, not a file";
  }
  if (error == planted_link) {
    return printable(out.name) + ": cannot write: " + planted_link_words;
  }
  return printable(out.name) + ": cannot write: " + std::strerror(error);
}
