/*
 * Runs a whole comparison of two builds: refuses what cannot be run, opens the outputs, sizes the
 * epochs, times blocks of worker pairs, then works out the figures and writes them. The state is a
 * handful of locals, times, figures and facts, which the output writers and the block starter
 * capture by reference and which are filled in as the run goes on. The order matters: outputs are
 * opened before any timing, so a failure there costs no run, and are finished only once figures
 * and facts are complete.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/epochs/measure.h"
#include "bench/epochs/one_core.h"
#include "bench/epochs/printable.h"
#include "bench/epochs/progress.h"
#include "bench/epochs/run.h"
#include "bench/epochs/run_steps.h"
#include "bench/epochs/slots.h"
#include "bench/epochs/stop.h"
#include "bench/epochs/versus.h"
#include "bench/epochs/versus_json.h"
#include "bench/epochs/versus_results.h"
#include "bench/epochs/worker.h"

int run_versus(const options& chosen, const char* executable) {
  if (!workers_supported) {
    say("--versus times each build in worker processes of its own, which this program starts on "
        "POSIX systems only (Linux, macOS), not on this one (see --help)");
    return 2;
  }
  const std::vector<slot> slots = report_slots();
  const std::size_t n = slots.size();
  // Each slot is timed once per side in a round, so the plan is checked against twice the slots.
  if (!plan_fits(chosen, 2 * n)) {
    return 2;
  }
  catch_stop_signals();

  epoch_times times;
  versus_results figures;
  std::string version = version_text;
  // Keeps the first line only. version_text must contain a newline, as erase throws
  // std::out_of_range when given npos.
  version.erase(version.find('\n'));
  versus_facts facts{
      "", {printable(executable), version, printable(chosen.versus), "", -1}, chosen.epoch_ms, {}};
  // The writers read times, figures and facts when they are called, not now, while these are still
  // empty.
  std::vector<output> outputs = outputs_asked(
      chosen,
      {{"--json", [&](std::FILE* out) { write_versus_json(out, slots, times, figures, facts); }},
       {"", [&](std::FILE* out) {
          print_versus(out, slots, times, figures, facts.sides, chosen.epoch_ms);
        }}});
  if (const int status = open_outputs(outputs); status != 0) {
    return status;
  }

  // Both sides' workers are started from here, so they run where this
  // program does, taking turns on one core.
  facts.sides.core = hold_to_one_core();
  const auto start = std::chrono::steady_clock::now();
  const std::vector<int> pass_counts = passes_for(slots, chosen.epoch_ms);
  const double sizing =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Side B's slots follow side A's, so slot k of B is n + k, the numbering that paired_server and
  // versus_results_of rely on.
  std::vector<slot> both = slots;
  both.insert(both.end(), slots.begin(), slots.end());
  std::vector<int> both_passes = pass_counts;
  both_passes.insert(both_passes.end(), pass_counts.begin(), pass_counts.end());
  progress_line progress = start_progress(chosen.rounds);
  const std::vector<std::string> a_command = worker_command(executable);
  const std::vector<std::string> b_command = {chosen.versus, "--worker"};
  // With a number of rounds given there is no time limit to pass on; otherwise the limit counts
  // from before the sizing.
  const answer_times answers{chosen.epoch_ms, chosen.rounds > 0 ? wall_clock::time_point::max()
                                                                : run_limit(start, chosen.seconds)};
  const block_starter start_block = [&](int block) {
    const std::string number = "worker " + std::to_string(block + 1);
    const epoch_server a =
        start_worker(a_command, {number + " of A", ""}, slots, pass_counts, answers, stop_asked);
    // B's version starts out empty, and only this call is handed the place to put it.
    const epoch_server b = start_worker(b_command, {number + " of B", ""}, slots, pass_counts,
                                        answers, stop_asked, &facts.sides.b_version);
    return paired_server(a, b, n);
  };
  take_in_orphans();
  // The sizing has already used part of the time asked for: 60 s less 2 s of sizing leaves 58. The
  // floor of 1e-6 keeps the plan's seconds positive when sizing took it all.
  times = time_blocks(
      both, both_passes, {chosen.rounds, std::max(chosen.seconds - sizing, 1e-6), chosen.blocks},
      start_block,
      [&](int done, double fraction, double left) {
        show_progress(progress, done, fraction, left);
        return !stop_asked();
      },
      [n](unsigned round) { return versus_order(n, round); });
  // Comes before the status check, so it also runs after a failed or stopped measurement.
  end_orphans();
  clear_progress(progress);
  if (const int status = check_timed(outputs, times); status != 0) {
    return status;
  }
  figures = versus_results_of(slots, times);
  facts.date = local_date();
  // Needs figures worked out first, and must precede finish_outputs so that the writers find the
  // warnings in facts.
  facts.warnings =
      versus_warnings(slots, figures, load_average(), std::thread::hardware_concurrency());
  if (const int status = finish_outputs(outputs); status != 0) {
    return status;
  }
  for (const std::string& warning : facts.warnings) {
    say(warning);
  }
  return 0;
}
