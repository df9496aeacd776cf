/*
 * Turns the arguments into a command_line by looking each one up in option_table and writing its
 * value through the entry's pointer to member. parse_command_line walks the arguments once and
 * stops at the first fault; take_value checks and stores one value. The entries given are
 * collected on the way, and clash judges their combination after the last of them, so the order of
 * the options does not matter to the rules. A refusal comes back as text in the result; nothing is
 * printed here.
 */
#include "bench/epochs/command_line/options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <variant>
#include <vector>

#include "bench/epochs/command_line/option_table.h"
#include "bench/harness/rounds.h"

// The reference points into chosen, so it lasts no longer than chosen does; an unknown name or an
// option without a text gets the static empty string instead.
const std::string& text_of(const options& chosen, std::string_view option) {
  static const std::string none;
  const option_entry* entry = entry_named(option);
  const auto* text = entry == nullptr ? nullptr : std::get_if<text_value>(&entry->sets);
  return text == nullptr ? none : chosen.*(text->sets);
}

namespace {

// The views need to live only for the call, so a temporary such as std::to_string's result may be
// passed.
std::string words(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) {
    text += part;
  }
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True for an empty text as well, which plain_decimal relies on to accept "5." and ".5"; callers
// that need a digit check for one themselves.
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
  // Without a point, whole is the entire text. "1.2.3" leaves "2.3" as the fraction, which fails
  // on its point, and "." alone fails for having no digit.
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
  // A number too small for a double becomes 0 and one too large infinity, and the range check
  // below refuses both.
  const double value = std::strtod(text.c_str(), nullptr);
  return value > 0 && value <= most ? value : -1;
}

std::string out_of_range(std::string_view option, const std::string& value, const char* kind,
                         double most) {
  // %.15g writes the limit 1000000 in full, where plain %g would give 1e+06.
  char range[64];
  std::snprintf(range, sizeof range, ": a %s number over 0, at most %.15g", kind, most);
  return words({option, " ", value, range});
}

// --help and --version: what follows them is never read.
bool ends_parse(const option_entry& entry) {
  // --worker does not end the parse, so that clash still sees whatever was given beside it.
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
    // The digits are checked first because positive_decimal would let "1.5" through; an empty text
    // passes that check but is refused by positive_decimal. The limit is an int, so the cast below
    // cannot overflow.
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
    // Only --worker gets here, since --help and --version end the parse earlier. A new kind of
    // option_target needs a branch of its own above, or std::get throws.
    line.asked = std::get<command>(entry.sets);
  }
  return "";
}

// Why the options given cannot go together, or nothing.
std::string clash(const std::vector<const option_entry*>& given) {
  // Entries are compared by address, so an option is found whichever of its names was typed.
  const auto with = [&](std::string_view name) {
    return std::find(given.begin(), given.end(), entry_named(name)) != given.end();
  };
  // Walks the table, not the arguments: an exclusion is written on one of its two options and
  // holds in either order. "--rounds 5 --precision 1" is refused as "--precision and --rounds
  // exclude each other".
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
  // A second pass, so that an exclusion is reported before a missing companion: --versus with
  // --estimates-only is refused for the pair, not for the lack of --json.
  for (const option_entry& entry : option_table) {
    const auto* rule = std::get_if<only_with>(&entry.rule);
    if (rule == nullptr || !with(long_name(entry))) {
      continue;
    }
    bool any = false;
    std::string named;
    // Runs through all the names even after a match, building the list for the refusal: "--time,
    // --rounds" becomes "--time or --rounds".
    for (std::string_view names = rule->names; !names.empty(); names = rest_of(names)) {
      any = any || with(first_of(names));
      named += (named.empty()            ? ""
                : rest_of(names).empty() ? " or "
                                         : ", ") +
               std::string(first_of(names));
    }
    if (!any) {
      return words({long_name(entry), " applies with ", named, " only"});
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
    // Splits at the first "=", so "--json=a=b" gives the value "a=b". Short options are not split:
    // "-h=x" stays whole and is unknown.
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
      // Only a separate argument is tested; a file whose name begins with a dash can still be
      // given as "--json=-name".
      if (looks_like_option(argv[k + 1])) {
        return refuse(words({option, " needs a value, and ", argv[k + 1], " is an option"}));
      }
      value = argv[++k];
      has_value = true;
    }
    if (has_value && !takes_value) {
      return refuse(words({option, " takes no value"}));
    }
    // Comes after the check for an unwanted value, so "--help=x" is refused, and returns before
    // clash, so options that exclude each other do not keep the help from showing.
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
