#include "bench/epochs/workers/worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/epochs/workers/leader.h"
#include "bench/epochs/workers/worker_protocol.h"
#include "scratch_file.h"

namespace {

int no_count(std::uint64_t /*value*/) { return 0; }

// Stand-ins whose epochs last as long as their value says, in nanoseconds.
timed_span epoch_of_value_ns(std::uint64_t value, int /*pass_count*/) {
  const wall_clock::time_point start{};
  return {start, start + std::chrono::nanoseconds(value)};
}

std::vector<slot> stand_ins() {
  std::vector<slot> slots;
  for (const std::uint64_t ns : {2560U, 7680U}) {
    epoch_loop loop{"stand_in", 32, algorithm::clearing_lowest_bit, {}, no_count};
    loop.epoch.fill(epoch_of_value_ns);
    slots.push_back({loop, ns});
  }
  return slots;
}

// The system's accounts of an undisturbed thread.
thread_account quiet() { return {0, 0, -1}; }

// What a worker says, line by line, to the commands given.
std::vector<std::string> served(const std::string& commands, int& status) {
  const scratch_file given;
  const scratch_file said;
  std::FILE* in = given.file;
  std::FILE* out = said.file;
  if (in == nullptr || out == nullptr) {
    ADD_FAILURE() << "no scratch file in " << given.path.parent_path();
    return {};
  }
  std::fputs(commands.c_str(), in);
  std::rewind(in);
  status = serve_leader(in, out, stand_ins(), "popcount_epochs 9.9", quiet);
  std::rewind(out);
  std::vector<std::string> lines;
  char line[256];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    lines.emplace_back(line, std::string(line).find('\n'));
  }
  return lines;
}

const std::vector<std::string> hello = hello_lines(stand_ins(), "popcount_epochs 9.9");

// Each message as it goes on the wire, the one place the tests type it: a
// change here is a new protocol (worker_protocol), which this pins. And
// each reads back as written.
TEST(WorkerProtocol, EachMessageHasItsBytesOnTheWireAndReadsBackAsWritten) {
  EXPECT_EQ(hello, (std::vector<std::string>{
                       "popcount_epochs worker 1", "program popcount_epochs 9.9", "placements 8",
                       "slot 0 stand_in 32 0x00000a00", "slot 1 stand_in 32 0x00001e00", "ready"}));
  EXPECT_EQ(program_of(hello[1]), "popcount_epochs 9.9");
  EXPECT_EQ(program_of("programme 1"), std::nullopt);

  EXPECT_EQ(passes_line({10, 2}), "passes 10 2");
  EXPECT_EQ(read_passes("passes 10 2", 2), (std::vector<int>{10, 2}));
  EXPECT_EQ(epochs_line({3, {1, 0}}), "epochs 3 1 0");
  const std::optional<epochs_asked> asked = read_epochs("epochs 3 1 0", 2);
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->placement, 3U);
  EXPECT_EQ(asked->order, (std::vector<std::size_t>{1, 0}));
  EXPECT_TRUE(is_quit(std::string(quit_line)));
  EXPECT_EQ(quit_line, "quit");

  const epoch_timed timed{1, {7680, {2, 30, 5}}};
  EXPECT_EQ(epoch_line(timed), "epoch 1 7680 2 30 5");
  const std::optional<epoch_timed> read = read_epoch(epoch_line(timed));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->index, 1U);
  EXPECT_EQ(read->record.span_ns, 7680);
  EXPECT_EQ(read->record.evidence.switches, 2);
  EXPECT_EQ(read->record.evidence.waited_ns, 30);
  EXPECT_EQ(read->record.evidence.stolen_ns, 5);
  EXPECT_EQ(done_line, "done");
  EXPECT_EQ(error_line("the clock is gone"), "error the clock is gone");
  EXPECT_EQ(error_of(error_line("the clock is gone")), "the clock is gone");
  EXPECT_EQ(error_of("errors"), std::nullopt);
}

TEST(ServeLeader, SaysHelloWithItsTableThenTimesTheEpochsAskedInTheirOrder) {
  int status = -1;
  std::vector<std::string> expected = hello;
  expected.insert(expected.end(), {"epoch 1 7680 0 0 0", "epoch 0 2560 0 0 0", "done",
                                   "epoch 0 2560 0 0 0", "done"});
  EXPECT_EQ(served("passes 10 2\nepochs 3 1 0\nepochs 7 0\nquit\nepochs 0 0\n", status), expected);
  EXPECT_EQ(status, 0);
}

TEST(ServeLeader, RefusesWhatItCannotDo) {
  for (const char* command :
       {"epochs 0 1\n", "passes 10 2\npasses 1\n", "passes 10 2\nepochs 8 0\n",
        "passes 10 2\nepochs 0 2\n", "passes 10 2\nepochs 0\n", "passes 10 2\nepochs 0 -1\n",
        "passes 0 2\n", "hello\n"}) {
    int status = -1;
    const std::vector<std::string> lines = served(command, status);
    EXPECT_EQ(status, 1) << command;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("error cannot do: ", 0), 0U) << command << lines.back();
  }
}

TEST(ServeLeader, RefusesALineLongerThanAnyCommandWithoutReadingItAll) {
  int status = -1;
  const std::vector<std::string> lines = served(std::string(100'000, '0') + "\n", status);
  EXPECT_EQ(status, 1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "error cannot do: a line of over 64 KiB");
}

#if !defined(_WIN32)

// A stand-in worker: a shell that first says the hello given, then what
// the test has it say.
std::vector<std::string> stand_in_worker(const std::vector<std::string>& greeting,
                                         const std::string& then) {
  std::string script;
  for (const std::string& line : greeting) {
    script += "echo '" + line + "'; ";
  }
  return {"/bin/sh", "-c", script + then};
}

// One epoch of slot 0 asked of a worker that starts as command does.
epoch_batch ask(const std::vector<std::string>& command) {
  const std::vector<slot> slots = stand_ins();
  return start_worker(command, {"worker 2", ""}, slots, {10, 2}, {1})(0, {0});
}

TEST(StartWorker, TimesThroughAWorkerThatAnswersAsItShould) {
  const std::vector<slot> slots = stand_ins();
  const epoch_batch batch =
      start_worker(stand_in_worker(hello,
                                   "read p; read e; echo 'epoch 1 7680 2 0 5'; "
                                   "echo 'epoch 0 2560 0 0 0'; echo done; read q"),
                   {"worker 2", ""}, slots, {10, 2}, {1})(0, {1, 0});
  EXPECT_EQ(batch.failure, "");
  EXPECT_FALSE(batch.stopped);
  ASSERT_EQ(batch.records.size(), 2U);
  EXPECT_EQ(batch.records[0].span_ns, 7680);
  EXPECT_EQ(batch.records[0].evidence.switches, 2);
  EXPECT_EQ(batch.records[0].evidence.stolen_ns, 5);
  EXPECT_EQ(batch.records[1].span_ns, 2560);
}

// Whatever goes wrong with a worker, it is ended, and what went wrong,
// naming it, is what the leader gets: the run then stops and writes
// nothing (check_epochs.py).
TEST(StartWorker, SaysWhatWentWrongWithAWorkerNamingIt) {
  std::vector<std::string> other_table = hello;
  other_table[4] = "slot 1 stand_in 32 0x00001e01";
  std::vector<std::string> other_protocol = hello;
  other_protocol[0] = "popcount_epochs worker 2";
  struct known {
    std::vector<std::string> command;
    const char* message;
  };
  const known cases[] = {
      {stand_in_worker({}, "exit 3"), "died: it ended with status 3"},
      {stand_in_worker({}, "kill -9 $$"), "died: killed by signal 9"},
      {stand_in_worker({"hello"}, ""), "is no worker of popcount_epochs: it began with 'hello'"},
      {stand_in_worker(other_protocol, ""), "speaks another protocol"},
      {stand_in_worker(other_table, ""), "has another table: 'slot 1 stand_in 32 0x00001e01'"},
      {stand_in_worker(hello, "read p; read e; echo 'epoch 0 2560 0 0'"), "sent damage"},
      {stand_in_worker(hello, "read p; read e; echo 'epoch 1 2560 0 0 0'"), "sent damage"},
      {stand_in_worker(hello, "read p; read e; echo 'epoch 0 -5 0 0 0'"), "sent damage"},
      {stand_in_worker(hello, "read p; read e; echo 'epoch 0 2560 0 0 0'; echo more"),
       "sent damage: 'more' where its epochs end"},
      {stand_in_worker(hello, "read p; read e; echo 'error the clock is gone'"),
       "failed: 'the clock is gone'"},
      // Where the system starts a program in a child that then fails to
      // run it (glibc under an emulator such as QEMU), the child's status
      // says so instead.
      {{"/no/such/program", "--worker"},
       "cannot start: No such file or directory|died: it ended with status 127 before its hello"},
  };
  for (const known& c : cases) {
    const epoch_batch batch = ask(c.command);
    EXPECT_TRUE(batch.records.empty()) << c.message;
    EXPECT_EQ(batch.failure.rfind("worker 2 (" + c.command[0] + ") ", 0), 0U) << batch.failure;
    const std::string messages = c.message;
    const std::size_t bar = messages.find('|');
    EXPECT_TRUE(batch.failure.find(messages.substr(0, bar)) != std::string::npos ||
                (bar != std::string::npos &&
                 batch.failure.find(messages.substr(bar + 1)) != std::string::npos))
        << batch.failure;
  }
}

// Whatever a worker started ends with it, whether it failed or quit as
// told: a script's child would otherwise live on, holding its pipes.
TEST(StartWorker, EndsWhatAWorkerStartedWithIt) {
  const std::string marker = ::testing::TempDir() + "worker_test_left_behind";
  std::remove(marker.c_str());
  const std::string child = "(sleep 1; echo alive > '" + marker + "') > /dev/null & ";
  const std::vector<slot> slots = stand_ins();
  for (const std::string& then :
       {child + "echo hello", child + "read p; read e; echo 'epoch 0 2560 0 0 0'; echo done"}) {
    std::vector<std::string> greeting = hello;
    if (then.find("echo hello") != std::string::npos) {
      greeting.clear();
    }
    const epoch_batch batch = start_worker(stand_in_worker(greeting, then), {"worker 2", ""}, slots,
                                           {10, 2}, {1})(0, {0});
    EXPECT_NE(batch.failure.empty(), greeting.empty()) << then << batch.failure;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::FILE* left = std::fopen(marker.c_str(), "r");
  EXPECT_EQ(left, nullptr) << "a worker's child outlived it";
  if (left != nullptr) {
    std::fclose(left);
    std::remove(marker.c_str());
  }
}

// A stop asked while the leader waits ends the worker at once.
TEST(StartWorker, EndsAWorkerWhenAStopIsAskedWhileItWaits) {
  const std::vector<slot> slots = stand_ins();
  int asked = 0;
  const auto started = std::chrono::steady_clock::now();
  const epoch_batch batch =
      start_worker(stand_in_worker(hello, "read p; read e; sleep 30"), {"worker 2", ""}, slots,
                   {10, 2}, {1}, [&] { return ++asked > 3; })(0, {0});
  EXPECT_TRUE(batch.stopped);
  EXPECT_EQ(batch.failure, "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // So too while it says hello.
  const epoch_batch at_once =
      start_worker(stand_in_worker(hello, "read p; read e; sleep 30"), {"worker 2", ""}, slots,
                   {10, 2}, {1}, [] { return true; })(0, {0});
  EXPECT_TRUE(at_once.stopped);
  EXPECT_EQ(at_once.failure, "");
}

#endif

}  // namespace
