/*
 * Runs open_outputs on small lists of option, path and stream, and holds its status, its message
 * on standard error and the state of a scratch folder against what each case expects. All cases
 * share one folder, so each has to leave it empty for the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/epochs/run_steps.h"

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

}  // namespace
