#include "bench/epochs/figures/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/epochs/figures/results.h"
#include "bench/epochs/outputs/json_reader.h"
#include "bench/epochs/outputs/record_file.h"
#include "bench/epochs/timing/slots.h"

namespace {

namespace fs = std::filesystem;

// Strict JSON: what a record or a run's file may hold, and what it may not.
TEST(ReadJson, TakesWhatJsonWritesAndRefusesTheRestByLine) {
  std::string fault;
  const json_value read = read_json(
      "{\"a\": [1, -2.5e3, true, false, null],\n \"b\": \"\\u00e9\\ud83d\\ude00\\n\", \"c\": {}}",
      fault);
  ASSERT_EQ(fault, "");
  ASSERT_NE(member(read, "a"), nullptr);
  EXPECT_EQ(member(read, "a")->items.size(), 5U);
  EXPECT_EQ(member(read, "a")->items[1].number, -2500);
  EXPECT_EQ(member(read, "b")->text, "\xc3\xa9\xf0\x9f\x98\x80\n");
  EXPECT_EQ(member(read, "c")->type, json_value::kind::object);
  EXPECT_EQ(member(read, "d"), nullptr);
  struct hostile {
    std::string text;
    std::string fault;
  };
  const hostile cases[] = {
      {"{\"a\": 1, \"a\": 2}", "line 1: a member's name twice"},
      {"[1,\n2,\n03]", "line 3: a number as JSON does not write one"},
      {"[NaN]", "line 1: expected a value"},
      {"[-]", "line 1: a number as JSON does not write one"},
      {"[1e999]", "line 1: a number beyond the range of a double"},
      {"\"\xff\"", "line 1: a string that is not UTF-8"},
      {"\"\xed\xa0\x80\"", "line 1: a string that is not UTF-8"},
      {"\"\\ud800\"", "line 1: a \\u escape of half a surrogate pair"},
      {"\"a\tb\"", "line 1: a control character in a string"},
      {"{} {}", "line 1: more after the document's end"},
      {"[1, 2", "line 1: expected , or ]"},
      {std::string(100, '[') + std::string(100, ']'), "line 1: nested deeper than 64"},
      {"", "line 1: expected a value"},
      {"[1, }", "line 1: expected a value"},
  };
  for (const hostile& c : cases) {
    const json_value value = read_json(c.text, fault);
    EXPECT_EQ(fault, c.fault) << c.text;
    EXPECT_EQ(value.type, json_value::kind::null) << c.text;
  }
}

recorded_run run(const std::string& date, const std::string& build, double trial_ns,
                 double call_ns) {
  return {date, build, {{"popcnt_a/0x00000000", trial_ns}, {"call_alone/0x00000000", call_ns}}};
}

const std::vector<std::string> trials = {"popcnt_a/0x00000000", "call_alone/0x00000000"};
const std::vector<std::string> calls = {"call_alone/0x00000000"};

TEST(CompareWithRecord, ComparesATrialWithItsOwnBuildAndTheCallAloneWithEvery) {
  const std::vector<recorded_run> record = {run("2026-12-01", "old", 9.0, 2.0),
                                            run("2026-12-02", "new", 3.0, 2.1),
                                            run("2026-12-03", "new", 3.3, 2.2)};
  const record_comparison found =
      compare_with_record(record, run("now", "new", 3.15, 2.1), trials, calls);
  EXPECT_EQ(found.runs, 3U);
  EXPECT_EQ(found.build_runs, 2U);
  EXPECT_EQ(found.since, "2026-12-01");
  // The median of two is their geometric mean, sqrt(3.0 * 3.3); the old
  // build's 9 ns say nothing of this one.
  ASSERT_EQ(found.change.size(), 2U);
  EXPECT_NEAR(found.change[0], 3.15 / std::sqrt(3.0 * 3.3), 1e-9);
  EXPECT_NEAR(found.call_alone, 1.0, 1e-9);
  EXPECT_FALSE(found.below);
  // A build the record never saw: no trial compared, the call alone still.
  const record_comparison other =
      compare_with_record(record, run("now", "third", 3, 2.1), trials, calls);
  EXPECT_EQ(other.change[0], 0);
  EXPECT_NEAR(other.call_alone, 1.0, 1e-9);
}

TEST(CompareWithRecord, SaysARunNeverReachedTheFastestStateByItsCallsAlone) {
  const std::vector<recorded_run> record = {run("2026-12-01", "b", 3.0, 2.0)};
  struct known {
    double call_ns;
    bool below;
  };
  for (const known& c :
       {known{2.19, false}, known{2.21, true}, known{2.6, true}, known{1.5, false}}) {
    EXPECT_EQ(compare_with_record(record, run("now", "b", 3, c.call_ns), trials, calls).below,
              c.below)
        << c.call_ns;
  }
  EXPECT_FALSE(compare_with_record({}, run("now", "b", 3, 9.0), trials, calls).below);
}

// How far the machine's fastest state moves from run to run: the calls
// alone's spread over the record's runs and this one, once four runs have
// them; every trial's interval holds it besides, the ratios' need not.
TEST(CompareWithRecord, WidensTheTrialsIntervalsByTheMachinesSpreadFromRunToRun) {
  const std::vector<recorded_run> record = {run("1", "a", 3.0, 2.0), run("2", "b", 3.0, 2.2),
                                            run("3", "b", 3.0, 2.1)};
  EXPECT_EQ(compare_with_record({record[0], record[1]}, run("now", "b", 3, 2.1), trials, calls)
                .machine_spread,
            0);
  const record_comparison found =
      compare_with_record(record, run("now", "b", 3, 2.1), trials, calls);
  EXPECT_NEAR(found.machine_spread, 0.2 / 4.2, 1e-9);
  const std::vector<slot> slots = report_slots();
  results figures;
  figures.trials.resize(slots.size());
  figures.over_call_alone.resize(slots.size());
  for (std::size_t k = 0; k < slots.size(); ++k) {
    figures.trials[k].cost = {2.0, {1.9, 2.1, 0.99}, unsteady_cause::none, 8, 200};
    figures.over_call_alone[k] = figures.trials[k].cost;
  }
  compare_figures(slots, figures, record, run("now", "b", 3, 2.1));
  EXPECT_NEAR(figures.trials[0].cost.range.low, 1.9 * (1 - 0.2 / 4.2), 1e-9);
  EXPECT_NEAR(figures.trials[0].cost.range.high, 2.1 * (1 + 0.2 / 4.2), 1e-9);
  EXPECT_EQ(figures.over_call_alone[0].range.low, 1.9);
  EXPECT_EQ(figures.trials[0].cost.unsteady, unsteady_cause::none);
}

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(::testing::TempDir()) /
             ("record_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string write(const std::string& name, const std::string& text) const {
    std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  fs::path folder;
};

const machine_identity machine{"A processor", "a-host"};

TEST_F(Scratch, ARecordReadsBackAsWrittenKeepingTheNewestRuns) {
  const std::string path = (folder / "cache" / "record.json").string();
  std::vector<recorded_run> runs;
  for (std::size_t k = 0; k < record_most_runs + 3; ++k) {
    runs.push_back(
        run("2026-12-" + std::to_string(10 + k), "b", 3.0 + static_cast<double>(k), 2.0));
  }
  ASSERT_EQ(write_record(path, machine, runs), 0);
  std::string fault;
  const std::vector<recorded_run> read = read_record(path, machine, fault);
  EXPECT_EQ(fault, "");
  ASSERT_EQ(read.size(), record_most_runs);
  EXPECT_EQ(read.front().date, "2026-12-13");
  EXPECT_EQ(read.back().figures, runs.back().figures);
#if !defined(_WIN32)
  // Windows keeps no such bits; its folders under LOCALAPPDATA are the user's already.
  EXPECT_EQ(fs::status(folder / "cache").permissions() & fs::perms::all, fs::perms::owner_all);
#endif
  // No record yet is no fault; another machine's, or damage, is one.
  EXPECT_TRUE(read_record((folder / "none.json").string(), machine, fault).empty());
  EXPECT_EQ(fault, "");
  EXPECT_TRUE(read_record(path, {"Another processor", "a-host"}, fault).empty());
  EXPECT_EQ(fault, path + ": the record of another machine");
  const std::string damaged = write("damaged.json", "{\"format\": 1,\n \"runs\": [}");
  EXPECT_TRUE(read_record(damaged, machine, fault).empty());
  EXPECT_EQ(fault, damaged + ": line 2: expected a value (not JSON)");
  const std::string wrong = write(
      "wrong.json",
      "{\"format\": 1, \"processor\": \"A processor\", \"host\": \"a-host\", \"runs\": [{\"date\": "
      "\"d\", \"build\": \"b\", \"figures\": {\"popcnt_a/0x00000000\": -1}}]}");
  EXPECT_TRUE(read_record(wrong, machine, fault).empty());
  EXPECT_EQ(fault, wrong + ": runs[0].figures: a figure that is no ns per call");
}

// An earlier run's --json in the form this program writes: its machine and
// build in the context, each estimate with its interval or none.
std::string run_json(const std::string& host, double ns, bool steady) {
  return "{\"format\": 4, \"context\": {\"date\": \"2026-12-19T10:00:00+00:00\", "
         "\"popcount_epochs\": {\"machine\": {\"processor\": \"A processor\", \"host\": \"" +
         host +
         "\"}, \"build\": \"b1\"}}, \"benchmarks\": [{\"run_name\": \"call_alone/0x00000000\", "
         "\"aggregate_name\": \"estimate\", \"real_time\": " +
         std::to_string(ns) + ", \"estimate_interval\": " +
         (steady ? "{\"low\": 1, \"high\": 3, \"coverage_pct\": 96}" : "null") + "}]}";
}

TEST_F(Scratch, EarlierRunsJsonAreReadAsARecordLeavingOtherMachinesOut) {
  write("1.json", run_json("a-host", 2.0, true));
  write("2.json", run_json("b-host", 2.5, true));
  write("3.json", run_json("a-host", 2.2, false));
  write("notes.txt", "not a run");
  std::size_t others = 0;
  std::string fault;
  const std::vector<recorded_run> runs = read_runs_json(folder.string(), machine, others, fault);
  EXPECT_EQ(fault, "");
  EXPECT_EQ(others, 1U);
  ASSERT_EQ(runs.size(), 2U);
  EXPECT_EQ(runs[0].build, "b1");
  ASSERT_EQ(runs[0].figures.size(), 1U);
  EXPECT_EQ(runs[0].figures[0].second, 2.0);
  EXPECT_TRUE(runs[1].figures.empty());  // unsteady: nothing to vouch for
  const std::string other = write("other.json", "{\"format\": 2, \"context\": {}}");
  EXPECT_TRUE(read_runs_json(other, machine, others, fault).empty());
  EXPECT_EQ(fault, other + ": not a --json file of popcount_epochs (format 4)");
}

}  // namespace
