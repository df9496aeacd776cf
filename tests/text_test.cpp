#include "bench/epochs/outputs/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/epochs/figures/run_result.h"
#include "bench/epochs/outputs/text_layout.h"
#include "bench/epochs/timing/slots.h"
#include "scratch_file.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// How often each word comes: text laid out otherwise keeps every one.
std::map<std::string, int> words_of(const std::string& text) {
  std::map<std::string, int> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    ++words[word];
  }
  return words;
}

// A table too wide for the width comes in parts, each beginning with the
// columns that name its rows, as many more to a part as fit, one at least.
TEST(PutTable, FitsATableToTheWidthInPartsThatEachNameTheirRows) {
  const std::vector<text_column> columns = {{"name", "a", "bb"},
                                            {" value", " 1", " 2"},
                                            {" first", " 111", " 2"},
                                            {" second", " 3", " 44444"},
                                            {" third", " 5   ", " 6"}};
  const struct {
    std::size_t width;
    std::string shown;
  } cases[] = {
      {80,
       "name value first second third\n"
       "a    1     111   3      5\n"
       "bb   2     2     44444  6\n"},
      {24,
       "name value first second\n"
       "a    1     111   3\n"
       "bb   2     2     44444\n"
       "\n"
       "name value third\n"
       "a    1     5\n"
       "bb   2     6\n"},
      {5,
       "name value first\n"
       "a    1     111\n"
       "bb   2     2\n"
       "\n"
       "name value second\n"
       "a    1     3\n"
       "bb   2     44444\n"
       "\n"
       "name value third\n"
       "a    1     5\n"
       "bb   2     6\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    put_table(out, columns, 2, c.width);
    EXPECT_EQ(fitted(out, c.width), c.shown) << c.width;
  }
}

// Text wider than the width is broken at its last blank within it, the
// rest indented two spaces past the line's own; a table's lines never.
TEST(Fitted, BreaksLongLinesAtBlanksButNoTables) {
  std::string table;
  put_table(table, {{"a very long name"}, {" and a wide cell"}}, 1, 10);
  EXPECT_EQ(fitted("one two three four\n  five six seven\nunbroken-word-here\n" + table, 10),
            "one two\n  three\n  four\n  five six\n    seven\nunbroken-word-here\n"
            "a very long name and a wide cell\n");
}

// A run's figures, every slot a cost of its own in every round, none
// disturbed: every figure steady, as in a calm hour.
run_result handmade_run(const std::vector<slot>& slots, epoch_times& times) {
  for (int block = 0; block < 16; ++block) {
    times.placement_of.push_back(static_cast<std::size_t>(block));
    for (int round = 0; round < 25; ++round) {
      times.block_of.push_back(block);
    }
  }
  times.passes.assign(slots.size(), 1);
  times.sides.resize(1);
  times.sides[0].evidence.assign(slots.size(), std::vector<epoch_evidence>(times.block_of.size()));
  for (std::size_t k = 0; k < slots.size(); ++k) {
    for (std::size_t round = 0; round < times.block_of.size(); ++round) {
      times.sides[0].ns[k].push_back(1.0 + 0.25 * static_cast<double>(k) +
                                     0.001 * static_cast<double>(round % 7));
    }
  }
  run_facts facts;
  facts.builds = {{"popcount_epochs", "popcount_epochs 1"}};
  facts.shape = {16, true, 2, true, false};
  return result_of(slots, times, facts);
}

std::string printed(const std::vector<slot>& slots, const epoch_times& times,
                    const run_result& result, std::size_t width) {
  return written([&](std::FILE* out) { print_run(out, slots, times, result, width); });
}

// The printed figures fit the width, the terminal's or 100 columns, and
// keep all they say: every word of the whole table is there, each as
// often or more (the rows' names begin every part).
TEST(PrintRun, FitsTheWidthKeepingEveryFigure) {
  const std::vector<slot> slots = report_slots();
  epoch_times times;
  times.sides.resize(1);
  times.sides[0].ns.assign(slots.size(), {});
  const run_result result = handmade_run(slots, times);
  const std::string whole = printed(slots, times, result, 1000);
  std::size_t widest = 0;
  for (const std::string& line : lines_of(whole)) {
    widest = std::max(widest, line.size());
  }
  EXPECT_GT(widest, 140U) << "the whole table, in one part";
  for (const std::size_t width : {default_text_width, std::size_t{80}}) {
    const std::string text = printed(slots, times, result, width);
    for (const std::string& line : lines_of(text)) {
      EXPECT_LE(line.size(), width) << line;
    }
    const std::map<std::string, int> words = words_of(text);
    for (const auto& [word, count] : words_of(whole)) {
      const auto found = words.find(word);
      EXPECT_GE(found == words.end() ? 0 : found->second, count) << width << ": " << word;
    }
  }
}

}  // namespace
