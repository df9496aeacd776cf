#include "bench/epochs/command_line/options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <variant>
#include <vector>

#include "bench/epochs/outputs/text.h"
#include "bench/harness/rounds.h"
#include "project_version.h"

namespace {

// What an option sets, and what the value it takes (as the usage names it)
// must be: a decimal or whole number over 0 up to its most, or a text that
// says what it lacks where it is empty ("a file").
struct decimal_value {
  std::string_view shown;
  double options::*sets;
  double most;
};
struct whole_value {
  std::string_view shown;
  int options::*sets;
  int most;
};
struct text_value {
  std::string_view shown;
  std::string options::*sets;
  std::string_view needed;
};
struct flag {
  bool options::*sets;
};
struct seed_value {
  std::string_view shown;
  std::optional<std::uint64_t> options::*sets;
};
using option_target =
    std::variant<command, flag, decimal_value, whole_value, text_value, seed_value>;

// Which other options an option goes with: not those named; only with the
// one named; or none, and why.
struct excluding {
  std::string_view names;
};
struct only_with {
  std::string_view name;
};
struct alone {
  std::string_view why;
};
using option_rule = std::variant<std::monostate, excluding, only_with, alone>;

// An option of the command line. The parser, the usage text and the rules
// of which options go together are all made from these, so that an option
// is one entry.
struct option_entry {
  std::string_view names;  // as the usage shows them: "--json", "-h, --help"
  option_target sets;
  // As the usage shows it, its lines as they wrap, the first beside the
  // option unless it begins with a new line; empty: not shown.
  std::string_view help;
  option_rule rule;
};

constexpr option_entry option_table[] = {
    {
        "--time",
        decimal_value{"SECONDS", &options::seconds, 86400},
        "run as many whole rounds as fit in this time (30 unless\n"
        "given); progress and the time left show on standard error",
        excluding{"--rounds"},
    },
    {
        "--rounds",
        whole_value{"N", &options::rounds, 1000000},
        "run N rounds instead, however long they take",
        {},
    },
    {
        "--epoch-ms",
        decimal_value{"MS", &options::epoch_ms, 1000},
        "how long one epoch lasts, in milliseconds (2 unless given)",
        {},
    },
    {
        "--blocks",
        whole_value{"N", &options::blocks, 1000},
        "run in N blocks (16 unless given), one after another",
        {},
    },
    {
        "--one-process",
        flag{&options::one_process},
        "run every block in this process, for a system on which\n"
        "the program cannot start itself anew (an emulator); the\n"
        "only way on Windows",
        {},
    },
    {
        "--json",
        text_value{"FILE", &options::json_path, "a file"},
        "also write every epoch and every figure, in Google\n"
        "Benchmark's JSON format (its compare.py reads it); the tools\n"
        "read it whole, and a run whose every epoch would not fit\n"
        "in what they read is refused, saying how many rounds do",
        {},
    },
    {
        "--estimates-only",
        flag{&options::estimates_only},
        "with --json, each trial's estimate alone in place of\n"
        "its epochs, as its one repetition: compare.py then shows\n"
        "one line per trial",
        only_with{"--json"},
    },
    {
        "--report",
        text_value{"FILE", &options::report_path, "a file"},
        "also write a report in popcount_bench's own form whose\n"
        "seconds are derived: each trial's ns per call times the\n"
        "report's 256,000,000 calls, for the report's tools",
        {},
    },
    {
        "--no-record",
        flag{&options::no_record},
        "neither compare with this machine's record nor add to it",
        excluding{"--record-from"},
    },
    {
        "--record-from",
        text_value{"PATH", &options::record_from, "a file"},
        "\ncompare with earlier runs' --json files instead (a file,\n"
        "or a folder of them; each at most 64 MB, runs of other\n"
        "machines left out), and add nothing to the record",
        {},
    },
    {
        "--versus",
        text_value{"PROGRAM", &options::versus, "a program"},
        "\nis PROGRAM, another build of popcount_epochs (B), faster\n"
        "than this one (A)? Each block is a pair of processes, one\n"
        "of each, on this program's core and at the same placement,\n"
        "taking turns epoch by epoch; per trial it prints B/A from\n"
        "the pairs of epochs, its interval and a verdict, as\n"
        "compare-runs words it; --json writes that in a format of\n"
        "its own (POSIX systems only)",
        excluding{"--one-process, --report, --estimates-only, --no-record, --record-from"},
    },
    {
        "--seed",
        seed_value{"N", &options::seed},
        "draw the run's schedule (the order of its rounds and the\n"
        "placements of its blocks) from N, as the --json file of an\n"
        "earlier run records it, to time that run's schedule again;\n"
        "a whole number from 0 to 9007199254740991, drawn afresh\n"
        "unless given",
        {},
    },
    {
        "-h, --help",
        command::help,
        "this text",
        {},
    },
    {
        "--version",
        command::version,
        "the program's version",
        {},
    },
    {
        "--worker",
        command::worker,
        "",
        alone{"is the program's own, for the processes it starts, and takes no other option"},
    },
};

// The first of a list of names, one after another at ", ", and the rest.
constexpr std::string_view first_of(std::string_view names) {
  return names.substr(0, names.find(", "));
}
constexpr std::string_view rest_of(std::string_view names) {
  const std::size_t comma = names.find(", ");
  return comma == std::string_view::npos ? "" : names.substr(comma + 2);
}

// An option's name as the rules and the refusals give it, its last.
constexpr std::string_view long_name(const option_entry& entry) {
  const std::size_t comma = entry.names.rfind(", ");
  return comma == std::string_view::npos ? entry.names : entry.names.substr(comma + 2);
}

constexpr const option_entry* entry_named(std::string_view name) {
  for (const option_entry& entry : option_table) {
    for (std::string_view names = entry.names; !names.empty(); names = rest_of(names)) {
      if (first_of(names) == name) {
        return &entry;
      }
    }
  }
  return nullptr;
}

// The value an option takes, as the usage names it; empty where it takes
// none.
constexpr std::string_view value_shown(const option_entry& entry) {
  return std::visit(
      [](const auto& target) -> std::string_view {
        if constexpr (requires { target.shown; }) {
          return target.shown;
        } else {
          return "";
        }
      },
      entry.sets);
}

// Every option a rule names is one of the table's, and not the one whose
// rule it is: a misspelt name would make a rule that never applies.
constexpr bool names_an_option(const option_entry& entry, std::string_view name) {
  return entry_named(name) != nullptr && entry_named(name) != &entry;
}
constexpr bool rules_name_options() {
  for (const option_entry& entry : option_table) {
    if (const auto* rule = std::get_if<excluding>(&entry.rule)) {
      for (std::string_view names = rule->names; !names.empty(); names = rest_of(names)) {
        if (!names_an_option(entry, first_of(names))) {
          return false;
        }
      }
    }
    if (const auto* rule = std::get_if<only_with>(&entry.rule);
        rule != nullptr && !names_an_option(entry, rule->name)) {
      return false;
    }
  }
  return true;
}
static_assert(rules_name_options());

constexpr std::string_view usage_head =
    R"(usage: popcount_epochs [--time SECONDS | --rounds N] [--epoch-ms MS]
                       [--blocks N] [--one-process] [--json FILE [--estimates-only]]
                       [--report FILE] [--no-record | --record-from PATH]
                       [--seed N]
       popcount_epochs --versus PROGRAM [--time SECONDS | --rounds N]
                       [--epoch-ms MS] [--blocks N] [--json FILE] [--seed N]

Times popcount_bench's 32 trials, the same routines on the same values
through the same direct loop, in short epochs instead of one long stretch
each: every round times every trial once, in a new order, the two routines
on one value side by side, and a floor per width, a routine that only
returns its argument. The rounds run in blocks, each in a process of its
own and at a placement of its own of the routines' code; an epoch in which
the system says something else had the core is left out.

)";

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
    if (help.front() == '\n') {
      text += label;
      text += '\n';
      label.clear();
      help.remove_prefix(1);
    }
    label.resize(std::max(help_column, label.size() + 2), ' ');
    text += label;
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

const std::string& text_of(const options& chosen, std::string_view option) {
  static const std::string none;
  const option_entry* entry = entry_named(option);
  const auto* text = entry == nullptr ? nullptr : std::get_if<text_value>(&entry->sets);
  return text == nullptr ? none : chosen.*(text->sets);
}

namespace {

std::string words(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) {
    text += part;
  }
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  return whole.size() + fraction.size() > 0 && all_digits(whole) && all_digits(fraction);
}

// A separate argument that reads as an option (--json, -h) rather than as a
// value; "-" is standard output and -3 a number, each refused for itself.
bool looks_like_option(std::string_view text) {
  return text.size() > 1 && text[0] == '-' && !is_digit(text[1]) && text[1] != '.';
}

// The number a value gives, or a negative one where it is none in range.
double positive_decimal(const std::string& text, double most) {
  if (!plain_decimal(text)) {
    return -1;
  }
  const double value = std::strtod(text.c_str(), nullptr);
  return value > 0 && value <= most ? value : -1;
}

std::string out_of_range(std::string_view option, const std::string& value, const char* kind,
                         double most) {
  char range[64];
  std::snprintf(range, sizeof range, ": a %s number over 0, at most %.15g", kind, most);
  return words({option, " ", value, range});
}

// --help and --version: what follows them is never read.
bool ends_parse(const option_entry& entry) {
  const command* asked = std::get_if<command>(&entry.sets);
  return asked != nullptr && *asked != command::worker;
}

// What an option given makes of the command line, with the value given to
// it: nothing, or why it is refused.
std::string take_value(const option_entry& entry, const std::string& value, command_line& line) {
  options& chosen = line.chosen;
  const std::string_view name = long_name(entry);
  if (const auto* decimal = std::get_if<decimal_value>(&entry.sets)) {
    chosen.*(decimal->sets) = positive_decimal(value, decimal->most);
    return chosen.*(decimal->sets) < 0 ? out_of_range(name, value, "decimal", decimal->most) : "";
  }
  if (const auto* whole = std::get_if<whole_value>(&entry.sets)) {
    const double number = all_digits(value) ? positive_decimal(value, whole->most) : -1;
    chosen.*(whole->sets) = static_cast<int>(number);
    return number < 0 ? out_of_range(name, value, "whole", whole->most) : "";
  }
  if (const auto* seed = std::get_if<seed_value>(&entry.sets)) {
    // Seventeen digits or more would only pass most_seed or lose digits.
    if (value.empty() || value.size() > 16 || !all_digits(value) ||
        std::strtoull(value.c_str(), nullptr, 10) > most_seed) {
      return words({name, " ", value, ": a whole number from 0 to ", std::to_string(most_seed)});
    }
    chosen.*(seed->sets) = std::strtoull(value.c_str(), nullptr, 10);
    return "";
  }
  if (const auto* text = std::get_if<text_value>(&entry.sets)) {
    chosen.*(text->sets) = value;
    return value.empty() ? words({name, " needs ", text->needed}) : "";
  }
  if (const auto* set = std::get_if<flag>(&entry.sets)) {
    chosen.*(set->sets) = true;
  } else {
    line.asked = std::get<command>(entry.sets);
  }
  return "";
}

// Why the options given cannot go together, or nothing.
std::string clash(const std::vector<const option_entry*>& given) {
  const auto with = [&](std::string_view name) {
    return std::find(given.begin(), given.end(), entry_named(name)) != given.end();
  };
  for (const option_entry& entry : option_table) {
    if (!with(long_name(entry))) {
      continue;
    }
    if (const auto* rule = std::get_if<excluding>(&entry.rule)) {
      for (std::string_view names = rule->names; !names.empty(); names = rest_of(names)) {
        if (with(first_of(names))) {
          return words({long_name(entry), " and ", first_of(names), " exclude each other"});
        }
      }
    }
    if (const auto* rule = std::get_if<alone>(&entry.rule); rule != nullptr && given.size() > 1) {
      return words({long_name(entry), " ", rule->why});
    }
  }
  for (const option_entry& entry : option_table) {
    const auto* rule = std::get_if<only_with>(&entry.rule);
    if (rule != nullptr && with(long_name(entry)) && !with(rule->name)) {
      return words({long_name(entry), " applies with ", rule->name, " only"});
    }
  }
  return "";
}

}  // namespace

command_line parse_command_line(int argc, const char* const* argv) {
  command_line line;
  std::vector<const option_entry*> given;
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
    if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = option.substr(equals + 1);
      option.resize(equals);
      has_value = true;
    }
    const option_entry* entry = entry_named(option);
    if (entry == nullptr) {
      return refuse(words({"unknown option ", option}));
    }
    const bool takes_value = !value_shown(*entry).empty();
    if (takes_value && !has_value) {
      if (k + 1 >= argc) {
        return refuse(words({option, " needs a value"}));
      }
      if (looks_like_option(argv[k + 1])) {
        return refuse(words({option, " needs a value, and ", argv[k + 1], " is an option"}));
      }
      value = argv[++k];
      has_value = true;
    }
    if (has_value && !takes_value) {
      return refuse(words({option, " takes no value"}));
    }
    if (ends_parse(*entry)) {
      line.asked = std::get<command>(entry->sets);
      return line;
    }
    if (std::find(given.begin(), given.end(), entry) != given.end()) {
      return refuse(words({option, " given twice"}));
    }
    given.push_back(entry);
    if (const std::string why = take_value(*entry, value, line); !why.empty()) {
      return refuse(why);
    }
  }
  if (const std::string why = clash(given); !why.empty()) {
    return refuse(why);
  }
  return line;
}
