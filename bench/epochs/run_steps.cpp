/*
 * Carries a run's outputs from the options to the disk and tells failures on standard error.
 * outputs_asked makes the list that open_outputs, check_timed and finish_outputs then take in that
 * order, the timing falling between the first two. That list is their shared state: a step that
 * fails passes it to abandon, which discards every output in it, and returns a nonzero status.
 * Each step also polls stop_asked, and a stop is told in place of an error it may have caused.
 */
#include "bench/epochs/run_steps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bench/epochs/system/printable.h"
#include "bench/epochs/system/stop.h"

std::string local_date() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local_now = std::localtime(&now);
  if (local_now == nullptr) {
    return "";
  }
  const std::tm local = *local_now;  // gmtime reuses the same storage
  const std::tm* utc_now = std::gmtime(&now);
  if (utc_now == nullptr) {
    return "";
  }
  const std::tm& utc = *utc_now;
  // tm_yday starts again at 0 each year, so where the years differ the later one is a day ahead.
  // At 00:30 on 1 January local and 23:30 on 31 December UTC, days is 1 and minutes is (24 + 0 -
  // 23) * 60 + 30 - 30 = 60, written +01:00.
  const int days = local.tm_year != utc.tm_year ? (local.tm_year > utc.tm_year ? 1 : -1)
                                                : local.tm_yday - utc.tm_yday;
  const int minutes = (days * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min;
  const int offset = minutes < 0 ? -minutes : minutes;
  char date[32] = "";
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  char zone[16];
  // The sign is written apart from the digits: -30 minutes has 0 hours, which would lose the
  // minus.
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", minutes < 0 ? '-' : '+', offset / 60,
                offset % 60);
  return std::string(date) + zone;
}

double load_average() {
#if defined(_WIN32)
  return -1;
#else
  double load = -1;
  // getloadavg returns how many samples it filled in, so only 1 means load was set.
  return getloadavg(&load, 1) == 1 ? load : -1;
#endif
}

void say(const std::string& message) {
  std::fprintf(stderr, "popcount_epochs: %s\n", message.c_str());
}

namespace {

std::string failure(const output& failed, int error) {
  if (stop_asked()) {
    return "stopped; nothing written";
  }
  if (failed.option.empty()) {
    return std::string("cannot write the results to standard output: ") + std::strerror(error);
  }
  return output_failure(failed.file, error);
}

}  // namespace

void abandon(std::vector<output>& outputs, const std::string& message) {
  for (output& each : outputs) {
    discard_output(each.file);
  }
  say(message);
}

std::vector<output> outputs_asked(const options& chosen,
                                  const std::vector<output_writer>& offered) {
  // The figures, offered with no option, give way where a file option is "-": their path becomes
  // empty and they are dropped below, so the two never mix on standard output.
  const bool file_on_stdout =
      std::any_of(offered.begin(), offered.end(), [&](const output_writer& each) {
        return !each.option.empty() && text_of(chosen, each.option) == "-";
      });
  std::vector<output> asked;
  for (const output_writer& each : offered) {
    const std::string path =
        each.option.empty() ? (file_on_stdout ? "" : "-") : text_of(chosen, each.option);
    if (!path.empty()) {
      asked.push_back({each.option, path, each.write});
    }
  }
  return asked;
}

int open_outputs(std::vector<output>& outputs) {
  for (output& each : outputs) {
    // A stop asked before a FIFO's open would otherwise wait there for good.
    if (stop_asked()) {
      abandon(outputs, "stopped; nothing written");
      return 1;
    }
    if (const int error = open_output(each.path, each.file); error != 0) {
      abandon(outputs, failure(each, error));
      return 1;
    }
  }
  // Two different paths can lead to one file, so the opened files are compared, each pair once,
  // and not the names.
  for (std::size_t a = 0; a < outputs.size(); ++a) {
    for (std::size_t b = a + 1; b < outputs.size(); ++b) {
      const output& one = outputs[a];
      const output& other = outputs[b];
      if (one.option.empty() || other.option.empty() || !same_output(one.file, other.file)) {
        continue;
      }
      const bool on_stdout = one.file.own && one.file.descriptor == 1;
      abandon(outputs, std::string(one.option) + " and " + std::string(other.option) +
                           (on_stdout ? " cannot both go to standard output (see --help)"
                                      : " name the same file (see --help)"));
      return 2;
    }
  }
  return 0;
}

int check_timed(std::vector<output>& outputs, const epoch_times& times) {
  // A worker's failure during a stop falls through, to be told as the stop.
  if (!times.failure.empty() && !stop_asked()) {
    abandon(outputs, times.failure + "; nothing written");
    return 1;
  }
  if (times.stopped || stop_asked()) {
    char words[64];
    std::snprintf(words, sizeof words, "stopped after %.1f s; nothing written", times.seconds);
    abandon(outputs, words);
    return 1;
  }
  return 0;
}

int finish_outputs(std::vector<output>& outputs) {
  if (stop_asked()) {
    abandon(outputs, "stopped; nothing written");
    return 1;
  }
  // The new files first, each whole on the disk; then what goes straight
  // through, standard output among it, whose failure is seen before any
  // new file takes its name; then the names.
  for (const bool new_files : {true, false}) {
    for (output& each : outputs) {
      // partial is empty for an output that goes straight through: the first pass skips those, the
      // second skips the new files.
      if (each.file.partial.empty() == new_files) {
        continue;
      }
      if (const int error = write_output(each.file, each.write); error != 0) {
        // In the second pass some bytes may already have gone out, so a stop there does not say
        // that nothing was written.
        abandon(outputs, !stop_asked() ? failure(each, error)
                         : new_files   ? "stopped; nothing written"
                                       : "stopped while writing " + printable(each.file.name));
        return 1;
      }
    }
  }
  for (output& each : outputs) {
    if (const int error = place_output(each.file); error != 0) {
      abandon(outputs, failure(each, error));
      return 1;
    }
  }
  return 0;
}
