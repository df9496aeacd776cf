#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bench/epochs/command_line/options.h"

// The options of popcount_epochs' command line, each one entry of a table
// that the parser (options.cpp) and the usage text (usage.cpp) are both
// made from, with the rules of which options go together.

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
  std::string_view names;  // any one of them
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
        "--precision",
        decimal_value{"PCT", &options::precision_pct, 100},
        "run until every figure's interval lies within PCT percent\n"
        "of it either side (0.5 unless given), looking after whole\n"
        "cycles of 8 blocks; progress, what it waits for and the\n"
        "time it expects show on standard error",
        excluding{"--time, --rounds"},
    },
    {
        "--max-time",
        decimal_value{"SECONDS", &options::max_seconds, 86400},
        "\nbut stop where the next cycle would end past SECONDS (120\n"
        "unless given), answered or not",
        excluding{"--time, --rounds"},
    },
    {
        "--time",
        decimal_value{"SECONDS", &options::seconds, 86400},
        "run a fixed length instead: as many whole rounds as fit in\n"
        "this time",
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
        "run a fixed length in N blocks (16 unless given)",
        only_with{"--time, --rounds"},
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
    std::string_view names;
    if (const auto* rule = std::get_if<excluding>(&entry.rule)) {
      names = rule->names;
    } else if (const auto* with = std::get_if<only_with>(&entry.rule)) {
      names = with->names;
    }
    for (; !names.empty(); names = rest_of(names)) {
      if (!names_an_option(entry, first_of(names))) {
        return false;
      }
    }
  }
  return true;
}
static_assert(rules_name_options());
