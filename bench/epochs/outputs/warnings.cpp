#include "bench/epochs/outputs/warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bench/epochs/outputs/text.h"
#include "bench/harness/hex.h"

namespace {

// A warning's figures by name where they are few (six at most), else in
// the words counted gives, as the tables show them all.
std::string named_or_counted(const std::vector<std::string>& names, const std::string& counted) {
  // Six names are still listed, joined by commas; a seventh makes the whole list give way to
  // counted. No names give an empty text.
  constexpr std::size_t most_named = 6;
  if (names.size() > most_named) {
    return counted;
  }
  std::string named;
  for (const std::string& name : names) {
    named += (named.empty() ? "" : ", ") + name;
  }
  return named;
}

// What a run's warning says of the machine: the share of disturbed epochs
// where over 5 %, the load average where above the cores; and the warning
// line made of such words (at least one).
std::vector<std::string> disturbance_words(std::size_t disturbed, std::size_t epochs, double load,
                                           unsigned cores) {
  std::vector<std::string> words;
  // Without epochs the share is 0, which avoids a division by zero and keeps the warning away.
  const double share =
      epochs > 0 ? static_cast<double>(disturbed) / static_cast<double>(epochs) : 0.0;
  char text[160];
  // The limit itself passes: 5 of 100 epochs say nothing, 6 of 100 give "6.0 %".
  if (share > 0.05) {
    std::snprintf(text, sizeof text, "%.1f %% of the epochs were disturbed", share * 100);
    words.emplace_back(text);
  }
  // cores is 0 where the system cannot tell their number, and then no load is called high. A
  // negative load fails the comparison by itself.
  if (cores > 0 && load > cores) {
    std::snprintf(text, sizeof text, "the load average, %.1f, is above the %u cores", load, cores);
    words.emplace_back(text);
  }
  return words;
}

// Two entries, "x" and "y", give "warning: x; y: the figures may not hold". Callers test for an
// empty list first, as the line would otherwise warn of nothing.
std::string warning_line(const std::vector<std::string>& words) {
  std::string line = "warning: ";
  for (std::size_t k = 0; k < words.size(); ++k) {
    line += (k == 0 ? "" : "; ") + words[k];
  }
  return line + ": the figures may not hold";
}

// What a run longer than this one takes, as its options ask for it: more
// rounds where they were given, more time where the time was, a longer
// budget where the run lasted until answered.
std::string longer_run(const run_shape& shape) {
  char words[96];
  if (shape.rounds_given) {
    std::snprintf(words, sizeof words,
                  "give more --rounds (%zu at least, each giving a trial one epoch)",
                  fewest_usable_epochs);
  } else if (shape.precision > 0) {
    std::snprintf(words, sizeof words, "give a longer --max-time");
  } else {
    std::snprintf(words, sizeof words, "run longer (--time)");
  }
  return words;
}

// The rounds the run's blocks kept each, where fewer than a block needs to
// show the fastest state (estimate.h) in a run of enough epochs, in words
// naming the length that gives them enough; else nothing.
std::string short_blocks(const results& figures, const run_shape& shape) {
  if (figures.trials.empty() || figures.state.blocks == 0) {
    return "";
  }
  const double rounds = static_cast<double>(figures.epochs) /
                        static_cast<double>(figures.trials.size() * figures.state.blocks);
  // A run of too few epochs for any figure is told that instead.
  if (rounds >= static_cast<double>(steady_block_rounds) ||
      rounds * static_cast<double>(figures.state.blocks) <
          static_cast<double>(fewest_usable_epochs)) {
    return "";
  }
  const double blocks = static_cast<double>(figures.state.blocks);
  char words[200];
  if (shape.rounds_given) {
    std::snprintf(words, sizeof words, "give --rounds %.0f or more",
                  static_cast<double>(steady_block_rounds) * blocks);
  } else {
    // The time that gives each block its rounds at the pace this run kept,
    // each block's start and warm-up counted as a kept round's share, so
    // that the length asked is enough.
    std::snprintf(
        words, sizeof words, "give --time %.0f or more",
        std::ceil(figures.state.seconds * static_cast<double>(steady_block_rounds + 1) / rounds));
  }
  char line[320];
  std::snprintf(line, sizeof line,
                "its blocks kept %.1f rounds each, too few for most of a trial's epochs in a "
                "block to be in the fastest state: %s",
                rounds, words);
  return line;
}

// What would show the fastest state in more blocks, as the run's options
// ask for it.
std::string state_help(const results& figures, const run_shape& shape) {
  const state_summary& state = figures.state;
  const bool rounds_given = shape.rounds_given;
  std::string help = "run when the host is quieter, or on another core";
  if (shape.precision > 0) {
    help = "give a longer --max-time, or " + help;
  } else if (state.seconds_needed > 0 && rounds_given) {
    char run[128];
    const double rounds =
        std::ceil(static_cast<double>(figures.epochs) / static_cast<double>(figures.trials.size()) *
                  state.seconds_needed / state.seconds / 10) *
        10;
    std::snprintf(run, sizeof run,
                  "a run of about %.0f rounds (--rounds %.0f) would see it in half the blocks",
                  rounds, rounds);
    help = run;
  } else if (state.seconds_needed > 0) {
    char run[128];
    const double seconds = std::ceil(state.seconds_needed / 10) * 10;
    std::snprintf(run, sizeof run,
                  "a run of about %.0f s (--time %.0f) would see it in half the blocks", seconds,
                  seconds);
    help = run;
  }
  return help;
}

// Why the unsteady figures are so, and what would help, in words: the
// commonest cause among them.
std::string unsteady_why(const results& figures, const std::vector<unsteady_cause>& causes,
                         const run_shape& shape) {
  std::size_t few_epochs = 0;
  std::size_t few_blocks = 0;
  std::size_t below = 0;
  for (const unsteady_cause cause : causes) {
    few_epochs += cause == unsteady_cause::few_epochs ? 1 : 0;
    few_blocks += cause == unsteady_cause::few_state_blocks ? 1 : 0;
    below += cause == unsteady_cause::below_record ? 1 : 0;
  }
  char words[480];
  // Blocks too short to show the state make every cause look like another:
  // a figure from a block's few epochs reads dearer than the record, too.
  if (const std::string short_words = short_blocks(figures, shape); !short_words.empty()) {
    std::snprintf(words, sizeof words, "%s", short_words.c_str());
  } else if (below > 0) {
    const record_comparison& record = figures.record;
    const std::string mend = record.source.rfind("--record-from ", 0) == 0
                                 ? std::string("compare with other runs, or run with --no-record")
                                 : "the runs added to it mend it within " +
                                       std::to_string(runs_to_heal) +
                                       " runs, or remove it, or run with --no-record";
    std::snprintf(words, sizeof words,
                  "this run never reached the fastest state this machine has shown: its calls "
                  "alone cost %.0f %% more than the record's (%s); run again when the host is "
                  "quieter, or on another core. Or the record is wrong, faster than the machine "
                  "now is (a new host, a record mended by hand): %s",
                  (record.call_alone - 1) * 100, record.source.c_str(), mend.c_str());
  } else if (few_blocks >= few_epochs && figures.state.blocks < fewest_state_blocks) {
    std::snprintf(words, sizeof words,
                  "a run of %zu %s gives no figure an interval, which takes %zu blocks that saw "
                  "the fastest state: give --blocks %zu or more",
                  figures.state.blocks, plural(figures.state.blocks, "block", "blocks"),
                  fewest_state_blocks, fewest_state_blocks);
  } else if (few_blocks >= few_epochs) {
    const state_summary& state = figures.state;
    const std::string help = state_help(figures, shape);
    std::snprintf(words, sizeof words,
                  "the fastest state showed in too few blocks (fewer than %zu of the %zu); %s",
                  fewest_state_blocks, state.blocks, help.c_str());
  } else {
    std::snprintf(words, sizeof words, "too few usable epochs; %s", longer_run(shape).c_str());
  }
  return words;
}

std::vector<std::string> one_build_warnings(const std::vector<slot>& slots, const results& figures,
                                            const run_shape& shape, double load, unsigned cores) {
  std::vector<std::string> lines;
  std::vector<std::string> unsteady;
  std::vector<unsteady_cause> causes;
  std::size_t unsteady_trials = 0;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (!steady(figures.trials[k].cost)) {
      unsteady.push_back(trial_name(slots[k]));
      causes.push_back(figures.trials[k].cost.unsteady);
      ++unsteady_trials;
    }
  }
  for (const value_ratio& ratio : figures.ratios) {
    if (!steady(ratio.estimate.ratio)) {
      unsteady.push_back("b/a on " +
                         hex_of(slots[ratio.clearing].value, slots[ratio.clearing].width));
      causes.push_back(ratio.estimate.ratio.unsteady);
    }
  }
  const std::string named = named_or_counted(
      unsteady, std::to_string(unsteady_trials) + " of " + std::to_string(slots.size()) +
                    " trials and " + std::to_string(unsteady.size() - unsteady_trials) + " of " +
                    std::to_string(figures.ratios.size()) + " values' b/a");
  if (!unsteady.empty()) {
    lines.push_back("unsteady, with no interval: " + named + ": " +
                    unsteady_why(figures, causes, shape));
  }
  std::vector<std::string> disturbed =
      disturbance_words(figures.disturbed_epochs, figures.epochs, load, cores);
  const auto add = [&](const std::string& words) { disturbed.push_back(words); };
  char text[160];
  const auto disagreeing = static_cast<std::size_t>(
      std::count_if(figures.ratios.begin(), figures.ratios.end(),
                    [&](const value_ratio& ratio) { return disagrees(figures, ratio); }));
  const auto below = static_cast<std::size_t>(
      std::count_if(figures.over_call_alone.begin(), figures.over_call_alone.end(), below_floor));
  if (disagreeing > 0) {
    std::snprintf(text, sizeof text, "on %zu %s b/a and the trials' figures disagree (*)",
                  disagreeing, plural(disagreeing, "value", "values"));
    add(text);
  }
  if (below > 0) {
    std::snprintf(text, sizeof text, "%zu %s read cheaper than the floor (!)", below,
                  plural(below, "trial", "trials"));
    add(text);
  }
  if (!disturbed.empty()) {
    lines.push_back(warning_line(disturbed));
  }
  return lines;
}

std::vector<std::string> two_build_warnings(const std::vector<slot>& slots,
                                            const run_result& result, double load, unsigned cores) {
  const versus_results& figures = *result.versus;
  std::vector<std::string> lines;
  std::vector<std::string> unsteady;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (!steady(figures.trials[k].ratio)) {
      unsteady.push_back(trial_name(slots[k]));
    }
  }
  const std::string named =
      named_or_counted(unsteady, std::to_string(unsteady.size()) + " of " +
                                     std::to_string(slots.size()) + " trials");
  if (!unsteady.empty()) {
    const run_shape& shape = result.facts.shape;
    lines.push_back("B/A unsteady, with no interval: " + named + "; " + longer_run(shape) +
                    (shape.rounds_given || shape.precision > 0 ? ", or run on a quieter core"
                                                               : " or on a quieter core"));
  }
  const std::vector<std::string> disturbed =
      disturbance_words(result.disturbed_epochs, result.epochs, load, cores);
  if (!disturbed.empty()) {
    lines.push_back(warning_line(disturbed));
  }
  return lines;
}

}  // namespace

std::vector<std::string> warnings_of(const std::vector<slot>& slots, const run_result& result,
                                     double load, unsigned cores) {
  return result.versus
             ? two_build_warnings(slots, result, load, cores)
             : one_build_warnings(slots, result.builds[0], result.facts.shape, load, cores);
}
