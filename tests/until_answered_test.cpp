#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/epochs/figures/answered.h"
#include "bench/epochs/figures/results.h"
#include "bench/epochs/plan/run_plan.h"
#include "bench/epochs/timing/measure.h"
#include "bench/epochs/timing/slots.h"
#include "bench/harness/rounds.h"
#include "bench/harness/schedule_check.h"
#include "bench/harness/timing_loop.h"

namespace {

// A run until answered of the report's slots, each block's epochs of a
// slot all lasting what span_ns gives for the block and the slot (one pass
// each), as a stand-in's that takes no time: its budget is its most
// blocks.
using stand_in_spans = std::function<std::int64_t(int block, std::size_t slot)>;

struct stand_in_run {
  epoch_times times;
  std::vector<measure_step> steps;  // as the progress saw them
};

stand_in_run run_until_answered(const stand_in_spans& span_ns, int most_blocks,
                                std::uint64_t seed = 3) {
  const std::vector<slot> slots = report_slots();
  const std::vector<int> passes(slots.size(), 1);
  const run_design design{seed, slot_groups(slots), 1, placement_count};
  const round_budget budget{0, 1e6, most_blocks, 0.005};
  const answer_reader answers = [&](const epoch_times& so_far) {
    return answers_so_far(slots, so_far, run_mode::one_build, budget.precision);
  };
  stand_in_run run;
  run.times = time_blocks(
      design, slots, passes, rule_of(budget, design, answers),
      [&](int block) {
        const epoch_server server = [&span_ns, block](std::size_t,
                                                      const std::vector<std::size_t>& order) {
          epoch_batch batch;
          for (const std::size_t each : order) {
            batch.records.push_back({span_ns(block, each), {0, 0, 0}});
          }
          return batch;
        };
        return serve_sides({server});
      },
      [&](int, const measure_step& step) {
        run.steps.push_back(step);
        return true;
      });
  return run;
}

// Each slot's own cost, 10 to 50 ns a call.
std::int64_t steady_span(std::size_t slot) {
  return std::int64_t{calls_per_pass} * 10 * static_cast<std::int64_t>(1 + slot % 5);
}

TEST(UntilAnswered, LooksAfterTwoCyclesThenEachHalfAsManyAgainAsTheLast) {
  std::vector<std::size_t> looks;
  for (std::size_t blocks = 1; blocks <= 160; ++blocks) {
    if (looks_after(blocks)) {
      looks.push_back(blocks);
    }
  }
  EXPECT_EQ(looks, (std::vector<std::size_t>{16, 24, 32, 48, 72, 104, 152}));
}

// Its blocks hold whole cycles of the schedule's design, so that a run
// ended after any cycle meets every factor alike on either side.
TEST(UntilAnswered, ItsBlocksLeaveNoFactorOfTheScheduleApart) {
  const std::vector<std::size_t> groups = slot_groups(report_slots());
  for (const std::size_t sides : {1U, 2U}) {
    const run_design design{5, groups, sides, placement_count};
    const std::vector<std::size_t> rounds(2 * answered_cycle, answered_block_rounds);
    for (const factor_balance& each :
         schedule_balance(schedule_of(design, rounds), groups, sides)) {
      EXPECT_EQ(each.most_apart, 0U) << sides << " sides, " << each.factors << ": " << each.where;
    }
  }
}

TEST(UntilAnswered, ARunWhoseFiguresAreAnsweredStopsAtTheFirstLook) {
  const stand_in_run run =
      run_until_answered([](int, std::size_t slot) { return steady_span(slot); }, 64);
  EXPECT_EQ(run.times.ended_by, run_end::answered);
  EXPECT_EQ(run.times.placement_of.size(), 2 * answered_cycle);
  EXPECT_EQ(run.times.block_of.size(), 2 * answered_cycle * answered_block_rounds);
}

TEST(UntilAnswered, ARunWhoseFiguresNeverNarrowStopsAtItsBudgetSayingWhatItWaitedFor) {
  // The blocks up to 4 % apart, every one in the fastest state: intervals
  // about +-2 % wide, never within +-0.5 %.
  std::mt19937_64 draws(7);
  std::uniform_real_distribution<double> apart(1, 1.04);
  std::vector<std::vector<double>> factor(40, std::vector<double>(report_slots().size()));
  for (auto& block : factor) {
    for (double& each : block) {
      each = apart(draws);
    }
  }
  const stand_in_run run = run_until_answered(
      [&](int block, std::size_t slot) {
        return static_cast<std::int64_t>(static_cast<double>(steady_span(slot)) * 1000 *
                                         factor[static_cast<std::size_t>(block)][slot]);
      },
      40);
  EXPECT_EQ(run.times.ended_by, run_end::budget);
  EXPECT_EQ(run.times.placement_of.size(), 40U);
  const measure_step& last = run.steps.back();
  EXPECT_EQ(last.looks, 3U);  // after 16, 24 and 32 blocks
  EXPECT_EQ(last.answered, 0U);
  EXPECT_EQ(last.asked, report_slots().size() + 16);  // every trial and every value's b/a
  EXPECT_EQ(last.waiting, trial_name(report_slots()[0]) + ", " + trial_name(report_slots()[1]) +
                              ", " + trial_name(report_slots()[2]));
}

// Blocks whose figures spread as a normal spread of +-0.3 %, each
// trial's true figure its steady span, so that the runs stop after 24 to
// 72 blocks: the intervals of the runs the rule stopped hold the true
// figure as often as they say, within a point (intervals a rank narrower
// on either side would hold it 97.8 % of the time).
TEST(UntilAnswered, TheIntervalsOfRunsItStoppedHoldTheTrueFigureAsOftenAsTheySay) {
  const std::vector<slot> slots = report_slots();
  std::mt19937_64 draws(41);
  std::size_t held = 0;
  std::size_t given = 0;
  double stated = 1;
  std::size_t early = 0;
  constexpr int runs = 120;
  for (int k = 0; k < runs; ++k) {
    std::vector<std::vector<double>> factor(200, std::vector<double>(slots.size()));
    std::normal_distribution<double> normal(0, 0.003);
    for (auto& block : factor) {
      for (double& each : block) {
        each = std::exp(normal(draws));
      }
    }
    const stand_in_run run = run_until_answered(
        [&](int block, std::size_t slot) {
          return static_cast<std::int64_t>(
              std::llround(static_cast<double>(steady_span(slot)) * 1000 *
                           factor[static_cast<std::size_t>(block)][slot]));
        },
        152, static_cast<std::uint64_t>(k));
    early += run.times.ended_by == run_end::answered ? 1 : 0;
    run_facts facts{};
    const results figures = result_of(slots, run.times, facts).builds[0];
    for (std::size_t s = 0; s < slots.size(); ++s) {
      const run_figure& cost = figures.trials[s].cost;
      const double half =
          std::max(cost.value - cost.range.low, cost.range.high - cost.value) / cost.value;
      if (cost.unsteady != unsteady_cause::none || half > 0.005) {
        continue;  // not answered
      }
      const double truth = static_cast<double>(steady_span(s)) * 1000 / calls_per_pass;
      ++given;
      held += cost.range.low <= truth && truth <= cost.range.high ? 1 : 0;
      stated = std::min(stated, cost.range.coverage);
    }
  }
  EXPECT_GT(early, runs * 9 / 10);
  ASSERT_GT(given, 0U);
  const double share = static_cast<double>(held) / static_cast<double>(given);
  EXPECT_GE(share, stated - 0.01) << held << " of " << given;
}

}  // namespace
