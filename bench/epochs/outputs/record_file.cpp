/*
 * Keeps a JSON record of this machine's runs and their figures, and reads the --json files of
 * earlier runs into the same form. A read goes from checks of the path and folder through
 * open_regular and read_all to parse_record, and its record_read tells by fault, notice, too_large
 * and untrusted what may be done next. add_to_record reads once to see whether there is anything
 * to do, then locks a file beside the record, reads again and has write_record replace the whole
 * file. write_record takes no lock itself, so a caller that writes back what it read has to hold
 * it. Runs stand oldest first, so cuts are made at the front.
 */
#include "bench/epochs/outputs/record_file.h"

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
#include "bench/epochs/outputs/json_reader.h"
#include "bench/epochs/outputs/output_file.h"
#include "bench/epochs/system/file_lock.h"
#include "bench/epochs/system/printable.h"
#include "bench/epochs/system/stop.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// write_record writes this number and parse_record accepts no other; the refusal there spells it
// out as text, to be changed along with it.
constexpr int record_format = 1;
// The figures a run file may hold, in ns per call, as the tools bound them.
constexpr double least_ns = 1e-6;
constexpr double most_ns = 1e9;

#if defined(_WIN32)
constexpr int read_flags = _O_RDONLY | _O_BINARY;
#else
// Never waiting at a FIFO, never taking a terminal.
constexpr int read_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#endif

// How a file to read was opened: its descriptor, or -1 with why not (or
// missing, where nothing is there).
struct opened_file {
  int descriptor = -1;
  bool missing = false;
  // Set for a missing file too, so a caller that takes a missing file for an empty record has to
  // look at missing first, as read_record does.
  std::string fault;
  bool untrusted = false;  // a link, or not this user's alone
};

#if !defined(_WIN32)
// The mask drops the file type and keeps the permission and special bits: 0100664 gives "0664".
std::string mode_text(unsigned mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", mode & 07777U);
  return text;
}
#endif

// Why a folder or file is not this user's alone to write, or nothing.
std::string not_own(const struct stat& status) {
#if defined(_WIN32)
  static_cast<void>(status);
  return "";
#else
  if (status.st_uid != geteuid()) {
    return "another user's (uid " + std::to_string(status.st_uid) + "), not this user's";
  }
  // Reading by others is no objection: 0644 passes, while 0664 has the group's write bit and is
  // refused.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "writable by other users (mode " + mode_text(status.st_mode) + ")";
  }
  return "";
#endif
}

// Opens path to read, a regular file only, at once whatever is there; as a
// record (own), never through a link and only as this user's alone.
opened_file open_regular(const std::string& path, bool own) {
  opened_file found;
#if defined(_WIN32)
  const int flags = read_flags;
#else
  // O_NOFOLLOW makes open fail with ELOOP where the last name is a link, which is what the error
  // text below goes by. It says nothing of links among the folders; read_record has
  // planted_on_the_way look at those first.
  const int flags = read_flags | (own ? O_NOFOLLOW : 0);
#endif
  const int descriptor = ::open(path.c_str(), flags);
  if (descriptor < 0) {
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
  // The open descriptor is examined, not the path, so the file that passes is the file read, even
  // if the name is given to another in between.
  if (fstat(descriptor, &status) != 0) {
    why = std::string("cannot be read: ") + std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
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
  // The descriptor now belongs to the caller; read_all closes it however the reading ends.
  found.descriptor = descriptor;
  return found;
}

// What an open file holds, at most most bytes, read as it comes; false,
// with fault, where it cannot be read or holds more. Closes it.
bool read_all(int descriptor, const std::string& path, std::size_t most, std::string& bytes,
              std::string& fault) {
  bytes.clear();
  std::vector<char> chunk(std::size_t{1} << 16);
  for (;;) {
    const auto got = ::read(descriptor, chunk.data(), static_cast<unsigned>(chunk.size()));
    // A signal that cuts the read short is no failure unless it asked the program to stop; then
    // the read ends with EINTR as its fault.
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
    // Tested after the append, so at most one chunk of 64 KiB is held beyond the limit. bytes is
    // left longer than most on purpose of the caller: read_record tells a file too large from a
    // failed read by that size alone.
    if (bytes.size() > most) {
      fault = printable(path) + ": larger than any such file (" + std::to_string(most) +
              " bytes at most)";
      break;
    }
  }
  ::close(descriptor);
  // The result is whether fault is empty, so it has to be empty when it comes in.
  return fault.empty();
}

// At most most bytes of a regular file, following links; false, with
// fault, where it cannot be read or holds more.
bool read_bounded(const std::string& path, std::size_t most, std::string& bytes,
                  std::string& fault) {
  const opened_file file = open_regular(path, false);
  if (file.descriptor < 0) {
    fault = file.fault;
    return false;
  }
  return read_all(file.descriptor, path, most, bytes, fault);
}

// Makes folder, for this user alone, where it is missing (its parents as
// the system makes them): 0, or the errno of what failed.
int make_own_folder(const fs::path& folder) {
  std::error_code made;
  // A folder already there is taken with the mode and owner it has; judging those is left to
  // read_record.
  if (fs::is_directory(folder, made)) {
    return 0;
  }
#if defined(_WIN32)
  fs::create_directories(folder, made);
  return made ? made.default_error_condition().value() : 0;
#else
  // A failure here is not looked at, because mkdir then fails as well and its errno is the one
  // returned.
  fs::create_directories(folder.parent_path(), made);
  // EEXIST counts as success: another run may have made the folder since the check above.
  return ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST ? errno : 0;
#endif
}

// The lock's file, beside the record it guards.
constexpr const char* record_lock_suffix = ".lock";

// Null stands for a missing member and for one of another kind alike, so callers need a single
// test.
const json_value* typed(const json_value& value, const char* name, json_value::kind type) {
  const json_value* found = member(value, name);
  return found != nullptr && found->type == type ? found : nullptr;
}

// Both bounds are allowed; zero, a negative number and NaN fail the first comparison.
bool usable_figure(const json_value& value) {
  return value.type == json_value::kind::number && value.number >= least_ns &&
         value.number <= most_ns;
}

// A missing text reads as empty, so in the comparisons with a machine it matches only an empty
// one.
std::string line_text(const json_value* text) { return text == nullptr ? "" : text->text; }

}  // namespace

// Gives an empty path where the environment names no usable folder. With HOME=/home/u and no
// XDG_CACHE_HOME it is /home/u/.cache/popcount-bench/record-KEY.json, KEY being what machine_key
// returns.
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
  if (folder.empty()) {
    return "";
  }
  return (folder / ("record-" + machine_key(machine) + ".json")).string();
}

namespace {

// A text of the record, where it is one and no longer than any it keeps.
const json_value* bounded_text(const json_value& value, const char* name) {
  const json_value* text = typed(value, name, json_value::kind::string);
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
  const json_value* format = typed(document, "format", json_value::kind::number);
  const json_value* runs = typed(document, "runs", json_value::kind::array);
  if (format == nullptr || format->number != record_format || runs == nullptr) {
    return refuse("not a record of popcount_epochs (format 1)");
  }
  // The file's name carries the machine's key, but the texts inside decide, so a record copied
  // here under this machine's name is still refused.
  if (line_text(typed(document, "processor", json_value::kind::string)) != machine.processor ||
      line_text(typed(document, "host", json_value::kind::string)) != machine.host) {
    return refuse("the record of another machine");
  }
  // Gathered apart and handed over only at the end: one bad entry refuses the record as a whole,
  // and no part of it reaches read.runs.
  std::vector<recorded_run> found;
  for (std::size_t k = 0; k < runs->items.size(); ++k) {
    const json_value& run = runs->items[k];
    const json_value* date = bounded_text(run, "date");
    const json_value* build = bounded_text(run, "build");
    const json_value* figures = typed(run, "figures", json_value::kind::object);
    // This member may be absent, which counts as false; present with another kind, it refuses the
    // record.
    const json_value* below = member(run, "below");
    const std::string where = "runs[" + std::to_string(k) + "]";
    if (date == nullptr || build == nullptr || figures == nullptr ||
        (below != nullptr && below->type != json_value::kind::boolean)) {
      return refuse(where + ": expected its date and build (texts of " +
                    std::to_string(record_longest_text) +
                    " bytes at most), its figures and whether it was below the record");
    }
    recorded_run kept{date->text, build->text, {}, below != nullptr && below->boolean};
    // An object's keys and items run in parallel: keys[f] names the figure that items[f] holds.
    for (std::size_t f = 0; f < figures->keys.size(); ++f) {
      if (!usable_figure(figures->items[f]) || figures->keys[f].size() > record_longest_text) {
        return refuse(where + ".figures: a figure that is no ns per call");
      }
      kept.figures.emplace_back(figures->keys[f], figures->items[f].number);
    }
    found.push_back(kept);
  }
  if (found.size() > record_most_runs) {
    read.notice = printable(path) + " holds " + std::to_string(found.size()) +
                  " runs, more than the " + std::to_string(record_most_runs) +
                  " it keeps: this run is compared with the newest " +
                  std::to_string(record_most_runs) +
                  ", and the record is cut to them as the next run is added";
    // Two runs over the limit drop the first two, the oldest. The notice set above also has
    // add_to_record rewrite the file for a run that brings no figure of its own.
    found.erase(found.begin(), found.end() - static_cast<std::ptrdiff_t>(record_most_runs));
  }
  read.runs = found;
}

}  // namespace

record_read read_record(const std::string& path, const machine_identity& machine) {
  record_read read;
  // Comes before stat and open, as both follow links among the folders of the path.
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
  // Whoever may write in the folder can put another file under the record's name, so the folder
  // has to pass the same test as the file.
  if (const std::string why = S_ISDIR(status.st_mode) ? not_own(status) : "not a folder";
      !why.empty()) {
    read.fault = "folder " + printable(folder.string()) + ": " + why;
    read.untrusted = true;
    return read;
  }
  const opened_file file = open_regular(path, true);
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
    read.too_large = bytes.size() > record_most_bytes;
    if (!read.too_large) {
      read.fault = fault;
      return read;
    }
    // A notice and not a fault, since add_to_record stops at a fault and the file would then stay
    // too large for good. runs stays empty, so the next write starts the record afresh.
    read.notice = printable(path) + ": larger than any record (" +
                  std::to_string(record_most_bytes) +
                  " bytes at most): this run is not compared with it, and a record of the "
                  "runs from this one on takes its place";
    return read;
  }
  parse_record(bytes, path, machine, read);
  return read;
}

// Returns an empty text when the run is recorded or there was nothing to do, else the reason for
// the user.
std::string add_to_record(const std::string& path, const machine_identity& machine,
                          const recorded_run& run) {
  // Nothing is made in a folder, or beside a file, that is not to be
  // trusted; a run with no figure mends only what needs it.
  const record_read before = read_record(path, machine);
  if (!before.fault.empty()) {
    return before.fault;
  }
  // With no figure to add and nothing to mend, neither folder nor lock file is made.
  if (run.figures.empty() && before.notice.empty()) {
    return "";
  }
  const fs::path folder = fs::path(path).parent_path();
  // The lock's file lies in this folder, so the folder has to exist before lock_file is called.
  if (const int error = make_own_folder(folder); error != 0) {
    return "folder " + printable(folder.string()) + ": cannot be made: " + std::strerror(error);
  }
  const std::string lock_path = path + record_lock_suffix;
  const int lock = lock_file(lock_path);
  if (lock < 0) {
    return printable(lock_path) + ": cannot be locked: " + std::strerror(errno);
  }
  // Another run may have added to the record before the lock was held. Only this second read is
  // written back; using the first would lose that run.
  record_read now = read_record(path, machine);
  std::string fault = now.fault;
  // Decided anew from the second read, as another run may have mended the record meanwhile. A run
  // without figures is still appended below, and write_record leaves it out.
  const bool changed = !run.figures.empty() || now.too_large || !now.notice.empty();
  if (fault.empty() && changed) {
    now.runs.push_back(run);
    if (const int error = write_record(path, machine, now.runs); error != 0) {
      // planted_link is no errno, so strerror has no words for it.
      fault = printable(path) + ": cannot be written: " +
              (error == planted_link ? planted_link_words : std::strerror(error));
    }
  }
  // No return stands between taking the lock and this line, so a failed read or write gives it up
  // too.
  unlock_file(lock);
  return fault;
}

namespace {

// An earlier run's --json: its machine, and the figures it gave an
// interval. Another program's JSON, or another format, is refused.
bool read_one_run(const std::string& path, const machine_identity& machine, recorded_run& run,
                  bool& of_machine, std::string& fault) {
  std::string bytes;
  if (!read_bounded(path, runs_json_most_bytes, bytes, fault)) {
    return false;
  }
  std::string why;
  const json_value document = read_json(bytes, why);
  const json_value* context = typed(document, "context", json_value::kind::object);
  const json_value* own =
      context == nullptr ? nullptr : typed(*context, "popcount_epochs", json_value::kind::object);
  const json_value* format = typed(document, "format", json_value::kind::number);
  const json_value* benchmarks = typed(document, "benchmarks", json_value::kind::array);
  // Tested before the members, so that broken JSON is reported as such and not as another
  // program's file.
  if (!why.empty()) {
    fault = printable(path) + ": " + why + " (not JSON)";
    return false;
  }
  if (own == nullptr || format == nullptr || format->number != benchmark_json_format ||
      benchmarks == nullptr) {
    fault = printable(path) + ": not a --json file of popcount_epochs (format " +
            std::to_string(benchmark_json_format) + ")";
    return false;
  }
  const json_value* found = typed(*own, "machine", json_value::kind::object);
  // Another machine's run, or one that names no machine, is no failure: the function still returns
  // true, and read_runs_json counts the file instead of keeping it.
  of_machine =
      found != nullptr &&
      line_text(typed(*found, "processor", json_value::kind::string)) == machine.processor &&
      line_text(typed(*found, "host", json_value::kind::string)) == machine.host;
  run.date = line_text(typed(*context, "date", json_value::kind::string));
  run.build = line_text(typed(*own, "build", json_value::kind::string));
  for (const json_value& entry : benchmarks->items) {
    const json_value* name = typed(entry, "run_name", json_value::kind::string);
    const json_value* aggregate = typed(entry, "aggregate_name", json_value::kind::string);
    const json_value* interval = typed(entry, "estimate_interval", json_value::kind::object);
    const json_value* ns = member(entry, "real_time");
    // Entries that do not fit are passed over, unlike in parse_record, where one unusable figure
    // refuses everything.
    if (name != nullptr && aggregate != nullptr && aggregate->text == "estimate" &&
        interval != nullptr && ns != nullptr && usable_figure(*ns)) {
      run.figures.emplace_back(name->text, ns->number);
    }
  }
  return true;
}

}  // namespace

// An empty result has two meanings: with fault set the reading failed, without it the files were
// all of other machines, as other_machines then counts. One unreadable file fails the whole call.
// A folder is read at its top level only.
std::vector<recorded_run> read_runs_json(const std::string& path, const machine_identity& machine,
                                         std::size_t& other_machines, std::string& fault) {
  other_machines = 0;
  std::vector<std::string> files;
  std::error_code error;
  if (fs::is_directory(path, error)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
      if (entry.path().extension() == ".json" && entry.is_regular_file(error)) {
        files.push_back(entry.path().string());
      }
      // Counted as the names come in, so a huge folder is given up at the first file over the
      // limit.
      if (files.size() > runs_json_most_files) {
        fault = printable(path) + ": more than " + std::to_string(runs_json_most_files) +
                " .json files";
        return {};
      }
    }
    // A folder lists its files in no set order; sorted, they are read alike each time and the same
    // bad file is the one reported.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
      fault = printable(path) + ": a folder with no .json file";
      return {};
    }
  } else {
    files.push_back(path);
  }
  std::vector<recorded_run> runs;
  for (const std::string& file : files) {
    recorded_run run;
    bool of_machine = false;
    if (!read_one_run(file, machine, run, of_machine, fault)) {
      return {};
    }
    if (of_machine) {
      runs.push_back(run);
    } else {
      ++other_machines;
    }
  }
  // Dates are compared as text, which is the order of time only where they share one form with the
  // largest unit first. A run without a date has an empty text and comes first.
  std::sort(runs.begin(), runs.end(),
            [](const recorded_run& a, const recorded_run& b) { return a.date < b.date; });
  return runs;
}

int write_record(const std::string& path, const machine_identity& machine,
                 const std::vector<recorded_run>& all_runs) {
  if (const int error = make_own_folder(fs::path(path).parent_path()); error != 0) {
    return error;
  }
  // Runs without figures go before the limit is applied, so they take no place from runs that have
  // some.
  std::vector<recorded_run> runs;
  std::copy_if(all_runs.begin(), all_runs.end(), std::back_inserter(runs),
               [](const recorded_run& run) { return !run.figures.empty(); });
  output_file out;
  if (const int error = open_output(path, out); error != 0) {
    return error;
  }
#if !defined(_WIN32)
  // open_output gave the new file the old one's permission bits, or the umask's: 0664 under a
  // umask of 0002, which not_own would refuse at the next read. Where partial is empty no new file
  // was made, and the mode of what is written to is left alone. errno is saved first because
  // discard_output makes calls that can change it.
  if (!out.partial.empty() && fchmod(out.descriptor, 0600) != 0) {
    const int error = errno;
    discard_output(out);
    return error;
  }
#endif
  // Three runs over the limit give 3, so the loop below skips the oldest three.
  const std::size_t first = runs.size() > record_most_runs ? runs.size() - record_most_runs : 0;
  // The new file takes the record's name only once it is written and synced, so a read_record
  // without the lock meets the old record or the new one, never half of one. Failed prints are not
  // tested here; write_output reports them once the stream is flushed.
  return finish_output(out, [&](std::FILE* file) {
    std::fprintf(file, "{\n  \"format\": %d,\n  \"processor\": ", record_format);
    write_string(file, machine.processor);
    std::fprintf(file, ",\n  \"host\": ");
    write_string(file, machine.host);
    std::fprintf(file, ",\n  \"runs\": [");
    for (std::size_t k = first; k < runs.size(); ++k) {
      // Compared with first and not with 0, or a shortened list would open with a comma.
      std::fprintf(file, "%s\n    {\"date\": ", k == first ? "" : ",");
      write_string(file, runs[k].date);
      std::fprintf(file, ", \"build\": ");
      write_string(file, runs[k].build);
      std::fprintf(file, ", \"below\": %s, \"figures\": {", runs[k].below ? "true" : "false");
      for (std::size_t f = 0; f < runs[k].figures.size(); ++f) {
        std::fprintf(file, "%s", f == 0 ? "" : ", ");
        write_string(file, runs[k].figures[f].first);
        // Six decimals are just enough for the least figure allowed, 1e-6, which is written as
        // 0.000001. Figures have to lie within least_ns and most_ns when they come in, as
        // parse_record refuses a whole record for one outside them.
        std::fprintf(file, ": %.6f", runs[k].figures[f].second);
      }
      std::fprintf(file, "}}");
    }
    std::fprintf(file, "\n  ]\n}\n");
  });
}
