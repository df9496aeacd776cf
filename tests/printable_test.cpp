/*
 * Feeds printable byte strings and compares the result exactly: well-formed visible text comes
 * back unchanged, while control characters, malformed UTF-8 and invisible or direction-changing
 * characters come back as escapes.
 */
#include "bench/epochs/system/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the tools' names.printable makes of the same bytes.
TEST(Printable, ShowsOutsideTextOnOneLineAsValidUtf8) {
  // Two rows are built with care: the literal before cba is split because \xae would otherwise
  // swallow those letters as hex digits, and the NUL row passes its length because a plain literal
  // would end at the NUL.
  const struct {
    std::string given;
    std::string shown;
  } cases[] = {
      {"./build/popcount_epochs", "./build/popcount_epochs"},
      {"d i r/\xc3\xa9t\xc3\xa9 \xe6\x97\xa5", "d i r/\xc3\xa9t\xc3\xa9 \xe6\x97\xa5"},
      {"a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},
      {"\x1b[2J\x7f", "\\x1b[2J\\x7f"},
      {"c1 \xc2\x9b", "c1 \\x9b"},
      {"n\xff\xfeu", "n\\xff\\xfeu"},
      {"cut \xe6\x97", "cut \\xe6\\x97"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"beyond \xf4\x90\x80\x80", "beyond \\xf4\\x90\\x80\\x80"},
      {"rlo \xe2\x80\xae"
       "cba",
       "rlo \\u202ecba"},
      {"ls \xe2\x80\xa8 zw \xe2\x80\x8b bom \xef\xbb\xbf", "ls \\u2028 zw \\u200b bom \\ufeff"},
      {"emoji \xf0\x9f\x98\x80", "emoji \xf0\x9f\x98\x80"},
      {std::string("nul\0x", 5), "nul\\x00x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable(c.given), c.shown) << c.given;
  }
}

}  // namespace
