/*
 * Keeps a history of benchmark figures per machine and reads figures back from earlier --json
 * outputs. Both readers take the bytes through read_bounded, parse them with read_json and look
 * members up by name and type, so a malformed file ends in a fault text and an empty result. The
 * machine's processor and host decide whether a file's runs belong here: read_record refuses a
 * record of another machine, while read_runs_json only counts such files. write_record writes the
 * layout that read_record accepts, through open_output and finish_output.
 */
#include "bench/epochs/outputs/record_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "bench/epochs/outputs/json.h"
#include "bench/epochs/outputs/json_reader.h"
#include "bench/epochs/outputs/output_file.h"
#include "bench/epochs/system/printable.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// Written by write_record and required by read_record, so a change of the layout needs a new
// number here. The --json files carry a format number of their own.
constexpr int record_format = 1;
// The figures a run file may hold, in ns per call, as the tools bound them.
constexpr double least_ns = 1e-6;
constexpr double most_ns = 1e9;

// At most most bytes of a file; false, with fault, where it cannot be read
// or holds more.
bool read_bounded(const std::string& path, std::size_t most, std::string& bytes,
                  std::string& fault) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    fault = printable(path) + ": cannot be read";
    return false;
  }
  // One byte more than the limit is asked for: with most at 10, an 11-byte read proves the file
  // too large, while a file of exactly 10 bytes passes. No file size has to be asked for
  // beforehand.
  bytes.assign(most + 1, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets eofbit and failbit, which is the usual case here and no
  // error. Only badbit means that reading itself failed, and gcount then gives the true length.
  if (file.bad()) {
    fault = printable(path) + ": cannot be read";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  if (bytes.size() > most) {
    fault = printable(path) + ": larger than any such file (" + std::to_string(most) +
            " bytes at most)";
    return false;
  }
  return true;
}

// A member that is absent and one of the wrong type both come back as nullptr, so callers need one
// check before using the value.
const json_value* typed(const json_value& value, const char* name, json_value::kind type) {
  const json_value* found = member(value, name);
  return found != nullptr && found->type == type ? found : nullptr;
}

// Both bounds are included, and zero and negative numbers fall below the least. The least, 1e-6,
// is also the smallest step that write_record's six decimals can hold, so it survives being
// written and read again.
bool usable_figure(const json_value& value) {
  return value.type == json_value::kind::number && value.number >= least_ns &&
         value.number <= most_ns;
}

// Absent text reads as empty, so a missing "host" matches a machine whose host is empty and no
// other.
std::string line_text(const json_value* text) { return text == nullptr ? "" : text->text; }

}  // namespace

// An empty result means that the environment names no usable folder. Nothing is created here;
// write_record makes the folder when it is first needed.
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

std::vector<recorded_run> read_record(const std::string& path, const machine_identity& machine,
                                      std::string& fault) {
  std::error_code missing;
  // Having no record yet is no failure: the result is empty and fault stays as it was, which tells
  // this case from a refused file.
  if (!fs::exists(path, missing)) {
    return {};
  }
  std::string bytes;
  if (!read_bounded(path, record_most_bytes, bytes, fault)) {
    return {};
  }
  std::string why;
  const json_value document = read_json(bytes, why);
  const auto refuse = [&](const std::string& text) {
    fault = printable(path) + ": " + text;
    return std::vector<recorded_run>{};
  };
  if (!why.empty()) {
    return refuse(why + " (not JSON)");
  }
  const json_value* format = typed(document, "format", json_value::kind::number);
  const json_value* runs = typed(document, "runs", json_value::kind::array);
  if (format == nullptr || format->number != record_format || runs == nullptr ||
      runs->items.size() > record_most_runs) {
    return refuse("not a record of popcount_epochs (format 1, at most " +
                  std::to_string(record_most_runs) + " runs)");
  }
  // The texts inside the file decide, not the key in its name, so a record copied from elsewhere
  // is refused even under the right name.
  if (line_text(typed(document, "processor", json_value::kind::string)) != machine.processor ||
      line_text(typed(document, "host", json_value::kind::string)) != machine.host) {
    return refuse("the record of another machine");
  }
  std::vector<recorded_run> found;
  for (std::size_t k = 0; k < runs->items.size(); ++k) {
    const json_value& run = runs->items[k];
    const json_value* date = typed(run, "date", json_value::kind::string);
    const json_value* build = typed(run, "build", json_value::kind::string);
    const json_value* figures = typed(run, "figures", json_value::kind::object);
    if (date == nullptr || build == nullptr || figures == nullptr) {
      return refuse("runs[" + std::to_string(k) + "]: expected its date, build and figures");
    }
    recorded_run kept{date->text, build->text, {}};
    // keys and items run in parallel: the name at f belongs to the value at f.
    for (std::size_t f = 0; f < figures->keys.size(); ++f) {
      if (!usable_figure(figures->items[f])) {
        // One unusable figure refuses the whole record, whereas read_one_run merely passes over
        // such an entry.
        return refuse("runs[" + std::to_string(k) + "].figures: a figure that is no ns per call");
      }
      kept.figures.emplace_back(figures->keys[f], figures->items[f].number);
    }
    found.push_back(kept);
  }
  return found;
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
  // These lookups are made before why is checked. That works because read_json gives a null value
  // on a fault, in which member finds nothing.
  const json_value* context = typed(document, "context", json_value::kind::object);
  const json_value* own =
      context == nullptr ? nullptr : typed(*context, "popcount_epochs", json_value::kind::object);
  const json_value* format = typed(document, "format", json_value::kind::number);
  const json_value* benchmarks = typed(document, "benchmarks", json_value::kind::array);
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
  // A file that names no machine counts as another machine's. It is still read to its end and
  // reported as a success, and the caller decides what to do with it.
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
    // Only the aggregate called "estimate" that carries an interval is kept. The interval is
    // tested for presence alone; the figure itself comes from "real_time". Other entries are
    // skipped without a fault.
    if (name != nullptr && aggregate != nullptr && aggregate->text == "estimate" &&
        interval != nullptr && ns != nullptr && usable_figure(*ns)) {
      run.figures.emplace_back(name->text, ns->number);
    }
  }
  return true;
}

}  // namespace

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
      // Checked inside the loop, so that a huge folder is given up at the first file beyond the
      // limit instead of being listed to its end.
      if (files.size() > runs_json_most_files) {
        fault = printable(path) + ": more than " + std::to_string(runs_json_most_files) +
                " .json files";
        return {};
      }
    }
    // Folders are listed in no set order. Sorting makes the reading order repeatable, and with it
    // which of several bad files is named in fault.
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
      // One bad file discards the runs already gathered: the result is all of the files or none.
      return {};
    }
    if (of_machine) {
      runs.push_back(run);
    } else {
      ++other_machines;
    }
  }
  // Dates are compared as text, which gives oldest first where they are all written alike with the
  // largest unit in front.
  std::sort(runs.begin(), runs.end(),
            [](const recorded_run& a, const recorded_run& b) { return a.date < b.date; });
  return runs;
}

// Gives 0 or an errno. The runs must come oldest first, since the cut below drops from the front.
int write_record(const std::string& path, const machine_identity& machine,
                 const std::vector<recorded_run>& runs) {
  const fs::path folder = fs::path(path).parent_path();
  std::error_code made;
  if (!fs::is_directory(folder, made)) {
#if defined(_WIN32)
    fs::create_directories(folder, made);
#else
    // The outer folders get default permissions, and only the last is closed to other users. An
    // error here is not looked at, because the mkdir that follows then fails too and gives its
    // errno. EEXIST is accepted, as another process may have made the folder since the check.
    fs::create_directories(folder.parent_path(), made);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      return errno;
    }
#endif
  }
  output_file out;
  if (const int error = open_output(path, out); error != 0) {
    return error;
  }
  // With a limit of 5 and 7 runs, first is 2 and the last five are kept. The comparison comes
  // first because the unsigned subtraction would wrap round for a shorter list.
  const std::size_t first = runs.size() > record_most_runs ? runs.size() - record_most_runs : 0;
  // An existing regular file is replaced only once the new one is complete, so a failed write
  // leaves the earlier record as it was.
  return finish_output(out, [&](std::FILE* file) {
    std::fprintf(file, "{\n  \"format\": %d,\n  \"processor\": ", record_format);
    write_string(file, machine.processor);
    std::fprintf(file, ",\n  \"host\": ");
    write_string(file, machine.host);
    std::fprintf(file, ",\n  \"runs\": [");
    for (std::size_t k = first; k < runs.size(); ++k) {
      // The comma goes before each run but the first one written, which is first and not 0 when
      // older runs were dropped.
      std::fprintf(file, "%s\n    {\"date\": ", k == first ? "" : ",");
      write_string(file, runs[k].date);
      std::fprintf(file, ", \"build\": ");
      write_string(file, runs[k].build);
      std::fprintf(file, ", \"figures\": {");
      for (std::size_t f = 0; f < runs[k].figures.size(); ++f) {
        std::fprintf(file, "%s", f == 0 ? "" : ", ");
        write_string(file, runs[k].figures[f].first);
        std::fprintf(file, ": %.6f", runs[k].figures[f].second);
      }
      std::fprintf(file, "}}");
    }
    std::fprintf(file, "\n  ]\n}\n");
  });
}
