#include "bench/epochs/run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/epochs/figures/answered.h"
#include "bench/epochs/figures/record.h"
#include "bench/epochs/figures/results.h"
#include "bench/epochs/figures/run_result.h"
#include "bench/epochs/outputs/derived_report.h"
#include "bench/epochs/outputs/json.h"
#include "bench/epochs/outputs/progress.h"
#include "bench/epochs/outputs/text.h"
#include "bench/epochs/outputs/text_layout.h"
#include "bench/epochs/outputs/versus_json.h"
#include "bench/epochs/outputs/warnings.h"
#include "bench/epochs/plan/run_plan.h"
#include "bench/epochs/run_steps.h"
#include "bench/epochs/storage/record_file.h"
#include "bench/epochs/storage/runs_json.h"
#include "bench/epochs/system/machine.h"
#include "bench/epochs/system/one_core.h"
#include "bench/epochs/system/printable.h"
#include "bench/epochs/system/stop.h"
#include "bench/epochs/system/terminal.h"
#include "bench/epochs/timing/measure.h"
#include "bench/epochs/timing/slots.h"
#include "bench/epochs/workers/follower_check.h"
#include "bench/epochs/workers/leader.h"
#include "bench/epochs/workers/orphans.h"

namespace {

// What the run is compared with, read before any timing so that a file
// that cannot be read or trusted is said at once and never waited at:
// earlier runs' --json where given, else the machine's record. This run's
// figures as the record keeps them are made before the comparison marks
// them unsteady, to be added whatever it found.
struct record_source {
  bool compared = false;
  std::string path;   // the record file, where it is the record and may be added to
  std::string shown;  // what the run was compared with, as the messages name it
  bool refused = false;
  std::vector<recorded_run> runs;
  recorded_run this_run;
};

bool read_record_source(const run_plan& plan, const machine_identity& machine,
                        record_source& source) {
  if (plan.record == record_use::none) {
    return true;
  }
  source.compared = true;
  if (plan.record == record_use::earlier_runs) {
    std::size_t others = 0;
    std::string fault;
    source.shown = "--record-from " + printable(plan.record_from);
    source.runs = read_runs_json(plan.record_from, machine, others, fault);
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
  if (source.path.empty()) {
    return true;
  }
  source.shown = printable(source.path);
  const record_read read = read_record(source.path, machine);
  if (!read.notice.empty()) {
    say("the record " + read.notice);
  }
  if (!read.fault.empty()) {
    say("the record " + read.fault +
        ": it is left as it is, and this run is neither compared with it nor added to it (" +
        (read.untrusted ? "a record is trusted as this user's alone: remove it, give "
                          "XDG_CACHE_HOME a folder of this user's own, or run with --no-record"
                        : "mend or remove it, or run with --no-record") +
        ")");
    source.path.clear();
  }
  source.refused = !read.fault.empty() || read.too_large;
  source.runs = read.runs;
  return true;
}

// This run compared with the record as it was.
void use_record(const std::vector<slot>& slots, results& figures, const run_facts& facts,
                record_source& source) {
  if (!source.compared) {
    return;
  }
  source.this_run = run_of(slots, figures, false, facts.date, facts.build);
  compare_figures(slots, figures, source.runs,
                  run_of(slots, figures, true, facts.date, facts.build));
  source.this_run.below = figures.record.below;
  figures.record.source = source.shown;
  figures.record.refused = source.refused;
}

// This run added to the record, where it is the record: 0, or 1 where a
// stop came while it waited for another run's change to it.
int add_run_to_record(record_source& source, const run_facts& facts) {
  if (source.path.empty()) {
    return 0;
  }
  if (const std::string fault = add_to_record(source.path, facts.machine, source.this_run);
      !fault.empty()) {
    if (stop_asked()) {
      say("stopped while waiting to add this run to the record " + source.shown +
          ", which another run was changing: the record is left as it was");
      return 1;
    }
    say("the record " + fault + ": this run is not added to it");
  }
  return 0;
}

// The outputs asked for, each written from the finished result.
std::vector<output> outputs_of(const options& chosen, const run_plan& plan,
                               const std::vector<slot>& slots, const epoch_times& times,
                               const run_result& result) {
  const bool versus = plan.mode == run_mode::two_builds;
  const json_detail detail =
      chosen.estimates_only ? json_detail::estimates_only : json_detail::every_epoch;
  return outputs_asked(
      chosen,
      {{"--json",
        [&, versus, detail](std::FILE* out) {
          if (versus) {
            write_versus_json(out, slots, times, result);
          } else {
            write_benchmark_json(out, slots, times, result, detail);
          }
        }},
       {"--report", [&](std::FILE* out) { write_derived_report(out, slots, result.builds[0]); }},
       {"", [&](std::FILE* out) {
          const std::size_t columns = text_columns(stdout);
          print_run(out, slots, times, result, columns > 0 ? columns : default_text_width);
        }}});
}

// Every block's epochs, each block's workers started as it begins, with
// progress shown; a worker's version lands in facts.
epoch_times time_run(const run_plan& plan, const std::vector<slot>& slots, run_facts& facts) {
  const bool versus = plan.mode == run_mode::two_builds;
  const auto start = std::chrono::steady_clock::now();
  const std::vector<int> pass_counts = passes_for(slots, plan.epoch_ms);
  const double sizing =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  progress_line progress = start_progress(plan.budget.rounds, plan.budget.precision > 0);
  const std::string way_out =
      "where the program cannot start itself anew, as under an emulator, --one-process runs every "
      "block in itself";
  const answer_times answers{plan.epoch_ms, last_moment(plan.budget, start), past_last_moment};
  const block_starter start_block = [&](int block) {
    std::vector<epoch_server> servers(plan.builds.size());
    const auto index = static_cast<std::size_t>(block);
    for (std::size_t k = 0; k < plan.builds.size(); ++k) {
      const std::size_t side = (started_first(plan.design, index) + k) % plan.builds.size();
      const std::string name = "worker " + std::to_string(block + 1) +
                               (versus ? std::string(" of ") + "AB"[side] : std::string());
      servers[side] = plan.builds[side].worker.empty()
                          ? epochs_here(slots, pass_counts, read_thread_account, stop_asked)
                          : start_worker(plan.builds[side].worker, {name, versus ? "" : way_out},
                                         slots, pass_counts, answers, stop_asked,
                                         side > 0 ? &facts.builds[side].version : nullptr);
    }
    return serve_sides(servers);
  };
  if (plan.in_workers) {
    take_in_orphans();
  }
  const double precision = plan.budget.precision;
  const answer_reader answered = [&slots, &plan, precision](const epoch_times& so_far) {
    return answers_so_far(slots, so_far, plan.mode, precision);
  };
  epoch_times times = time_blocks(plan.design, slots, pass_counts,
                                  rule_of(after_sizing(plan.budget, sizing), plan.design, answered),
                                  start_block, [&](int done, const measure_step& step) {
                                    show_progress(progress, done, step);
                                    return !stop_asked();
                                  });
  end_orphans();
  clear_progress(progress);
  return times;
}

// The run's figures once its blocks are timed, with how it ran and, in a
// run until answered, how far they answer it.
run_result finished_result(const run_plan& plan, const std::vector<slot>& slots,
                           const epoch_times& times, run_facts& facts) {
  facts.date = local_date();
  facts.shape.blocks = times.placement_of.size();
  run_result result = result_of(slots, times, facts);
  if (plan.budget.precision > 0) {
    result.answers = answered_within(slots, result, plan.budget.precision);
  }
  return result;
}

}  // namespace

int run_epochs(const options& chosen, const char* executable) {
  const std::vector<slot> slots = report_slots();
  std::string refusal;
  const std::optional<run_plan> plan = plan_of(chosen, slots, executable, refusal);
  if (!plan) {
    say(refusal);
    return 2;
  }
  catch_stop_signals();
  if (!plan->warning.empty()) {
    say(plan->warning);
  }

  run_facts facts = facts_of(*plan);
  record_source record;
  if (!read_record_source(*plan, facts.machine, record)) {
    return 1;
  }
  facts.shape.record = record.compared;
  epoch_times times;
  run_result result;
  std::vector<output> outputs = outputs_of(chosen, *plan, slots, times, result);
  if (const int status = open_outputs(outputs); status != 0) {
    return status;
  }

  // Two builds' workers are started from here, so that they run where this
  // program does, taking turns on one core.
  const bool versus = plan->mode == run_mode::two_builds;
  if (versus) {
    facts.core = hold_to_one_core();
  }
  times = time_run(*plan, slots, facts);
  if (const int status = check_timed(outputs, times); status != 0) {
    return status;
  }
  if (const std::string untrue =
          versus ? untrue_floor(slots, times, plan->builds.back().named.program) : "";
      !untrue.empty()) {
    abandon(outputs, untrue);
    return 1;
  }
  result = finished_result(*plan, slots, times, facts);
  use_record(slots, result.builds[0], facts, record);
  result.warnings = warnings_of(slots, result, load_average(), std::thread::hardware_concurrency());
  if (const int status = finish_outputs(outputs); status != 0) {
    return status;
  }
  if (const std::string line = end_line(result, times); !line.empty()) {
    say(line);
  }
  for (const std::string& warning : result.warnings) {
    say(warning);
  }
  return add_run_to_record(record, facts);
}
