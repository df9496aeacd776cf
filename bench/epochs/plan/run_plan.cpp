#include "bench/epochs/plan/run_plan.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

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

// The seconds a cycle of a run until answered takes at least, each block's
// warm-up round with its rounds.
double cycle_seconds(double round_seconds) {
  return static_cast<double>(answered_cycle * (answered_block_rounds + 1)) * round_seconds;
}

// The budget the options ask for. A run until answered ends where its next
// cycle would not fit in its most seconds, at the pace its blocks show;
// its most blocks only bound a run whose rounds are far quicker than their
// epochs' length says, as a stand-in's.
round_budget budget_of(const options& chosen, double round_seconds) {
  if (chosen.rounds > 0) {
    return {chosen.rounds, 0,
            std::min(chosen.blocks > 0 ? chosen.blocks : fixed_length_blocks, chosen.rounds)};
  }
  if (chosen.seconds > 0) {
    return {0, chosen.seconds, chosen.blocks > 0 ? chosen.blocks : fixed_length_blocks};
  }
  const auto cycles = static_cast<int>(4 * chosen.max_seconds / cycle_seconds(round_seconds));
  return {0, chosen.max_seconds, cycles * static_cast<int>(answered_cycle),
          chosen.precision_pct / 100};
}

// What to say before timing a fixed length of fewer blocks than a figure's
// interval takes, or whose blocks would keep fewer rounds than
// steady_block_rounds (estimate.h), with the length that would give them
// as many; or nothing where they would, or where the run has too few
// rounds for any interval at all. A round takes three quarters of its
// epochs' length on an idle machine (runs of --time 5 to 30, each block's
// start and warm-up with them) and one and a quarter on a busy one: the
// first decides the warning, the second the length it asks for.
std::string length_warning(const round_budget& budget, double round_seconds) {
  if (budget.precision > 0) {
    return "";
  }
  constexpr double pace = 0.75;
  constexpr double busy_pace = 1.25;
  const double blocks = budget.blocks;
  const double kept = budget.rounds > 0 ? budget.rounds / blocks
                                        : budget.seconds / (pace * round_seconds) / blocks - 1;
  // A run too short for any interval whatever its blocks is told so after.
  if (kept * blocks < static_cast<double>(fewest_usable_epochs)) {
    return "";
  }
  char words[400];
  if (budget.blocks < static_cast<int>(fewest_state_blocks)) {
    std::snprintf(words, sizeof words,
                  "warning: a run of %d %s gives no figure an interval, which takes %zu blocks "
                  "that saw the fastest state: give --blocks %zu or more",
                  budget.blocks, budget.blocks == 1 ? "block" : "blocks", fewest_state_blocks,
                  fewest_state_blocks);
    return words;
  }
  if (kept >= static_cast<double>(steady_block_rounds)) {
    return "";
  }
  const double rounds = static_cast<double>(steady_block_rounds) * blocks;
  const char* why =
      "and a block shows the fastest state only where most of its epochs of a trial are in it: "
      "few figures, if any, will have an interval";
  if (budget.rounds > 0) {
    std::snprintf(words, sizeof words,
                  "warning: --rounds %d gives each of %d blocks %.1f rounds, %s; give --rounds "
                  "%.0f or more, or no length, to run until answered",
                  budget.rounds, budget.blocks, kept, why, rounds);
  } else {
    std::snprintf(words, sizeof words,
                  "warning: --time %g gives each of %d blocks about %.1f rounds, %s; give --time "
                  "%.0f or more, or no length, to run until answered",
                  budget.seconds, budget.blocks, std::max(kept, 0.0), why,
                  std::ceil((rounds + blocks) * busy_pace * round_seconds));
  }
  return words;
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
  } else if (budget.precision > 0 && cycle_seconds(round_seconds) > budget.seconds) {
    std::snprintf(why, sizeof why,
                  "--max-time %g cannot hold a cycle of %zu blocks of %d rounds, each round's %zu "
                  "epochs of %g ms taking %g s: give --max-time %.0f or more (see --help)",
                  budget.seconds, answered_cycle, answered_block_rounds + 1, epochs_a_round,
                  epoch_ms, round_seconds, std::ceil(cycle_seconds(round_seconds)));
  } else if (budget.rounds == 0 && budget.precision == 0 &&
             2 * budget.blocks * round_seconds > budget.seconds) {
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
  const std::size_t epochs_a_round = (mode == run_mode::two_builds ? 2 : 1) * slots.size();
  const double round_seconds = static_cast<double>(epochs_a_round) * chosen.epoch_ms / 1000;
  run_plan plan{mode,
                builds_of(chosen, executable, in_workers),
                in_workers,
                {},
                chosen.epoch_ms,
                budget_of(chosen, round_seconds),
                record_of(chosen, mode),
                chosen.record_from,
                worker_command(executable)[0],
                ""};
  plan.design = {chosen.seed ? *chosen.seed : drawn_seed(), slot_groups(slots), plan.builds.size(),
                 placement_count};
  plan.warning = length_warning(plan.budget, round_seconds);
  refusal = length_refusal(plan.budget, plan.epoch_ms, epochs_a_round,
                           !chosen.json_path.empty() && !chosen.estimates_only);
  if (!refusal.empty()) {
    return std::nullopt;
  }
  return plan;
}

run_facts facts_of(const run_plan& plan) {
  run_facts facts{{},
                  "",
                  {0, plan.in_workers, plan.epoch_ms, false, plan.budget.rounds > 0, plan.mode,
                   plan.budget.precision, plan.budget.precision > 0 ? plan.budget.seconds : 0},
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
  return {budget.rounds, std::max(budget.seconds - sizing, 1e-6), budget.blocks, budget.precision};
}

bool looks_after(std::size_t blocks) {
  std::size_t look = 2 * answered_cycle;
  while (look < blocks) {
    look += std::max(answered_cycle, look / 2 / answered_cycle * answered_cycle);
  }
  return look == blocks;
}

namespace {

// What a run until answered knows between its blocks: what the last look
// found, and the blocks it expects to take.
struct answered_state {
  answer_count last;
  std::size_t looks = 0;
  std::size_t blocks_expected = 0;
};

// The blocks a run expects to take, from what a look after blocks found:
// the blocks its widest waiting figure asks, in whole cycles, past the
// next look, within the budget.
std::size_t blocks_expected(std::size_t blocks, const answer_count& found, std::size_t most) {
  const auto asked = static_cast<std::size_t>(
      std::ceil(static_cast<double>(blocks) * found.blocks_factor / answered_cycle));
  std::size_t next = blocks + 1;
  while (!looks_after(next)) {
    ++next;
  }
  return std::min(std::max(asked * answered_cycle, next), most);
}

measure_rule answered_rule(const round_budget& budget, const answer_reader& answers) {
  const auto state = std::make_shared<answered_state>();
  const auto most = static_cast<std::size_t>(budget.blocks);
  const auto step = [budget, state, most](const measure_point& at) {
    measure_step found{
        static_cast<int>(at.done_here) < answered_block_rounds, 0, 0, 0, false, 0, 0, ""};
    const std::size_t expected =
        state->looks > 0 ? state->blocks_expected : std::min(2 * answered_cycle, most);
    const double done_blocks =
        static_cast<double>(at.block) + static_cast<double>(at.done_here) / answered_block_rounds;
    const double pace = done_blocks > 0 ? at.elapsed / done_blocks : 0;
    found.done = std::min(done_blocks / static_cast<double>(expected), 1.0);
    const double asked = std::max(static_cast<double>(expected) - done_blocks, 0.0) * pace;
    const double allowed = std::max(budget.seconds - at.elapsed, 0.0);
    found.left = std::min(asked, allowed);
    found.bounded = allowed <= asked;
    found.looks = state->looks;
    if (state->looks > 0) {
      found.asked = state->last.asked;
      found.answered = state->last.asked - state->last.waiting.size();
      for (std::size_t k = 0; k < state->last.waiting.size() && k < 3; ++k) {
        found.waiting += (k > 0 ? ", " : "") + state->last.waiting[k];
      }
    }
    return found;
  };
  const auto ends_before = [budget, state, most, answers](const epoch_times& so_far,
                                                          double elapsed) {
    const std::size_t blocks = so_far.placement_of.size();
    if (blocks % answered_cycle != 0) {
      return run_end::length;
    }
    if (looks_after(blocks)) {
      state->last = answers(so_far);
      ++state->looks;
      state->blocks_expected = blocks_expected(blocks, state->last, most);
      if (state->last.waiting.empty()) {
        return run_end::answered;
      }
    }
    const double cycle = elapsed / static_cast<double>(blocks) * answered_cycle;
    return blocks >= most || elapsed + cycle > budget.seconds ? run_end::budget : run_end::length;
  };
  return {most, step, ends_before};
}

}  // namespace

measure_rule rule_of(const round_budget& budget, const run_design& design,
                     const answer_reader& answers) {
  if (budget.precision > 0) {
    return answered_rule(budget, answers);
  }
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
