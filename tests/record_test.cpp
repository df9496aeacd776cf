#include "bench/epochs/figures/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/epochs/figures/results.h"
#include "bench/epochs/outputs/json.h"
#include "bench/epochs/storage/json_reader.h"
#include "bench/epochs/storage/record_file.h"
#include "bench/epochs/storage/runs_json.h"
#include "bench/epochs/timing/slots.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// Strict JSON: what a record or a run's file may hold, and what it may not.
TEST(ReadJson, TakesWhatJsonWritesAndRefusesTheRestByLine) {
  std::string fault;
  const json_value read = read_json(
      "{\"a\": [1, -2.5e3, true, false, null],\n \"b\": \"\\u00e9\\ud83d\\ude00\\n\", \"c\": {}}",
      fault);
  // Fatal, because the checks below dereference what member returns, which is null for a name the
  // object lacks.
  ASSERT_EQ(fault, "");
  ASSERT_NE(member(read, "a"), nullptr);
  EXPECT_EQ(member(read, "a")->items.size(), 5U);
  EXPECT_EQ(member(read, "a")->items[1].number, -2500);
  // The single escape becomes two bytes of UTF-8, and the surrogate pair d83d, de00 is joined into
  // one character of four bytes.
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
    // A refused text yields a null value, not the part read before the fault.
    EXPECT_EQ(value.type, json_value::kind::null) << c.text;
  }
}

// A run with one figure for a routine and one for the call alone, in ns per call, under the names
// that trials and calls look up.
recorded_run run(const std::string& date, const std::string& build, double trial_ns,
                 double call_ns) {
  return {date, build, {{"popcnt_a/0x00000000", trial_ns}, {"call_alone/0x00000000", call_ns}}};
}

// The entries of change follow this list, so index 0 is popcnt_a. The call alone stands in both
// lists: it is a trial like the others and also the gauge of the machine.
const std::vector<std::string> trials = {"popcnt_a/0x00000000", "call_alone/0x00000000"};
const std::vector<std::string> calls = {"call_alone/0x00000000"};

TEST(CompareWithRecord, ComparesATrialWithItsOwnBuildAndTheCallAloneWithEvery) {
  // Oldest first, which is why since is the first run's date. Only the last two share the new
  // run's build.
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
  // sqrt(9.9) is about 3.1464, so the ratio is about 1.0011. An arithmetic mean would be 3.15 and
  // give exactly 1, far outside the tolerance.
  EXPECT_NEAR(found.change[0], 3.15 / std::sqrt(3.0 * 3.3), 1e-9);
  // Over every build the calls alone are 2.0, 2.1 and 2.2; their median 2.1 equals this run's
  // figure.
  EXPECT_NEAR(found.call_alone, 1.0, 1e-9);
  EXPECT_FALSE(found.below);
  // A build the record never saw: no trial compared, the call alone still.
  const record_comparison other =
      compare_with_record(record, run("now", "third", 3, 2.1), trials, calls);
  // Zero marks a trial with nothing to compare it with; it is not a ratio.
  EXPECT_EQ(other.change[0], 0);
  EXPECT_NEAR(other.call_alone, 1.0, 1e-9);
}

TEST(CompareWithRecord, SaysARunNeverReachedTheFastestStateByItsCallsAlone) {
  const std::vector<recorded_run> record = {run("2026-12-01", "b", 3.0, 2.0)};
  struct known {
    double call_ns;
    bool below;
  };
  // The cases straddle 2.2, a tenth above the record's 2.0 ns. A run faster than the record, such
  // as 1.5, is not below. The trial's own 3 ns stays equal to the record's, so only the call alone
  // can decide.
  for (const known& c :
       {known{2.19, false}, known{2.21, true}, known{2.6, true}, known{1.5, false}}) {
    EXPECT_EQ(compare_with_record(record, run("now", "b", 3, c.call_ns), trials, calls).below,
              c.below)
        << c.call_ns;
  }
  // With no record there is no fastest state to fall short of, so even 9 ns is not flagged.
  EXPECT_FALSE(compare_with_record({}, run("now", "b", 3, 9.0), trials, calls).below);
}

// A record that reads faster than the machine is, planted or made on a
// faster host, is outvoted by the runs added since, each added whatever
// the record said of it: within runs_to_heal runs it reads true again. A
// recorded run with no figure counts for nothing.
TEST(CompareWithRecord, AFastRecordHealsWithinABoundedNumberOfRuns) {
  std::vector<recorded_run> record(record_most_runs, run("planted", "b", 3, 0.88));
  std::size_t runs = 0;
  for (bool below = true; below; ++runs) {
    ASSERT_LT(runs, runs_to_heal) << "still below the record";
    const recorded_run now = run("now", "b", 3, 1.0);
    below = compare_with_record(record, now, trials, calls).below;
    record.push_back(now);
    record.back().below = below;
    record.erase(record.begin());
  }
  EXPECT_EQ(runs, runs_to_heal);
  const record_comparison found =
      compare_with_record({{"empty", "b", {}, false}, run("first", "b", 3, 2.0)},
                          run("now", "b", 3, 2.0), trials, calls);
  EXPECT_EQ(found.runs, 1U);
  EXPECT_EQ(found.since, "first");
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
  // A run that never reached the fastest state says nothing of how far it
  // moves.
  std::vector<recorded_run> with_a_slow_run = record;
  with_a_slow_run.push_back(run("4", "b", 3.0, 2.6));
  with_a_slow_run.back().below = true;
  EXPECT_NEAR(
      compare_with_record(with_a_slow_run, run("now", "b", 3, 2.1), trials, calls).machine_spread,
      0.2 / 4.2, 1e-9);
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

// Gives each test an empty folder of its own and removes it afterwards, also when a fatal
// assertion ended the test early.
class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(::testing::TempDir()) /
             ("record_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted earlier run may have left under the same name.
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string write(const std::string& name, const std::string& text) const {
    std::string path = (folder / name).string();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned. Binary mode keeps newlines as given, on which the line numbers and bytes
    // depend.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  fs::path folder;
};

const machine_identity machine{"A processor", "a-host"};

// A record as this program writes one, of runs given as JSON.
std::string record_text(const std::string& runs) {
  return "{\"format\": 1, \"processor\": \"A processor\", \"host\": \"a-host\", \"runs\": [" +
         runs + "]}";
}

std::string runs_text(std::size_t count, double call_ns) {
  std::string runs;
  for (std::size_t k = 0; k < count; ++k) {
    runs += std::string(k == 0 ? "" : ", ") + "{\"date\": \"" + std::to_string(k) +
            "\", \"build\": \"b\", \"figures\": {\"call_alone/0x00000000\": " +
            std::to_string(call_ns) + "}}";
  }
  return runs;
}

TEST_F(Scratch, ARecordReadsBackAsWrittenKeepingTheNewestRunsThatHaveFigures) {
  const std::string path = (folder / "cache" / "record.json").string();
  std::vector<recorded_run> runs;
  for (std::size_t k = 0; k < record_most_runs + 3; ++k) {
    runs.push_back(
        run("2026-12-" + std::to_string(10 + k), "b", 3.0 + static_cast<double>(k), 2.0));
  }
  runs[20].below = true;
  runs.push_back({"2026-12-31", "b", {}, false});  // a run with no figure
  ASSERT_EQ(write_record(path, machine, runs), 0);
  const record_read read = read_record(path, machine);
  EXPECT_EQ(read.fault, "");
  EXPECT_EQ(read.notice, "");
  ASSERT_EQ(read.runs.size(), record_most_runs);
  EXPECT_EQ(read.runs.front().date, "2026-12-13");
  EXPECT_EQ(read.runs.back().date, "2026-12-32");
  EXPECT_EQ(read.runs.back().figures, runs[22].figures);
  EXPECT_TRUE(read.runs[17].below);
  EXPECT_FALSE(read.runs[16].below);
#if !defined(_WIN32)
  // Windows keeps no such bits; its folders under LOCALAPPDATA are the user's already.
  EXPECT_EQ(fs::status(folder / "cache").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
  // No record yet is no fault.
  EXPECT_EQ(read_record((folder / "none.json").string(), machine).fault, "");
}

// What a record may hold is bounded, every text of it too; where it is
// damage, it is named with its field, and nothing of it is taken.
TEST_F(Scratch, ARecordIsReadOnlyWhereItHoldsARecordOfThisMachine) {
  const std::string long_date = std::string(std::size_t{900} * 1024, '9');
  const struct {
    std::string text;
    std::string fault;
  } cases[] = {
      {"{\"format\": 1,\n \"runs\": [}", "line 2: expected a value (not JSON)"},
      {"{\"format\": 1, \"processor\": \"Another\", \"host\": \"a-host\", \"runs\": []}",
       "the record of another machine"},
      {record_text(
           "{\"date\": \"d\", \"build\": \"b\", \"figures\": {\"popcnt_a/0x00000000\": -1}}"),
       "runs[0].figures: a figure that is no ns per call"},
      {record_text("{\"date\": \"" + std::string(65, '9') +
                   "\", \"build\": \"b\", \"figures\": {}}"),
       "runs[0]: expected its date and build (texts of 64 bytes at most), its figures and "
       "whether it was below the record"},
      {record_text("{\"date\": \"d\", \"build\": \"" + long_date.substr(0, 1000) +
                   "\", \"figures\": {}}"),
       "runs[0]: expected its date and build (texts of 64 bytes at most), its figures and "
       "whether it was below the record"},
      {record_text("{\"date\": \"d\", \"build\": \"b\", \"below\": 1, \"figures\": {}}"),
       "runs[0]: expected its date and build (texts of 64 bytes at most), its figures and "
       "whether it was below the record"},
      // Format 2 says of every run whether it was below; format 1 need not.
      {"{\"format\": 2, \"processor\": \"A processor\", \"host\": \"a-host\", \"runs\": [" +
           runs_text(1, 2.0) + "]}",
       "runs[0]: expected its date and build (texts of 64 bytes at most), its figures and "
       "whether it was below the record"},
      {"{\"format\": 3, \"processor\": \"A processor\", \"host\": \"a-host\", \"runs\": []}",
       "not a record of popcount_epochs (format 1 or 2)"},
  };
  for (const auto& c : cases) {
    const std::string path = write("record.json", c.text);
    const record_read read = read_record(path, machine);
    EXPECT_EQ(read.fault, path + ": " + c.fault) << c.text.substr(0, 200);
    EXPECT_TRUE(read.runs.empty());
  }
}

// A record of more runs than it keeps, or larger than any, is said once:
// the next run added mends it.
TEST_F(Scratch, ARecordTooLongIsSaidAndMendedByTheNextRunAdded) {
  const std::string path = write("record.json", record_text(runs_text(record_most_runs + 5, 2.0)));
  record_read read = read_record(path, machine);
  EXPECT_EQ(read.fault, "");
  EXPECT_EQ(read.notice, path +
                             " holds 25 runs, more than the 20 it keeps: this run is compared with "
                             "the newest 20, and the record is cut to them as the next run is "
                             "added");
  ASSERT_EQ(read.runs.size(), record_most_runs);
  EXPECT_EQ(read.runs.front().date, "5");
  EXPECT_EQ(add_to_record(path, machine, {"new", "b", {}, false}), "");
  read = read_record(path, machine);
  EXPECT_EQ(read.notice, "");
  EXPECT_EQ(read.runs.size(), record_most_runs);
  write("record.json", record_text(runs_text(1, 2.0)) + std::string(record_most_bytes, ' '));
  read = read_record(path, machine);
  EXPECT_TRUE(read.too_large);
  EXPECT_EQ(read.notice, path +
                             ": larger than any record (1048576 bytes at most): this run is not "
                             "compared with it, and a record of the runs from this one on takes "
                             "its place");
  EXPECT_EQ(add_to_record(path, machine, run("new", "b", 3, 2)), "");
  read = read_record(path, machine);
  EXPECT_EQ(read.notice, "");
  ASSERT_EQ(read.runs.size(), 1U);
  EXPECT_EQ(read.runs[0].date, "new");
}

// Runs that add to one record at once each add theirs: the record's read,
// change and write are one step under its lock.
TEST_F(Scratch, RunsAddingToOneRecordAtOnceLoseNoRun) {
  const std::string path = (folder / "record.json").string();
  constexpr std::size_t adders = 3;
  constexpr std::size_t each = 6;
  std::vector<std::thread> threads;
  std::vector<std::string> faults(adders);
  for (std::size_t a = 0; a < adders; ++a) {
    threads.emplace_back([&, a] {
      for (std::size_t k = 0; k < each && faults[a].empty(); ++k) {
        faults[a] = add_to_record(path, machine, run(std::to_string(a * each + k), "b", 3, 2));
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(faults, std::vector<std::string>(adders));
  const record_read read = read_record(path, machine);
  EXPECT_EQ(read.runs.size(), adders * each);
}

#if !defined(_WIN32)
// A record is trusted only as this user's alone: another user's folder or
// file, one others may write, a link, anything but a regular file (a FIFO
// read at once, never waited at) and a planted link on the way are
// refused, neither read nor added to, and left as they were.
TEST_F(Scratch, ARecordIsTrustedOnlyAsThisUsersOwn) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "another user's files take root to make";
  }
  constexpr uid_t another = 50001;
  const std::string text = record_text(runs_text(2, 0.5));
  const auto in = [&](const std::string& name) { return (folder / name).string(); };
  const struct {
    const char* name;
    std::function<std::string()> make;  // the record's path
    std::string fault;
  } cases[] = {
      {"another user's folder",
       [&] {
         fs::create_directory(in("theirs"));
         chown(in("theirs").c_str(), another, another);
         return write("theirs/record.json", text);
       },
       "folder " + in("theirs") + ": another user's (uid 50001), not this user's"},
      {"a folder others may write",
       [&] {
         fs::create_directory(in("open"));
         chmod(in("open").c_str(), 0777);
         return write("open/record.json", text);
       },
       "folder " + in("open") + ": writable by other users (mode 0777)"},
      {"another user's file",
       [&] {
         std::string path = write("record.json", text);
         chown(path.c_str(), another, another);
         return path;
       },
       in("record.json") + ": another user's (uid 50001), not this user's"},
      {"a file others may write",
       [&] {
         std::string path = write("record.json", text);
         chmod(path.c_str(), 0620);
         return path;
       },
       in("record.json") + ": writable by other users (mode 0620)"},
      {"a link",
       [&] {
         write("elsewhere.json", text);
         fs::create_symlink("elsewhere.json", in("record.json"));
         return in("record.json");
       },
       in("record.json") + ": a link: a record is read as a file of its own only"},
      {"a FIFO",
       [&] {
         mkfifo(in("record.json").c_str(), 0600);
         return in("record.json");
       },
       in("record.json") + ": not a regular file"},
      {"a folder",
       [&] {
         fs::create_directory(in("record.json"));
         return in("record.json");
       },
       in("record.json") + ": not a regular file"},
      {"a planted link on the way",
       [&] {
         fs::create_directory(in("shared"));
         chmod(in("shared").c_str(), 01777);
         fs::create_directory(in("mine"));
         write("mine/record.json", text);
         fs::create_symlink("../mine", in("shared/cache"));
         lchown(in("shared/cache").c_str(), another, another);
         return in("shared/cache/record.json");
       },
       in("shared/cache/record.json") +
           ": a link another user made in a sticky folder is not followed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    const record_read read = read_record(path, machine);
    EXPECT_EQ(read.fault, c.fault);
    EXPECT_TRUE(read.runs.empty());
    EXPECT_EQ(add_to_record(path, machine, run("now", "b", 3, 2)), c.fault);
    if (fs::is_regular_file(path)) {
      std::ifstream kept(path, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), text);
    }
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
}
#endif

// An earlier run's --json in the form this program writes (or wrote, in
// format 4): its machine and build in the context, each estimate with its
// interval or none.
std::string run_json(const std::string& host, double ns, bool steady,
                     int format = benchmark_json_format) {
  return "{\"format\": " + std::to_string(format) +
         ", \"context\": {\"date\": \"2026-12-19T10:00:00+00:00\", "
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
  write("3.json", run_json("a-host", 2.2, false, 4));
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
  EXPECT_EQ(fault, other + ": not a --json file of popcount_epochs (format 4 to 5)");
}

}  // namespace
