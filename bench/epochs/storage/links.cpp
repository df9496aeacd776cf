#include "bench/epochs/storage/links.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr int most_links = 40;  // as many as Linux follows before ELOOP

#if defined(_WIN32)
bool planted(const fs::path& /*link*/) { return false; }
#else
// Whether link is one another user planted, as above.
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
      return error.default_error_condition().value();
    }
    if (links == most_links) {
      return ELOOP;
    }
    name = next.is_absolute() ? next : name.parent_path() / next;
  }
  target = name.string();
  return 0;
}
