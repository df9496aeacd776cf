#include "bench/epochs/plan/run_plan.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "bench/epochs/outputs/json.h"
#include "bench/epochs/system/machine.h"
#include "bench/epochs/system/printable.h"
#include "bench/epochs/timing/epoch_loops.h"
#include "bench/epochs/workers/leader.h"

namespace {

std::vector<planned_build> builds_of(const options& chosen, const char* executable,
                                     bool in_workers) {
  std::string version = version_text;
  version.erase(version.find('\n'));
  std::vector<planned_build> builds = {
      {{printable(executable), version},
       in_workers ? worker_command(executable) : std::vector<std::string>{}}};
  if (!chosen.versus.empty()) {
    builds.push_back({{printable(chosen.versus), ""}, {chosen.versus, "--worker"}});
  }
  return builds;
}

record_use record_of(const options& chosen, run_mode mode) {
  if (mode == run_mode::two_builds || chosen.no_record) {
    return record_use::none;
  }
  return chosen.record_from.empty() ? record_use::machine_record : record_use::earlier_runs;
}

// Why a run of the budget cannot be made, or nothing: a --json run that
// writes every epoch holds at most as many rounds as the tools read, and a
// --time run every block's two rounds (one that warms it up, one at least
// to keep), each round's epochs lasting epoch_ms.
std::string length_refusal(const round_budget& budget, double epoch_ms, std::size_t epochs_a_round,
                           bool every_epoch_in_json) {
  const double round_seconds = static_cast<double>(epochs_a_round) * epoch_ms / 1000;
  // A --time run has at most as many rounds as the time holds at their
  // epochs' length.
  const double rounds = budget.rounds > 0 ? budget.rounds : budget.seconds / round_seconds;
  const std::size_t most_rounds = json_most_rounds(epochs_a_round);
  char why[400] = "";
  if (every_epoch_in_json && rounds > static_cast<double>(most_rounds)) {
    std::snprintf(why, sizeof why,
                  "--json writes every epoch, and the tools read such a file whole, %zu bytes at "
                  "most: %zu rounds of %zu epochs at most, about %.0f s of %g ms epochs; give "
                  "fewer --rounds, a shorter --time or --estimates-only (see --help)",
                  json_most_bytes, most_rounds, epochs_a_round,
                  std::floor(static_cast<double>(most_rounds) * round_seconds), epoch_ms);
  } else if (budget.rounds == 0 && 2 * budget.blocks * round_seconds > budget.seconds) {
    std::snprintf(why, sizeof why,
                  "--time %g cannot hold %d blocks of two rounds, each round's %zu epochs of %g "
                  "ms taking %g s: give a longer --time, fewer --blocks or a shorter --epoch-ms "
                  "(see --help)",
                  budget.seconds, budget.blocks, epochs_a_round, epoch_ms, round_seconds);
  }
  return why;
}

}  // namespace

std::optional<run_plan> plan_of(const options& chosen, const std::vector<slot>& slots,
                                const char* executable, std::string& refusal) {
  const run_mode mode = chosen.versus.empty() ? run_mode::one_build : run_mode::two_builds;
  if (mode == run_mode::two_builds && !workers_supported) {
    refusal =
        "--versus times each build in worker processes of its own, which this program starts on "
        "POSIX systems only (Linux, macOS), not on this one (see --help)";
    return std::nullopt;
  }
  const bool in_workers =
      mode == run_mode::two_builds || (!chosen.one_process && workers_supported);
  run_plan plan{mode,
                builds_of(chosen, executable, in_workers),
                in_workers,
                {},
                chosen.epoch_ms,
                {chosen.rounds, chosen.seconds,
                 chosen.rounds > 0 ? std::min(chosen.blocks, chosen.rounds) : chosen.blocks},
                record_of(chosen, mode),
                chosen.record_from,
                worker_command(executable)[0]};
  plan.design = {chosen.seed ? *chosen.seed : drawn_seed(), slot_groups(slots), plan.builds.size(),
                 placement_count};
  refusal = length_refusal(plan.budget, plan.epoch_ms, plan.builds.size() * slots.size(),
                           !chosen.json_path.empty() && !chosen.estimates_only);
  if (!refusal.empty()) {
    return std::nullopt;
  }
  return plan;
}

run_facts facts_of(const run_plan& plan) {
  run_facts facts{{},
                  "",
                  {0, plan.in_workers, plan.epoch_ms, false, plan.budget.rounds > 0, plan.mode},
                  -1,
                  this_machine(),
                  build_of(plan.own_file)};
  for (const planned_build& build : plan.builds) {
    facts.builds.push_back(build.named);
  }
  facts.instruction_timed = instruction_timed();
  return facts;
}

round_budget after_sizing(const round_budget& budget, double sizing) {
  return {budget.rounds, std::max(budget.seconds - sizing, 1e-6), budget.blocks};
}

measure_rule rule_of(const round_budget& budget, const run_design& design) {
  const std::size_t unit = unit_rounds(design);
  const auto step = [budget, unit](const measure_point& at) {
    const auto block = static_cast<int>(at.block);
    const int round = at.rounds_done;
    measure_step found{};
    if (budget.rounds > 0) {
      const int block_rounds =
          budget.rounds / budget.blocks + (block < budget.rounds % budget.blocks ? 1 : 0);
      found.another = static_cast<int>(at.done_here) < block_rounds;
      found.done = round / static_cast<double>(budget.rounds);
      found.left = round > 0 ? at.elapsed / round * (budget.rounds - round) : 0;
    } else {
      // A unit begun is finished; another begins where the whole of it fits.
      const double block_end = budget.seconds * (block + 1) / budget.blocks;
      found.another = at.done_here % unit != 0 || at.done_here == 0 ||
                      at.elapsed + at.slowest_round * static_cast<double>(unit) <= block_end;
      found.done = std::min(at.elapsed / budget.seconds, 1.0);
      found.left = std::max(budget.seconds - at.elapsed, 0.0);
    }
    if (!found.another && block + 1 == budget.blocks) {
      found.done = 1.0;
      found.left = 0.0;
    }
    return found;
  };
  return {static_cast<std::size_t>(budget.blocks), step};
}

wall_clock::time_point last_moment(const round_budget& budget, wall_clock::time_point start) {
  if (budget.rounds > 0) {
    return wall_clock::time_point::max();
  }
  return start + std::chrono::duration_cast<wall_clock::duration>(
                     std::chrono::duration<double>(1.25 * budget.seconds + 1));
}
