#include "bench/epochs/run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/epochs/json.h"
#include "bench/epochs/measure.h"
#include "bench/epochs/output_file.h"
#include "bench/epochs/progress.h"
#include "bench/epochs/results.h"
#include "bench/epochs/slots.h"
#include "bench/epochs/stop.h"
#include "bench/epochs/worker.h"

namespace {

// Now in local time with its offset from UTC, as the tools' context.json
// writes its date: 2026-12-19T08:42:00+01:00.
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
  const int days = local.tm_year != utc.tm_year ? (local.tm_year > utc.tm_year ? 1 : -1)
                                                : local.tm_yday - utc.tm_yday;
  const int minutes = (days * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min;
  const int offset = minutes < 0 ? -minutes : minutes;
  char date[32] = "";
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", minutes < 0 ? '-' : '+', offset / 60,
                offset % 60);
  return std::string(date) + zone;
}

// The load average over the last minute, or -1 where the system does not
// say.
double load_average() {
#if defined(_WIN32)
  return -1;
#else
  double load = -1;
  return getloadavg(&load, 1) == 1 ? load : -1;
#endif
}

void say(const std::string& message) {
  std::fprintf(stderr, "popcount_epochs: %s\n", message.c_str());
}

// An output of the run and what fills it once the figures are known.
struct output {
  std::string path;
  output_file file;
  std::function<void(std::FILE*)> write;
  bool figures;  // the figures, on standard output
};

// Ends a run that failed: no output it opened is left half made.
void abandon(std::vector<output>& outputs, const std::string& message) {
  for (output& each : outputs) {
    discard_output(each.file);
  }
  say(message);
}

std::string failure(const output& failed, int error) {
  if (stop_asked()) {
    return "stopped; nothing written";
  }
  if (failed.figures) {
    return std::string("cannot write the results to standard output: ") + std::strerror(error);
  }
  return output_failure(failed.file, error);
}

}  // namespace

int run_epochs(const options& chosen, const char* executable) {
  const std::vector<slot> slots = report_slots();
  // Each block times a round that warms it up and one round at least.
  const double round_seconds = static_cast<double>(slots.size()) * chosen.epoch_ms / 1000;
  if (chosen.rounds == 0 && 2 * chosen.blocks * round_seconds > chosen.seconds) {
    char why[240];
    std::snprintf(why, sizeof why,
                  "--time %g cannot hold %d blocks of two rounds, each round's %zu epochs of %g "
                  "ms taking %g s: give a longer --time, fewer --blocks or a shorter --epoch-ms "
                  "(see --help)",
                  chosen.seconds, chosen.blocks, slots.size(), chosen.epoch_ms, round_seconds);
    say(why);
    return 2;
  }
  catch_stop_signals();

  epoch_times times;
  results figures;
  const bool one_process = chosen.one_process || !workers_supported;
  run_facts facts{executable, "", {0, !one_process, chosen.epoch_ms}, {}};
  std::vector<output> outputs;
  if (!chosen.json_path.empty()) {
    outputs.push_back({chosen.json_path,
                       {},
                       [&](std::FILE* out) {
                         write_benchmark_json(out, slots, times, figures, facts,
                                              chosen.estimates_only ? json_detail::estimates_only
                                                                    : json_detail::every_epoch);
                       },
                       false});
  }
  if (!chosen.report_path.empty()) {
    outputs.push_back({chosen.report_path,
                       {},
                       [&](std::FILE* out) { write_derived_report(out, slots, figures); },
                       false});
  }
  const bool figures_on_stdout = chosen.json_path != "-" && chosen.report_path != "-";
  if (figures_on_stdout) {
    outputs.push_back(
        {"-",
         {},
         [&](std::FILE* out) { print_results(out, slots, times, figures, facts.shape); },
         true});
  }
  // Opened as a shell opens a redirection, before the work: a file that
  // cannot be written is refused now, and a FIFO waits here for its reader.
  for (output& each : outputs) {
    if (const int error = open_output(each.path, each.file); error != 0) {
      abandon(outputs, failure(each, error));
      return 1;
    }
  }
  const std::size_t files = outputs.size() - (figures_on_stdout ? 1 : 0);
  if (files == 2 && same_output(outputs[0].file, outputs[1].file)) {
    const bool on_stdout = outputs[0].file.own && outputs[0].file.descriptor == 1;
    abandon(outputs, on_stdout
                         ? "--json and --report cannot both go to standard output (see --help)"
                         : "--json and --report name the same file (see --help)");
    return 2;
  }

  // The time asked holds the sizing of the epochs as well as the rounds;
  // what is left is never nothing, for the first round runs whatever it is.
  const auto start = std::chrono::steady_clock::now();
  const std::vector<int> pass_counts = passes_for(slots, chosen.epoch_ms);
  const double sizing =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  progress_line progress = start_progress(chosen.rounds);
  const std::vector<std::string> worker = worker_command(executable);
  const block_starter start_block = [&](int block) {
    return one_process
               ? epochs_here(slots, pass_counts, read_thread_account, stop_asked)
               : start_worker(worker, block + 1, slots, pass_counts, chosen.epoch_ms, stop_asked);
  };
  times = time_blocks(slots, pass_counts,
                      {chosen.rounds, std::max(chosen.seconds - sizing, 1e-6), chosen.blocks},
                      start_block, [&](int done, double fraction, double left) {
                        show_progress(progress, done, fraction, left);
                        return !stop_asked();
                      });
  clear_progress(progress);
  if (!times.failure.empty() && !stop_asked()) {
    abandon(outputs, times.failure + "; nothing written");
    return 1;
  }
  if (times.stopped || stop_asked()) {
    abandon(outputs, "stopped; nothing written");
    return 1;
  }
  figures = results_of(slots, times);
  facts.date = local_date();
  facts.shape.blocks = times.placement_of.size();
  facts.warnings = warnings_of(slots, figures, load_average(), std::thread::hardware_concurrency());
  for (output& each : outputs) {
    if (const int error = finish_output(each.file, each.write); error != 0) {
      abandon(outputs,
              stop_asked() ? "stopped while writing " + each.file.name : failure(each, error));
      return 1;
    }
  }
  for (const std::string& warning : facts.warnings) {
    say(warning);
  }
  return 0;
}
