#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/epochs/figures/estimate.h"
#include "bench/epochs/figures/run_result.h"
#include "bench/epochs/figures/verdict.h"
#include "bench/epochs/figures/versus_results.h"
#include "bench/epochs/outputs/text.h"
#include "bench/epochs/plan/run_plan.h"
#include "bench/epochs/timing/measure.h"
#include "bench/epochs/timing/slots.h"
#include "scratch_file.h"

namespace {

// A side's stand-in server that keeps what it was asked and answers each
// epoch with its slot's number, plus 1000 for B.
struct asked_of {
  std::vector<std::vector<std::size_t>> batches;
  std::vector<std::size_t> placements;
};

epoch_server recording(asked_of& asked, std::int64_t offset, int fail_at = -1) {
  return [&asked, offset, fail_at](std::size_t placement, const std::vector<std::size_t>& order) {
    asked.batches.push_back(order);
    asked.placements.push_back(placement);
    epoch_batch batch;
    if (static_cast<int>(asked.batches.size()) == fail_at) {
      batch.failure = "worker 1 of B (stand-in) died";
      return batch;
    }
    for (const std::size_t slot : order) {
      batch.records.push_back({offset + static_cast<std::int64_t>(slot), {0, 0, 0}});
    }
    return batch;
  };
}

TEST(ServeSides, AsksEachSideForItsOwnStretchesAndAnswersInTheOrderAsked) {
  asked_of a;
  asked_of b;
  const block_server both = serve_sides({recording(a, 0), recording(b, 1000)});
  const epoch_batch batch = both(5, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 2}, {1, 2}});
  EXPECT_EQ(batch.failure, "");
  EXPECT_EQ(a.batches, (std::vector<std::vector<std::size_t>>{{0}, {1, 2}}));
  EXPECT_EQ(b.batches, (std::vector<std::vector<std::size_t>>{{0, 1}, {2}}));
  EXPECT_EQ(a.placements, (std::vector<std::size_t>{5, 5}));
  EXPECT_EQ(b.placements, (std::vector<std::size_t>{5, 5}));
  std::vector<std::int64_t> spans;
  for (const epoch_record& record : batch.records) {
    spans.push_back(record.span_ns);
  }
  EXPECT_EQ(spans, (std::vector<std::int64_t>{0, 1000, 1001, 1, 2, 1002}));
}

TEST(ServeSides, EndsTheBatchAtTheFirstSideThatFails) {
  asked_of a;
  asked_of b;
  const epoch_batch batch =
      serve_sides({recording(a, 0), recording(b, 1000, 1)})(0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  EXPECT_EQ(batch.failure, "worker 1 of B (stand-in) died");
  EXPECT_TRUE(batch.records.empty());
  EXPECT_EQ(a.batches.size(), 1U) << "A was asked again after B failed";
}

// A handmade run of one slot on both sides: 16 blocks of 12 rounds, each
// side's epochs its cost times the machine's speed in the round, each with
// noise of its own, from a fixed seed.
struct handmade_pairs {
  std::vector<double> a;
  std::vector<double> b;
  std::vector<bool> a_disturbed;
  std::vector<bool> b_disturbed;
  std::vector<int> block_of;
  std::vector<bool> b_first;

  pairs_estimate estimate() const {
    return pairs_over_blocks({b, b_disturbed, block_of}, {a, a_disturbed, block_of}, b_first);
  }
};

// B first in the second and third round of every four, as the schedule's
// units of two rounds have it.
bool b_first_in(int round) { return round % 4 == 1 || round % 4 == 2; }

// The machine at two speeds: in a share of the rounds (slow_share) every
// epoch costs 1.6 times as much, and B's then slow_factor times its factor;
// each block's B offset by a factor of its own up to block_offset either
// way, as a pair of processes may read.
handmade_pairs pairs_of(double factor, unsigned seed, double slow_share = 0, double slow_factor = 1,
                        double spread = 0.01, double block_offset = 0) {
  std::mt19937_64 generator(seed);
  std::uniform_real_distribution<double> noise(-spread, spread);
  std::uniform_real_distribution<double> draw(0, 1);
  std::uniform_real_distribution<double> offset(-block_offset, block_offset);
  handmade_pairs run;
  for (int block = 0; block < 16; ++block) {
    const double own = 1 + offset(generator);
    for (int round = 0; round < 12; ++round) {
      const bool slow = draw(generator) < slow_share;
      const double speed = slow ? 1.6 : 1;
      run.a.push_back(2.0 * speed * (1 + noise(generator)));
      run.b.push_back(2.0 * speed * factor * own * (slow ? slow_factor : 1) *
                      (1 + noise(generator)));
      run.a_disturbed.push_back(false);
      run.b_disturbed.push_back(false);
      run.block_of.push_back(block);
      run.b_first.push_back(b_first_in(round));
    }
  }
  return run;
}

double width_of(const run_figure& figure) { return figure.range.high / figure.range.low - 1; }

// A stand-in follower with a known factor: its epochs 1.05 times the
// leader's, each with noise of its own.
TEST(PairsOverBlocks, ReadsAKnownFactorWithinItsInterval) {
  for (unsigned seed = 1; seed <= 5; ++seed) {
    const run_figure found = pairs_of(1.05, seed).estimate().ratio;
    EXPECT_EQ(found.unsteady, unsteady_cause::none) << "seed " << seed;
    EXPECT_LE(found.range.low, 1.05) << "seed " << seed;
    EXPECT_GE(found.range.high, 1.05) << "seed " << seed;
    EXPECT_LT(found.range.high - found.range.low, 0.01) << "seed " << seed;
    EXPECT_EQ(found.blocks, 16U);
    EXPECT_GE(found.range.coverage, pairs_confidence);
  }
}

// The machine changing speed moves both epochs of a pair alike: A against
// itself stays steady at 1, however the speed changed, while the trial's
// own figure is its fastest state's, 2 ns.
TEST(PairsOverBlocks, StaysSteadyWhereTheMachinesSpeedMovesBothSidesAlike) {
  const handmade_pairs run = pairs_of(1.0, 7, 0.5);
  const pairs_estimate found = run.estimate();
  EXPECT_EQ(found.ratio.unsteady, unsteady_cause::none);
  EXPECT_LE(found.ratio.range.low, 1.0);
  EXPECT_GE(found.ratio.range.high, 1.0);
  EXPECT_NEAR(found.dearer_over_cheaper, 1.0, 0.005);
  const trial_estimate a = estimate_trial({run.a, run.a_disturbed, run.block_of});
  EXPECT_NEAR(a.cost.value, 2.0, 0.02);
  const pairs_estimate noisy = pairs_of(1.0, 8, 0, 1, 0.04).estimate();
  EXPECT_EQ(noisy.ratio.unsteady, unsteady_cause::none);
  EXPECT_NEAR(noisy.dearer_over_cheaper, 1.0, 0.01);
}

// B/A is the fastest state's: where B meets the slow stretches otherwise
// than A (8 % dearer there), it reads the fast stretches' 1.02, steady, and
// the dearer pairs' B/A over the cheaper pairs' says how far the slow ones
// lie. Where the slow stretches slow each epoch by its own amount, so that
// their pairs scatter by 10 %, the interval stays as narrow as the fast
// pairs alone make it.
TEST(PairsOverBlocks, TakesTheFastestStateAloneWhateverTheSlowerStatesDo) {
  const pairs_estimate found = pairs_of(1.02, 9, 0.5, 1.08).estimate();
  EXPECT_EQ(found.ratio.unsteady, unsteady_cause::none);
  EXPECT_LE(found.ratio.range.low, 1.02);
  EXPECT_GE(found.ratio.range.high, 1.02);
  EXPECT_NEAR(found.dearer_over_cheaper, 1.08, 0.02);
  handmade_pairs scattered = pairs_of(1.02, 10, 0.5);
  const handmade_pairs calm = scattered;
  std::mt19937_64 generator(10);
  std::uniform_real_distribution<double> slowed(1.3, 1.9);
  for (std::size_t k = 0; k < scattered.a.size(); ++k) {
    if (scattered.a[k] > 2.5) {
      scattered.a[k] = 2.0 * slowed(generator);
      scattered.b[k] = 2.0 * 1.02 * slowed(generator);
    }
  }
  const run_figure wild = scattered.estimate().ratio;
  EXPECT_EQ(wild.unsteady, unsteady_cause::none);
  EXPECT_LE(wild.range.low, 1.02);
  EXPECT_GE(wild.range.high, 1.02);
  EXPECT_DOUBLE_EQ(width_of(wild), width_of(calm.estimate().ratio));
}

// Each pair of processes reading B up to 1 % off its own way: the interval
// is the blocks', so it widens by what the blocks do and still holds the
// true factor; taken pair by pair it would not.
TEST(PairsOverBlocks, WidensWithWhatEachPairOfProcessesDoesAndHoldsTheTrueRatio) {
  int held = 0;
  const int seeds = 40;
  std::vector<double> plain;
  std::vector<double> offset;
  for (unsigned seed = 1; seed <= static_cast<unsigned>(seeds); ++seed) {
    plain.push_back(width_of(pairs_of(1.05, seed).estimate().ratio));
    const run_figure found = pairs_of(1.05, seed, 0, 1, 0.01, 0.01).estimate().ratio;
    offset.push_back(width_of(found));
    held += found.range.low <= 1.05 && 1.05 <= found.range.high ? 1 : 0;
  }
  std::sort(plain.begin(), plain.end());
  std::sort(offset.begin(), offset.end());
  EXPECT_GT(offset[seeds / 2], 1.5 * plain[seeds / 2]) << "the median widths";
  EXPECT_GE(held, 36) << "of " << seeds;
}

// The epoch that goes second follows a hand-over and pays for it, here
// 0.2 %: B against itself reads 1 in every block that has pairs of both
// orders, whichever side went first in more of them, where the median of
// the pairs would read the side that went second more often dearer; a
// block of one order reads its pairs' median.
TEST(PairsOverBlocks, ReadsABuildAgainstItselfAsOneWhateverTheTurnCosts) {
  handmade_pairs run;
  for (int block = 0; block < 16; ++block) {
    for (int round = 0; round < 12; ++round) {
      // Past the first four rounds, the pairs B began are out of the state.
      const bool b_first = b_first_in(round);
      const bool out = round >= 4 && b_first;
      const double speed = out ? 1.5 : 1.0;
      run.a.push_back(2.0 * speed * (b_first ? 1.002 : 1.0));
      run.b.push_back(2.0 * speed * (b_first ? 1.0 : 1.002));
      run.a_disturbed.push_back(false);
      run.b_disturbed.push_back(false);
      run.block_of.push_back(block);
      run.b_first.push_back(b_first);
    }
  }
  const run_figure found = run.estimate().ratio;
  EXPECT_EQ(found.unsteady, unsteady_cause::none);
  EXPECT_DOUBLE_EQ(found.value, 1.0);
  EXPECT_DOUBLE_EQ(found.range.low, 1.0);
  EXPECT_DOUBLE_EQ(found.range.high, 1.0);
  EXPECT_EQ(found.usable, 16U * 8U);
  for (std::size_t k = 0; k < run.a.size(); ++k) {
    run.a_disturbed[k] = run.block_of[k] < 4 && run.b_first[k];
  }
  const run_figure one_order = run.estimate().ratio;
  EXPECT_EQ(one_order.blocks, 16U);
  EXPECT_DOUBLE_EQ(one_order.value, 1.0);
  EXPECT_DOUBLE_EQ(one_order.range.high, 1.002);  // blocks 0 to 3, the pairs A began alone
}

// A's limit set lower than B's by five cheap epochs of its own (their
// pairs' B disturbed): a pair is in the state by its cost, so that a build
// against itself whose pairs spread alike on both sides still reads 1;
// cut at each side's own limit, the pairs of A's dearest epochs would go
// and B/A read high.
TEST(PairsOverBlocks, ChoosesThePairsByTheirCostNeverByOneSidesLimit) {
  handmade_pairs run;
  const double spread[] = {1.00, 1.01, 1.02, 1.03, 1.04};
  for (int block = 0; block < 6; ++block) {
    for (int k = 0; k < 50; ++k) {
      run.a.push_back(2.0 * spread[k % 25 / 5]);
      run.b.push_back(2.0 * spread[k % 5]);
      run.a_disturbed.push_back(false);
      run.b_disturbed.push_back(false);
      run.block_of.push_back(block);
      run.b_first.push_back(k >= 25);
    }
  }
  for (int k = 0; k < 5; ++k) {
    run.a.push_back(2.0 * 0.99);
    run.b.push_back(2.0);
    run.a_disturbed.push_back(false);
    run.b_disturbed.push_back(true);
    run.block_of.push_back(5);
    run.b_first.push_back(false);
  }
  const run_figure found = run.estimate().ratio;
  EXPECT_EQ(found.usable, 6U * 50U);
  EXPECT_DOUBLE_EQ(found.value, 1.0);
}

TEST(PairsOverBlocks, LeavesDisturbedPairsOutAndIsUnsteadyWithTooFew) {
  handmade_pairs run = pairs_of(1.05, 3);
  // Every third round's B epoch disturbed, and read as if cut short.
  for (std::size_t k = 0; k < run.b.size(); k += 3) {
    run.b_disturbed[k] = true;
    run.b[k] = 0.5;
  }
  const pairs_estimate found = run.estimate();
  EXPECT_EQ(found.ratio.usable, 128U);
  EXPECT_EQ(found.usable_pairs, 128U);
  EXPECT_NEAR(found.ratio.value, 1.05, 0.005);
  for (std::size_t k = 0; k < run.a.size(); ++k) {
    run.a_disturbed[k] = run.block_of[k] >= 4;  // 4 blocks with pairs
  }
  EXPECT_EQ(run.estimate().ratio.unsteady, unsteady_cause::few_blocks);
  for (std::size_t k = 0; k < run.a.size(); ++k) {
    run.a_disturbed[k] = k % 12 != 1 || run.block_of[k] >= 9;  // 9 pairs, one a block
  }
  EXPECT_EQ(run.estimate().ratio.unsteady, unsteady_cause::few_epochs);
  for (std::size_t k = 0; k < run.a.size(); ++k) {
    run.a_disturbed[k] = k % 12 != 1 || run.block_of[k] >= 10;  // 10: enough
  }
  EXPECT_EQ(run.estimate().ratio.unsteady, unsteady_cause::none);
}

// B/A is unsteady where the blocks differ by more than widest_interval
// either side of it: 16 blocks' interval at 95 % runs from the 4th of
// their figures to the 13th (QuantileOf's cases), here set at given
// distances below and above a median of 1.
TEST(OverBlocks, IsUnsteadyWhereTheBlocksIntervalReachesPast5PerCentEitherSide) {
  const struct {
    double below, above;
    unsteady_cause unsteady;
  } cases[] = {
      {0.96, 1.04, unsteady_cause::none},          {1 / 1.049, 1.049, unsteady_cause::none},
      {0.94, 1.04, unsteady_cause::blocks_differ}, {0.96, 1.06, unsteady_cause::blocks_differ},
      {0.92, 1.08, unsteady_cause::blocks_differ},
  };
  for (const auto& c : cases) {
    std::vector<double> figures(16, 1.0);
    std::fill(figures.begin(), figures.begin() + 4, c.below);
    std::fill(figures.begin() + 12, figures.end(), c.above);
    const run_figure found = over_blocks(figures, 200);
    EXPECT_EQ(found.value, 1.0);
    EXPECT_EQ(found.range.low, c.below);
    EXPECT_EQ(found.range.high, c.above);
    EXPECT_EQ(found.unsteady, c.unsteady) << c.below << " to " << c.above;
  }
}

// The verdicts compare-runs gives, on handmade figures: significant where
// the interval leaves 1 out, a difference where B/A is beyond the threshold.
TEST(VerdictOf, SaysWhatTheIntervalSaysInCompareRunsWords) {
  struct known {
    double ratio, low, high, coverage;
    unsteady_cause unsteady;
    const char* said;
  };
  const known cases[] = {
      {1.020, 1.015, 1.025, 0.979, unsteady_cause::none, "slower"},
      {0.980, 0.975, 0.985, 0.979, unsteady_cause::none, "faster"},
      {1.005, 1.002, 1.008, 0.979, unsteady_cause::none, "within 1 %"},
      {0.995, 0.992, 0.998, 0.979, unsteady_cause::none, "within 1 %"},
      {1.020, 0.999, 1.040, 0.979, unsteady_cause::none, "no difference"},
      {1.000, 1.000, 1.010, 0.979, unsteady_cause::none, "no difference"},
      {1.020, 1.015, 1.025, 0.94, unsteady_cause::none, "too few runs"},
      {1.020, 1.015, 1.025, 0.979, unsteady_cause::blocks_differ, "none"},
  };
  for (const known& c : cases) {
    const std::optional<verdict> said =
        verdict_of({c.ratio, {c.low, c.high, c.coverage}, c.unsteady, 16, 200});
    EXPECT_EQ(said ? verdict_text(*said) : "none", c.said) << "B/A " << c.ratio << " " << c.low;
  }
}

// The verdicts counted, in words for each count: one trial is a trial.
TEST(PrintRun, CountsTwoBuildsVerdictsInWordsRightForEveryCount) {
  const std::vector<slot> slots = report_slots();
  struct known {
    std::size_t faster;
    std::string sentence;
  };
  const std::size_t counting = slots.size() - 2;  // all but the calls alone
  const auto others = [&](std::size_t faster) { return std::to_string(counting - 1 - faster); };
  const known cases[] = {
      {0, "B is faster on 0 trials, slower on 1, within 1 % on 0, and no different on " +
              others(0) + ".\n"},
      {1, "B is faster on 1 trial, slower on 1, within 1 % on 0, and no different on " + others(1) +
              ".\n"},
      {2, "B is faster on 2 trials, slower on 1, within 1 % on 0, and no different on " +
              others(2) + ".\n"},
  };
  for (const known& c : cases) {
    versus_results figures;
    figures.trials.resize(slots.size());
    for (std::size_t k = 0; k < slots.size(); ++k) {
      figures.trials[k].said = k < c.faster ? verdict::faster : verdict::no_difference;
    }
    figures.trials[c.faster].said = verdict::slower;
    figures.verdicts = counted(slots, figures.trials);
    figures.geometric_means = {{"all", 1.0}};
    run_result result;
    result.builds.resize(2);
    for (results& build : result.builds) {
      build.trials.resize(slots.size());
    }
    result.versus = figures;
    result.facts.builds = {{"a", "1"}, {"b", "1"}};
    result.facts.shape.epoch_ms = 2;
    const std::string text =
        written([&](std::FILE* out) { print_run(out, slots, {}, result, 1000); });
    // The answer first, as a run of one build gives its own; then A, this
    // program, and B.
    EXPECT_EQ(text.substr(0, text.find("\n\n") + 2),
              "answer: " + c.sentence + "A: a (1), this program\nB: b (1)\n\n");
    EXPECT_EQ(text.find("B is faster", 9), std::string::npos) << "said twice";
  }
}

}  // namespace

// Each build's own figure beside B/A: where B's over A's lies outside B/A's
// interval the row is marked, and why is said under the table; where it
// lies inside, or B/A is unsteady, nothing is.
TEST(VersusResults, MarksARowWhoseOwnFiguresDisagreeWithItsBOverA) {
  const std::vector<slot> slots = report_slots();
  epoch_times times;
  times.passes.assign(slots.size(), 1);
  for (int block = 0; block < 16; ++block) {
    for (int round = 0; round < 12; ++round) {
      times.block_of.push_back(block);
    }
  }
  times.sides.resize(2);
  times.first_side.resize(slots.size());
  for (side_epochs& side : times.sides) {
    side.ns.assign(slots.size(), {});
    side.evidence.assign(slots.size(), std::vector<epoch_evidence>(times.block_of.size()));
  }
  for (std::size_t k = 0; k < slots.size(); ++k) {
    for (std::size_t round = 0; round < times.block_of.size(); ++round) {
      // The last slot's B is disturbed throughout: unsteady.
      // B/A 1, each block's up to 0.2 % off it either way.
      const double a = 2.0 * (1 + 0.001 * static_cast<double>(round % 12));
      const double off = 0.002 * (times.block_of[round] - 7.5) / 7.5;
      times.sides[0].ns[k].push_back(a);
      times.sides[1].ns[k].push_back(a * (1 + off));
      times.sides[1].evidence[k][round].switches = k + 1 == slots.size() ? 1 : 0;
      times.first_side[k].push_back(b_first_in(static_cast<int>(round % 12)) ? 1 : 0);
    }
  }
  std::vector<double> a_own(slots.size(), 2.0);
  std::vector<double> b_own(slots.size(), 2.0);
  b_own[0] = 2.1;                 // 5 % dearer on its own: outside
  b_own[slots.size() - 1] = 2.1;  // unsteady: nothing to disagree with
  run_result result;
  result.builds.resize(2);
  for (std::size_t side = 0; side < 2; ++side) {
    for (const double own : side == 0 ? a_own : b_own) {
      trial_estimate trial{};
      trial.cost.value = own;
      result.builds[side].trials.push_back(trial);
    }
  }
  const versus_results figures =
      versus_results_of(slots, times, result.builds[0], result.builds[1]);
  EXPECT_TRUE(figures.trials[0].own_figures_disagree);
  EXPECT_FALSE(figures.trials[1].own_figures_disagree);
  EXPECT_EQ(figures.trials.back().ratio.unsteady, unsteady_cause::few_epochs);
  EXPECT_FALSE(figures.trials.back().own_figures_disagree);

  result.versus = figures;
  result.facts.builds = {{"a", "1"}, {"b", "1"}};
  result.facts.shape.epoch_ms = 2;
  const std::string text =
      written([&](std::FILE* out) { print_run(out, slots, times, result, 1000); });
  const std::string first = std::string(slots[0].routine) + " on 0x00000000";
  EXPECT_NE(text.find("2.000      2.100 *\n"), std::string::npos) << text;
  EXPECT_NE(
      text.find("* " + first +
                ": the own figures give 1.0500, outside B/A's interval\n"
                "  the pairs take both builds in one moment, each own figure is over its own\n"
                "  epochs, in moments of its own: B/A is the comparison\n"),
      std::string::npos)
      << text;
  std::size_t marks = 0;
  for (std::size_t at = text.find(" *\n"); at != std::string::npos;
       at = text.find(" *\n", at + 1)) {
    ++marks;
  }
  EXPECT_EQ(marks, 1U) << text;
}

// A block bounded by time ends after a whole unit of rounds, so that each
// side goes first in it as often as the other: with no time at all, each
// block of two sides times one unit, two rounds, and records which side
// began each slot's pair.
TEST(TimeBlocks, EndsABlockOfTwoSidesAfterAWholeUnitAndRecordsWhoWentFirst) {
  const std::vector<slot> slots = report_slots();
  const run_design design{11, slot_groups(slots), 2, placement_count};
  std::vector<std::vector<epoch_key>> asked;
  const auto answer = [](std::size_t /*placement*/, const std::vector<std::size_t>& order) {
    return epoch_batch{std::vector<epoch_record>(order.size(), {2560, {0, 0, 0}}), "", false};
  };
  const epoch_times times = time_blocks(
      design, slots, std::vector<int>(slots.size(), 10), rule_of({0, 1e-9, 3}, design),
      [&](int /*block*/) {
        const block_server both = serve_sides({answer, answer});
        return [&asked, both](std::size_t placement, const std::vector<epoch_key>& order) {
          asked.push_back(order);
          return both(placement, order);
        };
      },
      [](int, const measure_step&) { return true; });
  EXPECT_EQ(times.block_of, (std::vector<int>{0, 0, 1, 1, 2, 2}));
  EXPECT_EQ(times.seed, 11U);
  ASSERT_EQ(asked.size(), 3U * 3U);  // each block's warm-up and its two rounds
  for (std::size_t round = 0; round < 6; ++round) {
    const std::vector<epoch_key>& order = asked[round / 2 * 3 + 1 + round % 2];
    for (std::size_t at = 0; at < order.size(); at += 2) {
      EXPECT_EQ(times.first_side[order[at].slot][round], order[at].side);
    }
    for (std::size_t k = 0; k < slots.size(); ++k) {
      EXPECT_NE(times.first_side[k][round], times.first_side[k][round ^ 1U]) << "slot " << k;
    }
  }
}
