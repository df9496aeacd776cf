#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <string>

// A file read as input, which is hostile until read: a regular file only,
// opened at once whatever is there (never waiting at a FIFO, never taking
// a terminal), and never more of it than asked. One read as this user's
// own (the record) is never read through a link, and only where no other
// user may write it.

// How a file to read was opened: its descriptor, or -1 with why not (or
// missing, where nothing is there).
struct opened_file {
  int descriptor = -1;
  bool missing = false;
  std::string fault;
  bool untrusted = false;  // a link, or not this user's alone
};

// Opens path to read, a regular file only, at once whatever is there; as
// this user's own (own), never through a link and only as theirs alone.
opened_file open_regular(const std::string& path, bool own);

// What an open file holds, at most most bytes, read as it comes; false,
// with fault naming path, where it cannot be read or holds more. Closes
// it.
bool read_all(int descriptor, const std::string& path, std::size_t most, std::string& bytes,
              std::string& fault);

// At most most bytes of a regular file, following links; false, with
// fault, where it cannot be read or holds more.
bool read_bounded(const std::string& path, std::size_t most, std::string& bytes,
                  std::string& fault);

// Why a folder or file is not this user's alone to write, or nothing.
std::string not_own(const struct stat& status);

// Makes folder, for this user alone, where it is missing (its parents as
// the system makes them): 0, or the errno of what failed.
int make_own_folder(const std::filesystem::path& folder);
