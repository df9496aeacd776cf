#include "bench/epochs/run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/epochs/json.h"
#include "bench/epochs/measure.h"
#include "bench/epochs/printable.h"
#include "bench/epochs/progress.h"
#include "bench/epochs/record.h"
#include "bench/epochs/results.h"
#include "bench/epochs/run_steps.h"
#include "bench/epochs/slots.h"
#include "bench/epochs/stop.h"
#include "bench/epochs/worker.h"

namespace {

// What the run is compared with: earlier runs' --json where given, read
// now so that a file that cannot be read is refused before any timing;
// else the machine's record, read at the end.
struct record_source {
  bool compared = false;
  std::string path;  // the record file, where it is the record
  std::vector<recorded_run> runs;
};

bool read_record_source(const options& chosen, const machine_identity& machine,
                        record_source& source) {
  if (chosen.no_record) {
    return true;
  }
  source.compared = true;
  std::string fault;
  if (!chosen.record_from.empty()) {
    std::size_t others = 0;
    source.runs = read_runs_json(chosen.record_from, machine, others, fault);
    if (!fault.empty()) {
      say("--record-from " + fault);
      return false;
    }
    if (others > 0) {
      say("--record-from: " + std::to_string(others) + " of the runs read are another machine's, " +
          "and left out");
    }
    return true;
  }
  source.path = record_path(machine);
  return true;
}

// The record as it was, this run compared with it; and, unless it came
// from --record-from, the record with this run added, where it reached the
// fastest state the record shows.
void use_record(const std::vector<slot>& slots, results& figures, const run_facts& facts,
                record_source& source) {
  if (!source.compared) {
    return;
  }
  std::string fault;
  if (!source.path.empty()) {
    source.runs = read_record(source.path, facts.machine, fault);
    if (!fault.empty()) {
      say("the record " + fault + ": it is left as it is, and this run is not compared with it");
      source.path.clear();
    }
  }
  compare_figures(slots, figures, source.runs,
                  run_of(slots, figures, true, facts.date, facts.build));
}

void add_to_record(const std::vector<slot>& slots, const results& figures, const run_facts& facts,
                   record_source& source) {
  if (source.path.empty() || figures.record.below) {
    return;
  }
  source.runs.push_back(run_of(slots, figures, false, facts.date, facts.build));
  if (const int error = write_record(source.path, facts.machine, source.runs); error != 0) {
    say("the record " + printable(source.path) + " cannot be written: " + std::strerror(error));
  }
}

}  // namespace

int run_epochs(const options& chosen, const char* executable) {
  const std::vector<slot> slots = report_slots();
  if (!plan_fits(chosen, slots.size())) {
    return 2;
  }
  catch_stop_signals();

  epoch_times times;
  results figures;
  const bool one_process = chosen.one_process || !workers_supported;
  const std::vector<std::string> worker = worker_command(executable);
  run_facts facts{
      printable(executable), "", {0, !one_process, chosen.epoch_ms, false}, {}, this_machine(),
      build_of(worker[0])};
  record_source record;
  if (!read_record_source(chosen, facts.machine, record)) {
    return 1;
  }
  facts.shape.record = record.compared;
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
  if (chosen.json_path != "-" && chosen.report_path != "-") {
    outputs.push_back(
        {"-",
         {},
         [&](std::FILE* out) { print_results(out, slots, times, figures, facts.shape); },
         true});
  }
  if (const int status = open_outputs(outputs); status != 0) {
    return status;
  }

  // The time asked holds the sizing of the epochs as well as the rounds;
  // what is left is never nothing, for the first round runs whatever it is.
  const auto start = std::chrono::steady_clock::now();
  const std::vector<int> pass_counts = passes_for(slots, chosen.epoch_ms);
  const double sizing =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  progress_line progress = start_progress(chosen.rounds);
  const std::string way_out =
      "where the program cannot start itself anew, as under an emulator, --one-process runs every "
      "block in itself";
  const answer_times answers{chosen.epoch_ms, chosen.rounds > 0 ? wall_clock::time_point::max()
                                                                : run_limit(start, chosen.seconds)};
  const block_starter start_block = [&](int block) {
    return one_process ? epochs_here(slots, pass_counts, read_thread_account, stop_asked)
                       : start_worker(worker, {"worker " + std::to_string(block + 1), way_out},
                                      slots, pass_counts, answers, stop_asked);
  };
  if (!one_process) {
    take_in_orphans();
  }
  times = time_blocks(slots, pass_counts,
                      {chosen.rounds, std::max(chosen.seconds - sizing, 1e-6), chosen.blocks},
                      start_block, [&](int done, double fraction, double left) {
                        show_progress(progress, done, fraction, left);
                        return !stop_asked();
                      });
  end_orphans();
  clear_progress(progress);
  if (const int status = check_timed(outputs, times); status != 0) {
    return status;
  }
  figures = results_of(slots, times);
  facts.date = local_date();
  facts.shape.blocks = times.placement_of.size();
  use_record(slots, figures, facts, record);
  facts.warnings = warnings_of(slots, figures, load_average(), std::thread::hardware_concurrency());
  if (const int status = finish_outputs(outputs); status != 0) {
    return status;
  }
  for (const std::string& warning : facts.warnings) {
    say(warning);
  }
  add_to_record(slots, figures, facts, record);
  return 0;
}
