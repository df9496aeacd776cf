/*
 * Builds the usage and version texts once, as constants initialized at program start. The usage is
 * a fixed head, the words on the method, one entry per option laid out from option_table, and a
 * fixed tail. As the strings are built at run time, initializers of globals in other source files
 * cannot count on them being ready.
 */
#include <algorithm>
#include <string>
#include <string_view>

#include "bench/epochs/command_line/option_table.h"
#include "bench/epochs/command_line/options.h"
#include "bench/epochs/figures/method_words.h"
#include "project_version.h"

namespace {

// This synopsis is written by hand, unlike the list of options below it, so a new option in the
// table has to be added here separately.
constexpr std::string_view usage_head =
    R"(usage: popcount_epochs [--precision PCT] [--max-time SECONDS]
                       [--time SECONDS | --rounds N [--blocks N]] [--epoch-ms MS]
                       [--one-process] [--json FILE [--estimates-only]]
                       [--report FILE] [--no-record | --record-from PATH]
                       [--seed N]
       popcount_epochs --versus PROGRAM [--precision PCT] [--max-time SECONDS]
                       [--time SECONDS | --rounds N [--blocks N]] [--epoch-ms MS]
                       [--json FILE] [--seed N]

Times popcount_bench's 32 trials, the same routines on the same values
through the same direct loop, in short epochs instead of one long stretch
each: every round times every trial once, in a new order, the two routines
on one value side by side, and a floor per width, a routine that only
returns its argument. The rounds run in blocks, each in a process of its
own and at a placement of its own of the routines' code; an epoch in which
the system says something else had the core is left out. Unless given a
length, it runs until every figure is answered to the precision asked, or
its time is spent.

)";

// The line break right after the opening parenthesis is part of the text and sets a blank line
// between the options and the tail.
constexpr std::string_view usage_tail = R"(
FILE may be - for standard output, which then carries that file alone.
Pin it to one core for steady figures: taskset -c 1 popcount_epochs
)";

// Where the options' help begins, past an option two spaces wider than
// most; a wider one pushes its first line of help along.
constexpr std::size_t help_column = 18;

std::string usage_of_options() {
  std::string text;
  for (const option_entry& entry : option_table) {
    // An empty help text keeps an entry such as --worker out of the usage; it also makes front()
    // below valid.
    if (entry.help.empty()) {
      continue;
    }
    std::string label = "  ";
    label += entry.names;
    if (const std::string_view value = value_shown(entry); !value.empty()) {
      label += ' ';
      label += value;
    }
    std::string_view help = entry.help;
    // The label takes a line of its own here; once cleared, it is padded to bare indentation for
    // the first line of help.
    if (help.front() == '\n') {
      text += label;
      text += '\n';
      label.clear();
      help.remove_prefix(1);
    }
    // At least two spaces follow the label: "  --rounds N" has 12 characters and is padded to 18,
    // while "  --precision PCT" has 17 and grows to 19, so its first help line starts one column
    // late.
    label.resize(std::max(help_column, label.size() + 2), ' ');
    text += label;
    // Each line break in the help is followed by the indentation of the next line. The last line
    // has no break of its own and gets one after the loop; a help text ending in one would leave a
    // line of spaces.
    for (std::size_t end = help.find('\n'); end != std::string_view::npos; end = help.find('\n')) {
      text += help.substr(0, end + 1);
      text.append(help_column, ' ');
      help.remove_prefix(end + 1);
    }
    text += help;
    text += '\n';
  }
  return text;
}

}  // namespace

const std::string usage_text =
    std::string(usage_head) + method_words() + "\n" + usage_of_options() + std::string(usage_tail);

const std::string version_text =
    std::string("popcount_epochs ") + std::string(project_version) + "\n";
