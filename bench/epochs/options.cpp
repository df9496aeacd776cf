/*
 * Holds the program's help and version texts and turns the command line into a command_line: what
 * is asked, the options chosen, or the reason for a refusal. The parser goes through the arguments
 * once, splitting off each option's value, checking its name and then storing it, and returns at
 * the first fault. Rules between options wait until all are read, so their order on the command
 * line does not matter there. The helpers above it decide what counts as a number or as an option.
 */
#include "bench/epochs/options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "project_version.h"

// An option that is absent leaves its default in options untouched, so the defaults named here (30
// s, 2 ms, 16 blocks) have to follow those. --worker is accepted by the parser but has no entry in
// this text.
const char* const usage_text =
    R"(usage: popcount_epochs [--time SECONDS | --rounds N] [--epoch-ms MS]
                       [--blocks N] [--one-process] [--json FILE [--estimates-only]]
                       [--report FILE] [--no-record | --record-from PATH]
       popcount_epochs --versus PROGRAM [--time SECONDS | --rounds N]
                       [--epoch-ms MS] [--blocks N] [--json FILE]

Times popcount_bench's 32 trials, the same routines on the same values
through the same direct loop, in short epochs instead of one long stretch
each: every round times every trial once, in a new order, the two routines
on one value side by side, and a floor per width, a routine that only
returns its argument. The rounds run in blocks, each in a process of its
own and at a placement of its own of the routines' code; an epoch in which
the system says something else had the core is left out.

A shared host runs at a few speeds, in stretches of seconds. Each trial's
figure is its cost per call in the fastest state the run showed: its
usable epochs within 5 % of a low quantile of them all (the 1 %, never
below the 5th cheapest), per block that saw the state (3 such epochs or
more) their median, and the median over those blocks, with an interval
from how they differ (distribution-free: 99 %, or 96.9 % with six
blocks). b/a (the tree's
cost over the bit-clearing routine's) and x call (a trial's over the
floor's) are per block the ratio of the two figures in the state. A
figure is unsteady, with no interval, where fewer than 6 blocks saw the
state ("few blocks"), where the run had fewer than 20 usable epochs ("few
epochs"), or where its calls alone cost over 10 % more than this
machine's record of them: the run never reached the machine's fastest
state ("slow state"). It prints the answer (the crossovers) in a line,
the fastest state's share and how much dearer the others were; per value
b/a; per width the crossover; per trial its cost, against the record of
the same build. The figure means what a call costs when nothing else
takes the core, not what it costs in a busy program.

The record: each run's figures with an interval are kept per machine
(processor and host name) and build, the newest 20 runs, under
$XDG_CACHE_HOME/popcount-bench (else ~/.cache/popcount-bench).

  --time SECONDS  run as many whole rounds as fit in this time (30 unless
                  given); progress and the time left show on standard error
  --rounds N      run N rounds instead, however long they take
  --epoch-ms MS   how long one epoch lasts, in milliseconds (2 unless given)
  --blocks N      run in N blocks (16 unless given), one after another
  --one-process   run every block in this process, for a system on which
                  the program cannot start itself anew (an emulator); the
                  only way on Windows
  --json FILE     also write every epoch and every figure, in Google
                  Benchmark's JSON format (its compare.py reads it)
  --estimates-only  with --json, each trial's estimate alone in place of
                  its epochs, as its one repetition: compare.py then shows
                  one line per trial
  --report FILE   also write a report in popcount_bench's own form whose
                  seconds are derived: each trial's ns per call times the
                  report's 256,000,000 calls, for the report's tools
  --no-record     neither compare with this machine's record nor add to it
  --record-from PATH
                  compare with earlier runs' --json files instead (a file,
                  or a folder of them; each at most 64 MB, runs of other
                  machines left out), and add nothing to the record
  --versus PROGRAM
                  is PROGRAM, another build of popcount_epochs (B), faster
                  than this one (A)? Each block is a pair of processes, one
                  of each, on this program's core and at the same placement,
                  taking turns epoch by epoch; per trial it prints B/A from
                  the pairs of epochs, its interval and a verdict, as
                  compare-runs words it; --json writes that in a format of
                  its own (POSIX systems only)
  -h, --help      this text
  --version       the program's version

FILE may be - for standard output, which then carries that file alone.
Pin it to one core for steady figures: taskset -c 1 popcount_epochs
)";

// Carries its own newline, so that it can be printed as it stands.
const std::string version_text =
    std::string("popcount_epochs ") + std::string(project_version) + "\n";

namespace {

// The largest values accepted, each included. Those for rounds and blocks fit an int and are exact
// as doubles, which the casts in the parser rely on.
constexpr double most_seconds = 86400;
constexpr int most_rounds = 1000000;
constexpr double most_epoch_ms = 1000;
constexpr int most_blocks = 1000;

// Joins its parts into a string of its own; the views need to last only for the call, so
// temporaries may be passed.
std::string words(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) {
    text += part;
  }
  return text;
}

// Compares characters directly, so the locale has no say and a negative char is no problem, as it
// would be for std::isdigit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True for an empty text. plain_decimal relies on that to take "5." and ".5", and checks for
// itself that there is a digit at all.
bool all_digits(std::string_view text) {
  for (const char c : text) {
    if (!is_digit(c)) {
      return false;
    }
  }
  return true;
}

// Digits with at most one decimal point among them: what strtod would also
// read as hex, with a sign, a space, an exponent, inf or nan is refused.
bool plain_decimal(std::string_view text) {
  // Only the first point splits the text: "1.2.3" leaves "2.3" as the fraction, whose point
  // all_digits refuses. Without a point, find gives npos and substr takes the whole text.
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  return whole.size() + fraction.size() > 0 && all_digits(whole) && all_digits(fraction);
}

// A separate argument that reads as an option (--json, -h) rather than as a
// value; "-" is standard output and -3 a number, each refused for itself.
bool looks_like_option(std::string_view text) {
  // "-.5" passes as a value here too, so that the refusal speaks of the number's range and not of
  // a missing value.
  return text.size() > 1 && text[0] == '-' && !is_digit(text[1]) && text[1] != '.';
}

// Has to match the branches of parse_command_line: a name missing here is refused as unknown, and
// one added here without a branch of its own would end in the last branch, as the report's path.
bool takes_value(std::string_view option) {
  for (const char* name : {"--time", "--rounds", "--epoch-ms", "--blocks", "--json", "--report",
                           "--versus", "--record-from"}) {
    if (option == name) {
      return true;
    }
  }
  return false;
}

// The number a value gives, or a negative one where it is none in range.
double positive_decimal(const std::string& text, double most) {
  if (!plain_decimal(text)) {
    return -1;
  }
  const double value = std::strtod(text.c_str(), nullptr);
  // Zero is refused like a number too large, and so is a row of digits beyond a double's range,
  // which strtod gives as infinity. Since an accepted number is over 0, the callers can take a
  // negative result as the sign of failure.
  return value > 0 && value <= most ? value : -1;
}

std::string out_of_range(const std::string& option, const std::string& value, const char* kind,
                         double most) {
  char range[64];
  // The 15 digits let 1000000 appear in full, where plain %g would write 1e+06. For --rounds 0 the
  // refusal reads "--rounds 0: a whole number over 0, at most 1000000".
  std::snprintf(range, sizeof range, ": a %s number over 0, at most %.15g", kind, most);
  return words({option, " ", value, range});
}

}  // namespace

command_line parse_command_line(int argc, const char* const* argv) {
  command_line line;
  options& chosen = line.chosen;
  std::vector<std::string> given;
  // Returns a copy of the whole line, so that a caller can refuse and leave in one statement. It
  // overwrites whatever was asked before, --worker included.
  const auto refuse = [&](const std::string& why) {
    line.asked = command::refuse;
    line.refusal = why;
    return line;
  };
  for (int k = 1; k < argc; ++k) {
    std::string option = argv[k];
    std::string value;
    bool has_value = false;
    const std::size_t equals = option.find('=');
    // Only long options are split, and at the first equals sign: "--json=a=b" names the file a=b,
    // while "-h=1" stays whole and is refused as unknown. The value is copied out before the
    // option is cut short.
    if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = option.substr(equals + 1);
      option.resize(equals);
      has_value = true;
    } else if (takes_value(option)) {
      if (k + 1 >= argc) {
        return refuse(words({option, " needs a value"}));
      }
      // Catches a forgotten value, as in "--json --rounds 5", which would otherwise write to a
      // file called --rounds. A value joined by an equals sign skips this test, so such a name can
      // still be given that way.
      if (looks_like_option(argv[k + 1])) {
        return refuse(words({option, " needs a value, and ", argv[k + 1], " is an option"}));
      }
      // Moves k past the value, or the next turn of the loop would read it as an option.
      value = argv[++k];
      has_value = true;
    }
    // Answered where it stands: arguments after it are not looked at, but a fault before it has
    // already been refused.
    if (option == "-h" || option == "--help" || option == "--version") {
      if (has_value) {
        return refuse(words({option, " takes no value"}));
      }
      line.asked = option == "--version" ? command::version : command::help;
      return line;
    }
    const bool flag = option == "--one-process" || option == "--worker" ||
                      option == "--estimates-only" || option == "--no-record";
    if (!takes_value(option) && !flag) {
      return refuse(words({"unknown option ", option}));
    }
    if (flag && has_value) {
      return refuse(words({option, " takes no value"}));
    }
    // Compares names without their values, so "--time 5 --time=6" is caught; otherwise the later
    // one would silently win. The same list answers the questions between options after the loop.
    if (std::find(given.begin(), given.end(), option) != given.end()) {
      return refuse(words({option, " given twice"}));
    }
    given.push_back(option);
    if (option == "--time") {
      chosen.seconds = positive_decimal(value, most_seconds);
      if (chosen.seconds < 0) {
        return refuse(out_of_range(option, value, "decimal", most_seconds));
      }
    } else if (option == "--rounds") {
      // Digits are asked for first, because positive_decimal alone would take 2.5 and the cast
      // would cut it to 2. An empty value passes all_digits but fails in positive_decimal.
      const double rounds = all_digits(value) ? positive_decimal(value, most_rounds) : -1;
      if (rounds < 0) {
        return refuse(out_of_range(option, value, "whole", most_rounds));
      }
      chosen.rounds = static_cast<int>(rounds);
    } else if (option == "--blocks") {
      const double blocks = all_digits(value) ? positive_decimal(value, most_blocks) : -1;
      if (blocks < 0) {
        return refuse(out_of_range(option, value, "whole", most_blocks));
      }
      chosen.blocks = static_cast<int>(blocks);
    } else if (option == "--one-process") {
      chosen.one_process = true;
    } else if (option == "--estimates-only") {
      chosen.estimates_only = true;
    } else if (option == "--no-record") {
      chosen.no_record = true;
    } else if (option == "--worker") {
      // Reading goes on after it, so that the test below the loop can see whether other options
      // came along.
      line.asked = command::worker;
    } else if (option == "--epoch-ms") {
      chosen.epoch_ms = positive_decimal(value, most_epoch_ms);
      if (chosen.epoch_ms < 0) {
        return refuse(out_of_range(option, value, "decimal", most_epoch_ms));
      }
    } else if (option == "--versus") {
      // An empty value gets this far from "--versus=" or from an empty argument.
      if (value.empty()) {
        return refuse(words({option, " needs a program"}));
      }
      chosen.versus = value;
    } else if (value.empty()) {
      // Stands after the flags' branches, whose value is empty as well; of the options with a
      // value, only --json, --report and --record-from are left by now.
      return refuse(words({option, " needs a file"}));
    } else if (option == "--record-from") {
      chosen.record_from = value;
    } else {
      (option == "--json" ? chosen.json_path : chosen.report_path) = value;
    }
  }
  // The seconds have a default, so their value cannot tell whether --time was given; the list of
  // given options can.
  if (std::find(given.begin(), given.end(), "--time") != given.end() && chosen.rounds > 0) {
    return refuse("--time and --rounds exclude each other");
  }
  const auto with = [&](const char* option) {
    return std::find(given.begin(), given.end(), option) != given.end();
  };
  if (with("--no-record") && with("--record-from")) {
    return refuse("--no-record and --record-from exclude each other");
  }
  // Where several of these were given, the refusal names the first in this list, not the first on
  // the command line.
  for (const char* excluded :
       {"--one-process", "--report", "--estimates-only", "--no-record", "--record-from"}) {
    if (with("--versus") && with(excluded)) {
      return refuse(words({"--versus and ", excluded, " exclude each other"}));
    }
  }
  // --worker is itself in the list, so more than one entry means it has company.
  if (line.asked == command::worker && given.size() > 1) {
    return refuse(
        "--worker is the program's own, for the processes it starts, and takes no "
        "other option");
  }
  // An empty file name has been refused in the loop, so an empty path here means that --json was
  // not given.
  if (chosen.estimates_only && chosen.json_path.empty()) {
    return refuse("--estimates-only applies with --json only");
  }
  return line;
}
