/*
 * Keeps the figures of earlier runs in one JSON file per machine. Reading goes from the outside
 * in: the way to the file, its folder, the file itself, then its JSON through parse_record.
 * add_to_record reads once without the lock to learn whether it may touch anything, then makes the
 * folder, takes the lock, reads again and hands the runs to write_record. A fault ends that
 * course, while a notice lets it go on, because the next write mends what it tells of.
 */
#include "bench/epochs/storage/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "bench/epochs/outputs/json.h"
#include "bench/epochs/storage/json_reader.h"
#include "bench/epochs/storage/output_file.h"
#include "bench/epochs/storage/read_file.h"
#include "bench/epochs/system/file_lock.h"
#include "bench/epochs/system/printable.h"
#include "bench/epochs/timing/measure.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Format 2 says of every run whether it was below the record; a record of
// format 1, which does not, is read as one whose runs all reached the
// fastest state.
constexpr int record_format = 2;
// The lock's file, beside the record it guards.
constexpr const char* record_lock_suffix = ".lock";

}  // namespace

// Both bounds count as inside. Figures read back from the record and figures taken from a run's
// --json pass this same test, so the two can be compared.
bool is_ns_per_call(const json_value& value) {
  return value.type == json_value::kind::number && value.number >= least_ns_per_call &&
         value.number <= most_ns_per_call;
}

std::string record_path(const machine_identity& machine) {
  fs::path folder;
#if defined(_WIN32)
  if (const char* local = std::getenv("LOCALAPPDATA"); local != nullptr && *local != '\0') {
    folder = fs::path(local) / "popcount-bench";
  }
#else
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // The XDG rules ignore a relative path.
  if (cache != nullptr && cache[0] == '/') {
    folder = fs::path(cache) / "popcount-bench";
  } else if (home != nullptr && home[0] == '/') {
    folder = fs::path(home) / ".cache" / "popcount-bench";
  }
#endif
  // With no usable variable the path is empty rather than relative to the working folder.
  if (folder.empty()) {
    return "";
  }
  // The key keeps machines that share a home folder apart, each with a file of its own.
  return (folder / ("record-" + machine_key(machine) + ".json")).string();
}

namespace {

// A text of the record, where it is one and at most as long as any it keeps.
const json_value* bounded_text(const json_value& value, const char* name) {
  // A text of 64 bytes passes; one of 65 gives null, just as a missing one does, so callers test
  // for null alone.
  const json_value* text = member(value, name, json_value::kind::string);
  return text != nullptr && text->text.size() <= record_longest_text ? text : nullptr;
}

// The runs a record's bytes hold, the newest record_most_runs of them;
// fault where it is no record of this machine's.
void parse_record(const std::string& bytes, const std::string& path,
                  const machine_identity& machine, record_read& read) {
  std::string why;
  const json_value document = read_json(bytes, why);
  const auto refuse = [&](const std::string& text) { read.fault = printable(path) + ": " + text; };
  if (!why.empty()) {
    return refuse(why + " (not JSON)");
  }
  const json_value* format = member(document, "format", json_value::kind::number);
  const json_value* runs = member(document, "runs", json_value::kind::array);
  // The number is compared as it stands, so 1.5 is refused as 3 is.
  if (format == nullptr || (format->number != 1 && format->number != record_format) ||
      runs == nullptr) {
    return refuse("not a record of popcount_epochs (format 1 or 2)");
  }
  const bool below_said = format->number == record_format;
  // The file's name carries only a hash of the identity, so the identity itself is compared here
  // before any run is taken.
  if (text_or_empty(member(document, "processor", json_value::kind::string)) != machine.processor ||
      text_or_empty(member(document, "host", json_value::kind::string)) != machine.host) {
    return refuse("the record of another machine");
  }
  // Runs gather here and reach read.runs only at the end, so a refusal halfway through leaves the
  // caller with none.
  std::vector<recorded_run> found;
  for (std::size_t k = 0; k < runs->items.size(); ++k) {
    const json_value& run = runs->items[k];
    const json_value* date = bounded_text(run, "date");
    const json_value* build = bounded_text(run, "build");
    const json_value* figures = member(run, "figures", json_value::kind::object);
    const json_value* below = member(run, "below");
    const std::string where = "runs[" + std::to_string(k) + "]";
    // In format 1 below may be absent and then counts as false; in format 2 its absence refuses
    // the record. Where it is present it must be a boolean in either format, so a 1 in place of
    // true is refused.
    if (date == nullptr || build == nullptr || figures == nullptr ||
        (below != nullptr && below->type != json_value::kind::boolean) ||
        (below == nullptr && below_said)) {
      return refuse(where + ": expected its date and build (texts of " +
                    std::to_string(record_longest_text) +
                    " bytes at most), its figures and whether it was below the record");
    }
    recorded_run kept{date->text, build->text, {}, below != nullptr && below->boolean};
    for (std::size_t f = 0; f < figures->keys.size(); ++f) {
      if (!is_ns_per_call(figures->items[f]) || figures->keys[f].size() > record_longest_text) {
        return refuse(where + ".figures: a figure that is no ns per call");
      }
      kept.figures.emplace_back(figures->keys[f], figures->items[f].number);
    }
    found.push_back(kept);
  }
  // Runs stand oldest first, so the surplus goes from the front: with three too many, the first
  // three are erased. The notice also makes add_to_record write the file when the new run has no
  // figure.
  if (found.size() > record_most_runs) {
    read.notice = printable(path) + " holds " + std::to_string(found.size()) +
                  " runs, more than the " + std::to_string(record_most_runs) +
                  " it keeps: this run is compared with the newest " +
                  std::to_string(record_most_runs) +
                  ", and the record is cut to them as the next run is added";
    found.erase(found.begin(), found.end() - static_cast<std::ptrdiff_t>(record_most_runs));
  }
  read.runs = found;
}

}  // namespace

record_read read_record(const std::string& path, const machine_identity& machine) {
  record_read read;
  if (planted_on_the_way(path)) {
    read.fault = printable(path) + ": " + planted_link_words;
    read.untrusted = true;
    return read;
  }
  const fs::path folder = fs::path(path).parent_path();
  struct stat status {};
  if (::stat(folder.string().c_str(), &status) != 0) {
    return read;  // no folder, no record yet
  }
  // The folder is judged before the file is opened, since whoever may write in a folder can
  // replace the files in it.
  if (const std::string why = S_ISDIR(status.st_mode) ? not_own(status) : "not a folder";
      !why.empty()) {
    read.fault = "folder " + printable(folder.string()) + ": " + why;
    read.untrusted = true;
    return read;
  }
  const opened_file file = open_regular(path, true);
  // This comes before the test of the descriptor, which is -1 for a missing file too: a missing
  // file is an empty record, not a fault.
  if (file.missing) {
    return read;
  }
  if (file.descriptor < 0) {
    read.fault = file.fault;
    read.untrusted = file.untrusted;
    return read;
  }
  std::string bytes;
  std::string fault;
  if (!read_all(file.descriptor, path, record_most_bytes, bytes, fault)) {
    // read_all fails both on an error and on too much, and the bytes it gathered tell which: more
    // than 1048576 is too large. That case leaves fault empty and sets a notice, so that
    // add_to_record still goes on to replace the file.
    read.too_large = bytes.size() > record_most_bytes;
    if (!read.too_large) {
      read.fault = fault;
      return read;
    }
    read.notice = printable(path) + ": larger than any record (" +
                  std::to_string(record_most_bytes) +
                  " bytes at most): this run is not compared with it, and a record of the "
                  "runs from this one on takes its place";
    return read;
  }
  parse_record(bytes, path, machine, read);
  return read;
}

std::string add_to_record(const std::string& path, const machine_identity& machine,
                          const recorded_run& run) {
  // Nothing is made in a folder, or beside a file, that is not to be
  // trusted; a run with no figure mends only what needs it.
  const record_read before = read_record(path, machine);
  if (!before.fault.empty()) {
    return before.fault;
  }
  // With no figure to add and nothing to mend, neither the folder nor the lock's file is made.
  if (run.figures.empty() && before.notice.empty()) {
    return "";
  }
  const fs::path folder = fs::path(path).parent_path();
  // The folder has to come before the lock, whose file lies in it.
  if (const int error = make_own_folder(folder); error != 0) {
    return "folder " + printable(folder.string()) + ": cannot be made: " + std::strerror(error);
  }
  const std::string lock_path = path + record_lock_suffix;
  const int lock = lock_file(lock_path);
  if (lock < 0) {
    return printable(lock_path) + ": cannot be locked: " + std::strerror(errno);
  }
  // Another process may have written between the first read and the lock, so only this second read
  // may be built upon. If two processes each add to a record of five runs, the later one finds six
  // here and writes seven; from its first read it would write six and lose a run.
  record_read now = read_record(path, machine);
  std::string fault = now.fault;
  // Decided anew from the second read: where another process has mended the record meanwhile and
  // this run has no figure, nothing is written.
  const bool changed = !run.figures.empty() || now.too_large || !now.notice.empty();
  if (fault.empty() && changed) {
    // After a too large file now.runs is empty, so the new record starts with this run. A run
    // without figures may be added here as well, since write_record drops it.
    now.runs.push_back(run);
    // planted_link is a result of its own with its own words, so it is told apart before strerror
    // is asked.
    if (const int error = write_record(path, machine, now.runs); error != 0) {
      fault = printable(path) + ": cannot be written: " +
              (error == planted_link ? planted_link_words : std::strerror(error));
    }
  }
  // Each path from the taking of the lock leads here; a return added in between would keep other
  // processes waiting until this one ends.
  unlock_file(lock);
  return fault;
}

int write_record(const std::string& path, const machine_identity& machine,
                 const std::vector<recorded_run>& all_runs) {
  if (const int error = make_own_folder(fs::path(path).parent_path()); error != 0) {
    return error;
  }
  // Runs without figures go before the newest are counted, so that they take no place from runs
  // that have some.
  std::vector<recorded_run> runs;
  std::copy_if(all_runs.begin(), all_runs.end(), std::back_inserter(runs),
               [](const recorded_run& run) { return !run.figures.empty(); });
  output_file out;
  if (const int error = open_output(path, out); error != 0) {
    return error;
  }
#if !defined(_WIN32)
  // The mode is set before the first byte is written, so the contents are never open to others
  // under a wider one. errno is saved first because discard_output may change it.
  if (!out.partial.empty() && fchmod(out.descriptor, 0600) != 0) {
    const int error = errno;
    discard_output(out);
    return error;
  }
#endif
  // With three runs over the limit, first is 3 and the oldest three are left out; at or under the
  // limit it is 0.
  const std::size_t first = runs.size() > record_most_runs ? runs.size() - record_most_runs : 0;
  return finish_output(out, [&](std::FILE* file) {
    std::fprintf(file, "{\n  \"format\": %d,\n  \"processor\": ", record_format);
    write_string(file, machine.processor);
    std::fprintf(file, ",\n  \"host\": ");
    write_string(file, machine.host);
    std::fprintf(file, ",\n  \"runs\": [");
    for (std::size_t k = first; k < runs.size(); ++k) {
      // The comma depends on first, not on 0, because the first run written may be a later one of
      // the list.
      std::fprintf(file, "%s\n    {\"date\": ", k == first ? "" : ",");
      write_string(file, runs[k].date);
      std::fprintf(file, ", \"build\": ");
      write_string(file, runs[k].build);
      // below is written for each run, false included, because parse_record refuses a run of
      // format 2 without it.
      std::fprintf(file, ", \"below\": %s, \"figures\": {", runs[k].below ? "true" : "false");
      for (std::size_t f = 0; f < runs[k].figures.size(); ++f) {
        std::fprintf(file, "%s", f == 0 ? "" : ", ");
        write_string(file, runs[k].figures[f].first);
        // Six decimals are kept, so 1.23456789 comes back as 1.234568.
        std::fprintf(file, ": %.6f", runs[k].figures[f].second);
      }
      std::fprintf(file, "}}");
    }
    std::fprintf(file, "\n  ]\n}\n");
  });
}
