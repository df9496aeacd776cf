#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/epochs/outputs/output_file.h"
#include "bench/epochs/run_steps.h"
#include "bench/epochs/system/stop.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// Any two of a run's files that are one are refused before any timing,
// wherever they stand among its outputs, naming their two options, and
// nothing is left of any output.
TEST(OpenOutputs, RefusesAnyTwoFilesThatAreOneNamingTheirOptions) {
  const fs::path folder = fs::path(::testing::TempDir()) / "outputs_test";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string x = (folder / "x").string();
  const std::string y = (folder / "y").string();
  // The same file as x under a different spelling, so comparing the path strings alone would not
  // find the clash.
  const std::string x_again = (folder / "." / "x").string();
  struct known {
    std::vector<output> outputs;
    int status;
    std::string message;
  };
  std::vector<known> cases = {
      {{{"--a", x, nullptr}, {"--b", y, nullptr}, {"--c", x_again, nullptr}},
       2,
       "--a and --c name the same file"},
      {{{"--a", x, nullptr}, {"--b", y, nullptr}, {"", "-", nullptr}}, 0, ""},
  };
#if defined(_WIN32)
  // Windows file names ignore case by default, so x and X are one file there.
  cases.push_back({{{"--a", x, nullptr}, {"--b", (folder / "X").string(), nullptr}},
                   2,
                   "--a and --b name the same file"});
#else
  // Two spellings of standard output clash although no file in the folder is involved.
  cases.push_back({{{"--a", x, nullptr}, {"--b", "-", nullptr}, {"--c", "/dev/stdout", nullptr}},
                   2,
                   "--b and --c cannot both go to standard output"});
#endif
  for (known& c : cases) {
    ::testing::internal::CaptureStderr();
    const int status = open_outputs(c.outputs);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status) << said;
    if (status == 0) {
      EXPECT_EQ(said, "");
      for (output& each : c.outputs) {
        // Success leaves the outputs open; discarding them is what empties the folder for the
        // check below.
        discard_output(each.file);
      }
    } else {
      EXPECT_EQ(said, "popcount_epochs: " + c.message + " (see --help)\n");
    }
    EXPECT_TRUE(fs::is_empty(folder)) << c.message;
  }
  fs::remove_all(folder);
}

// A stop asked once the rounds are over, during the figures, writes
// nothing, and says so without claiming it was writing.
TEST(FinishOutputsDeathTest, StoppedBeforeTheWritingBeginsSaysNothingWasWritten) {
  const fs::path folder = fs::path(::testing::TempDir()) / "finish_outputs_test";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const auto stopped = [&] {
    std::vector<output> outputs = {{"--json", (folder / "run.json").string(),
                                    [](std::FILE* out) { std::fputs("{}\n", out); }}};
    if (open_outputs(outputs) != 0) {
      std::exit(2);
    }
    catch_stop_signals();
    std::raise(SIGINT);
    std::exit(finish_outputs(outputs));
  };
  EXPECT_EXIT(stopped(), ::testing::ExitedWithCode(1),
              "^popcount_epochs: stopped; nothing written\n$");
  EXPECT_TRUE(fs::is_empty(folder));
  fs::remove_all(folder);
}

#if !defined(_WIN32)
// A link in a sticky folder that neither the runner nor the folder's owner
// owns is refused wherever the path meets it: as a folder it names, as its
// last name, or on the way another link's target takes.
TEST(PlantedOnTheWay, FindsAnotherUsersLinkInAStickyFolderAnywhereInThePath) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "another user's link takes root to make";
  }
  constexpr uid_t folder_owner = 50001;
  constexpr uid_t another = 50002;
  const fs::path folder = fs::path(::testing::TempDir()) / "planted_test";
  fs::remove_all(folder);
  fs::create_directories(folder / "mine");
  fs::create_directories(folder / "shared");
  ASSERT_EQ(chown((folder / "shared").c_str(), folder_owner, folder_owner), 0);
  ASSERT_EQ(chmod((folder / "shared").c_str(), 01777), 0);
  const auto link = [&](const std::string& name, const std::string& to, uid_t owner) {
    fs::create_symlink(to, folder / name);
    ASSERT_EQ(lchown((folder / name).c_str(), owner, owner), 0);
  };
  link("shared/planted", "../mine", another);
  link("shared/owners", "../mine", folder_owner);
  link("shared/own", "../mine", 0);
  link("via", "shared/planted", 0);
  const struct {
    std::string path;
    bool planted;
  } cases[] = {
      {"shared/planted/out.json", true},
      {"shared/planted", true},
      {"via/out.json", true},
      {"mine/../shared/planted/x/y", true},
      {"shared/./planted/../x", true},
      {"shared/owners/out.json", false},
      {"shared/own/out.json", false},
      {"shared/missing/out.json", false},
      {"mine/out.json", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(planted_on_the_way((folder / c.path).string()), c.planted) << c.path;
  }
  output_file out;
  EXPECT_EQ(open_output((folder / "shared/planted/out.json").string(), out), planted_link);
  EXPECT_TRUE(fs::is_empty(folder / "mine"));
  fs::remove_all(folder);
}
#endif

}  // namespace
