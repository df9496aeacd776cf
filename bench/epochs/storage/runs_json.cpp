/*
 * Turns the --json files of earlier runs into the same kind of list the record gives, oldest
 * first. read_runs_json settles which files to read and passes them one by one to read_one_run,
 * which checks the format, compares the machine and collects the figures. A file that is refused
 * ends the whole read with its fault and no runs, whereas a file of another machine is only
 * counted.
 */
#include "bench/epochs/storage/runs_json.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "bench/epochs/outputs/json.h"
#include "bench/epochs/storage/json_reader.h"
#include "bench/epochs/storage/read_file.h"
#include "bench/epochs/storage/record_file.h"
#include "bench/epochs/system/printable.h"

namespace fs = std::filesystem;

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
  const json_value* context = member(document, "context", json_value::kind::object);
  const json_value* own =
      context == nullptr ? nullptr : member(*context, "popcount_epochs", json_value::kind::object);
  const json_value* format = member(document, "format", json_value::kind::number);
  const json_value* benchmarks = member(document, "benchmarks", json_value::kind::array);
  // Told before the format is judged, so that a broken file is reported as not JSON rather than as
  // another program's.
  if (!why.empty()) {
    fault = printable(path) + ": " + why + " (not JSON)";
    return false;
  }
  // Format 4 holds every field read here as the current one does.
  if (own == nullptr || format == nullptr || format->number < 4 ||
      format->number > benchmark_json_format || benchmarks == nullptr) {
    fault = printable(path) + ": not a --json file of popcount_epochs (format 4 to " +
            std::to_string(benchmark_json_format) + ")";
    return false;
  }
  const json_value* found = member(*own, "machine", json_value::kind::object);
  // A file that names no machine is not refused: it counts as another machine's.
  of_machine =
      found != nullptr &&
      text_or_empty(member(*found, "processor", json_value::kind::string)) == machine.processor &&
      text_or_empty(member(*found, "host", json_value::kind::string)) == machine.host;
  run.date = text_or_empty(member(*context, "date", json_value::kind::string));
  run.build = text_or_empty(member(*own, "build", json_value::kind::string));
  // An entry lacking any of these is passed over, not refused, unlike a bad figure in the record:
  // a file also holds entries of other kinds, and only an estimate with its interval and a valid
  // time gives a figure.
  for (const json_value& entry : benchmarks->items) {
    const json_value* name = member(entry, "run_name", json_value::kind::string);
    const json_value* aggregate = member(entry, "aggregate_name", json_value::kind::string);
    const json_value* interval = member(entry, "estimate_interval", json_value::kind::object);
    const json_value* ns = member(entry, "real_time");
    if (name != nullptr && aggregate != nullptr && aggregate->text == "estimate" &&
        interval != nullptr && ns != nullptr && is_ns_per_call(*ns)) {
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
  // A path that does not exist is no directory either, so it goes on as a single file and
  // read_one_run gives the fault.
  if (fs::is_directory(path, error)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
      // The extension is compared exactly: a.JSON is left out, and so is a file named just .json,
      // which has no extension to std::filesystem.
      if (entry.path().extension() == ".json" && entry.is_regular_file(error)) {
        files.push_back(entry.path().string());
      }
      // Tested within the loop, so that listing a huge folder stops at the 101st file.
      if (files.size() > runs_json_most_files) {
        fault = printable(path) + ": more than " + std::to_string(runs_json_most_files) +
                " .json files";
        return {};
      }
    }
    // A folder is listed in no set order; sorting makes the reading order, and with it which bad
    // file is named first, the same each time.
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
  // Dates are compared as text, which puts 2025-01-09 before 2025-01-10 because the fields have
  // fixed widths and the year leads.
  std::sort(runs.begin(), runs.end(),
            [](const recorded_run& a, const recorded_run& b) { return a.date < b.date; });
  return runs;
}
