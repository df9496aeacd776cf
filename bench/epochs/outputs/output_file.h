#pragma once

#include <cstdio>
#include <functional>
#include <string>

// A file popcount_epochs writes, opened before the run, so that a path that
// cannot be written is refused before any timing, and written after it, as
// docs/outputs.md says for the program and the tools alike:
//
// - "-", and any path that is one of the program's own descriptors open for
//   writing (decided by device and inode, so /dev/stdout, /proc/self/fd/1
//   and the name of the file standard output goes to are all one), is
//   written through that descriptor, at its place;
// - a folder is refused;
// - anything else that exists and is not a regular file (a device, a FIFO)
//   is opened as it is and written straight through, never replaced;
// - a regular file, or a name not yet taken, is written into a new file
//   beside it, made by this program alone (created exclusively under a
//   name of its own, never through a link), which takes the name only once
//   whole; it keeps the replaced file's permission bits, and its owner
//   where the system allows; a link, or a chain of them, is left as it is
//   and the file it leads to is written so;
// - but a link in a sticky folder (/tmp) that neither this user nor the
//   folder's owner owns is refused, never followed, as the kernel's
//   protected_symlinks rule has it, wherever the path meets it; and the
//   name the links lead to is itself opened or replaced without following
//   a link.
struct output_file {
  std::string name;     // the path as given, "standard output" for "-"
  int descriptor = -1;  // where the bytes go
  bool own = false;     // the descriptor is the program's own, left open
  std::string partial;  // the new file, until it takes target's name
  std::string target;
  // What is written, to tell whether two outputs are one: the file's device
  // and inode, or its folder's and its name there.
  unsigned long long device = 0;
  unsigned long long inode = 0;
  std::string entry;
};

// Whether resolving path, component by component as the kernel does,
// meets a link another user planted (a link in a sticky folder that
// neither this user nor the folder's owner owns): in the folders it names,
// in its last name, or on the way a link's target takes. Where the walk
// cannot go on (a name not there yet, a loop), it meets none, and what is
// done next with the path finds out why.
bool planted_on_the_way(const std::string& path);

// Opens path into out: 0, or the errno of what failed (EISDIR for a folder;
// EINTR where a stop was asked while it waited, as at a FIFO no one reads),
// or planted_link for a link that another user planted.
constexpr int planted_link = -1;
constexpr const char* planted_link_words =
    "a link another user made in a sticky folder is not followed";
int open_output(const std::string& path, output_file& out);

// Whether two opened outputs would write the same file.
bool same_output(const output_file& a, const output_file& b);

// Writes what write makes into an opened output, a new file to the disk,
// and closes it: 0, or the errno of what failed (EINTR for a stop asked
// meanwhile), in which case the new file is gone. A new file then waits,
// under its own name, for place_output.
int write_output(output_file& out, const std::function<void(std::FILE*)>& write);

// Gives a written new file the target's name (nothing to do for any other
// output): 0, or the errno of what failed, in which case it is gone.
int place_output(output_file& out);

// Both, for an output that is written alone.
int finish_output(output_file& out, const std::function<void(std::FILE*)>& write);

// Closes an opened output that will not be written, removing its new file.
void discard_output(output_file& out);

// What went wrong, as the user reads it: "NAME: is a folder, not a file" or
// "NAME: cannot write: REASON".
std::string output_failure(const output_file& out, int error);
