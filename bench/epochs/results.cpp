/*
 * Turns the epoch times of a run into figures, and the figures into tables, warnings and a report.
 * results_of estimates the trials first, then their ratios, and from those the crossovers and the
 * summary of the fastest state. compare_figures may follow once; it widens intervals or marks
 * figures unsteady by the record of earlier runs, so printing and warning, which only read the
 * figures, come after it. Index k means the same slot in slots, in the times and in the figures
 * throughout, and a ratio refers to its two trials by such indices.
 */
#include "bench/epochs/results.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "bench/epochs/evidence.h"
#include "bench/harness/hex.h"
#include "bench/harness/report_lines.h"
#include "bench/harness/timing_loop.h"
#include "trial_table.h"

namespace {

// The median of counts or factors, the lower middle where their number is
// even; 0 where there are none.
template <class T>
T median_of(std::vector<T> values) {
  // Must come first: with no values, size() - 1 would wrap round to a huge index.
  if (values.empty()) {
    return T{};
  }
  std::sort(values.begin(), values.end());
  // Four values give index (4 - 1) / 2 = 1, the second smallest, so the result is a value that
  // occurred and not a mean of two. The sorting is done on the function's own copy, and the
  // caller's order stays.
  return values[(values.size() - 1) / 2];
}

// Per width, the crossover from its values' ratios.
std::vector<width_crossover> crossovers_of(const std::vector<slot>& slots,
                                           const std::vector<value_ratio>& ratios) {
  std::vector<width_crossover> found;
  // The lambda runs once for each width in trial_widths, so the crossovers come out in that order.
  for_each_width(trial_widths{}, [&]<class Width>() {
    std::vector<int> set_bits;
    std::vector<ratio_estimate> estimates;
    width_crossover crossover{Width::bits, nullptr, nullptr, {}};
    // set_bits and estimates grow together: entry i of both belongs to the same value. The names
    // of the two routines are taken from the ratios as well, and the last one of the width settles
    // them.
    for (const value_ratio& ratio : ratios) {
      if (slots[ratio.clearing].width == Width::bits) {
        set_bits.push_back(ratio.set_bits);
        estimates.push_back(ratio.estimate);
        crossover.clearing = slots[ratio.clearing].routine;
        crossover.tree = slots[ratio.tree].routine;
      }
    }
    crossover.estimate = crossover_of(set_bits, estimates);
    found.push_back(crossover);
  });
  return found;
}

// Needs figures.trials complete, in the order of slots. Ratios and crossovers are not read.
state_summary state_of(const std::vector<slot>& slots, const results& figures,
                       const epoch_times& times) {
  state_summary state;
  state.blocks = times.placement_of.size();
  std::vector<double> shares;
  std::vector<std::size_t> seen;
  std::vector<std::size_t> seen_by_unsteady;
  for (const trial_estimate& trial : figures.trials) {
    // Disturbed epochs are left out of the base as well: of 100 epochs with 20 disturbed and 40 in
    // the fastest state, the share is 40 / 80 = 0.5. A trial with nothing usable counts as 0 and
    // still weighs in the median.
    const std::size_t usable = trial.epochs - trial.disturbed;
    shares.push_back(usable > 0 ? static_cast<double>(trial.in_state) / static_cast<double>(usable)
                                : 0.0);
    seen.push_back(trial.block_figures.size());
    // The time needed is worked out from the trials that lack blocks in the fastest state, not
    // from all: those that saw enough would make the estimate too short.
    if (trial.cost.unsteady == unsteady_cause::few_state_blocks) {
      seen_by_unsteady.push_back(trial.block_figures.size());
    }
  }
  state.share = median_of(shares);
  state.seen_blocks = median_of(seen);
  // With no such trial there is nothing to estimate, and seconds_needed keeps its initial value.
  if (!seen_by_unsteady.empty()) {
    state.seconds_needed =
        seconds_for_state(times.seconds, state.blocks, median_of(seen_by_unsteady));
  }
  // This order is also the order in which print_state names the kinds. A kind without a slot gets
  // no entry, so the list can be shorter than three.
  for (const algorithm kind :
       {algorithm::clearing_lowest_bit, algorithm::pairwise_sum_tree, algorithm::call_alone}) {
    std::vector<double> slower;
    for (std::size_t k = 0; k < slots.size(); ++k) {
      if (slots[k].kind == kind) {
        slower.push_back(figures.trials[k].slower);
      }
    }
    if (!slower.empty()) {
      state.slower.emplace_back(kind, median_of(slower));
    }
  }
  return state;
}

}  // namespace

// The steps build on each other: the ratios need every trial's estimate, the crossovers need the
// ratios, and the state needs the trials. Nothing of earlier runs enters here; that is left to
// compare_figures.
results results_of(const std::vector<slot>& slots, const epoch_times& times) {
  results figures{};
  // Worked out once per slot, because series(k) is asked for when the trial is estimated and again
  // when its ratio is.
  std::vector<std::vector<bool>> disturbed(slots.size());
  for (std::size_t k = 0; k < slots.size(); ++k) {
    disturbed[k] = disturbed_of(times.evidence[k]);
  }
  const auto series = [&](std::size_t k) {
    return epoch_series{times.ns[k], disturbed[k], times.block_of};
  };
  // All trials are estimated before any ratio, since a slot's call alone may stand later in slots
  // than the slot itself.
  for (std::size_t k = 0; k < slots.size(); ++k) {
    figures.trials.push_back(estimate_trial(series(k)));
    figures.disturbed_epochs += figures.trials.back().disturbed;
    figures.epochs += figures.trials.back().epochs;
  }
  for (const slot& timed : slots) {
    // Finds the call alone of the same width, which for a call alone is the one of its own width
    // too. Each width needs such a slot, as 0 is only where the search starts. Should a width have
    // several, the last one is taken.
    std::size_t call_alone = 0;
    for (std::size_t k = 0; k < slots.size(); ++k) {
      if (is_call_alone(slots[k]) && slots[k].width == timed.width) {
        call_alone = k;
      }
    }
    figures.call_alone_of.push_back(call_alone);
  }
  for (std::size_t k = 0; k < slots.size(); ++k) {
    figures.over_call_alone.push_back(
        ratio_of_states(figures.trials[k], figures.trials[figures.call_alone_of[k]]));
  }
  // Slots come in pairs, the clearing routine at an even index and the tree after it on the same
  // value, so slots has to keep that layout. The test k + 1 < size keeps the second of a pair in
  // range: with 5 slots, k takes 0 and 2 and stops. Pairs that begin with a call alone have no
  // ratio.
  for (std::size_t k = 0; k + 1 < slots.size(); k += 2) {
    if (is_call_alone(slots[k])) {
      continue;
    }
    const trial_estimate& a = figures.trials[k];
    const trial_estimate& b = figures.trials[k + 1];
    // The ratio is estimated from the two series together, not from the two finished costs, and
    // can therefore differ from their quotient.
    const ratio_estimate ratio = estimate_ratio(series(k), a, series(k + 1), b);
    // The quotient of the two separate costs is kept beside the estimate: 2.0 ns and 1.5 ns give
    // 0.75. estimates_agree then says whether the two ways fit together, which print_ratios and
    // the warnings report.
    figures.ratios.push_back({k, k + 1, slots[k].count(slots[k].value), ratio,
                              b.cost.value / a.cost.value, estimates_agree(a, b, ratio)});
  }
  figures.crossovers = crossovers_of(slots, figures.ratios);
  figures.state = state_of(slots, figures, times);
  return figures;
}

// With all set, unsteady figures are taken too; without it, only figures that have an interval. A
// run with no steady figure then still returns, with its date and build and an empty list.
recorded_run run_of(const std::vector<slot>& slots, const results& figures, bool all,
                    const std::string& date, const std::string& build) {
  recorded_run run{date, build, {}};
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (all || steady(figures.trials[k].cost)) {
      run.figures.emplace_back(trial_name(slots[k]), figures.trials[k].cost.value);
    }
  }
  return run;
}

// Changes figures in place, and the widening multiplies what is there, so a second call would
// widen the intervals again. run is the present run, and record holds the earlier ones.
void compare_figures(const std::vector<slot>& slots, results& figures,
                     const std::vector<recorded_run>& record, const recorded_run& run) {
  std::vector<std::string> trials;
  std::vector<std::string> calls_alone;
  for (const slot& timed : slots) {
    trials.push_back(trial_name(timed));
    if (is_call_alone(timed)) {
      calls_alone.push_back(trial_name(timed));
    }
  }
  figures.record = compare_with_record(record, run, trials, calls_alone);
  // With a spread of 0.02, an interval of 10.0-10.4 becomes 9.8-10.608; a spread of 0 changes
  // nothing. Only the costs in ns are widened. The ratios keep their intervals, as a change in the
  // machine's speed acts on both of their sides.
  const double spread = figures.record.machine_spread;
  for (trial_estimate& trial : figures.trials) {
    trial.cost.range.low *= 1 - spread;
    trial.cost.range.high *= 1 + spread;
  }
  if (!figures.record.below) {
    return;
  }
  for (trial_estimate& trial : figures.trials) {
    // Replaces whatever cause the trial had, so that rows and warnings give one reason for the
    // whole run. The values themselves stay and are still printed.
    trial.cost.unsteady = unsteady_cause::below_record;
  }
  for (run_figure& ratio : figures.over_call_alone) {
    ratio.unsteady = unsteady_cause::below_record;
  }
  for (value_ratio& ratio : figures.ratios) {
    ratio.estimate.ratio.unsteady = unsteady_cause::below_record;
    // Nothing can be said to agree once both sides are unsteady. disagrees asks for steady figures
    // first, so this does not put a mark on the rows.
    ratio.agrees = false;
  }
  // The crossovers were drawn from the ratios while these still counted as steady, so they have to
  // be found again from the marked ones.
  figures.crossovers = crossovers_of(slots, figures.ratios);
}

// The record finds a trial again by this text, so a change to its form would cut a run off from
// the figures recorded before it.
std::string trial_name(const slot& timed) {
  return std::string(timed.routine) + "/" + hex_of(timed.value, timed.width);
}

// Everything but 1 takes many, 0 included: "0 blocks", "1 block", "2 blocks".
const char* plural(std::size_t count, const char* one, const char* many) {
  return count == 1 ? one : many;
}

namespace {

// Why a figure is unsteady, in a word or two for its row.
const char* cause_word(unsteady_cause cause) {
  // Two causes share "few blocks", since a row has no room to tell them apart. The case none
  // leaves the switch and gives an empty text.
  switch (cause) {
    case unsteady_cause::few_epochs:
      return "few epochs";
    case unsteady_cause::few_state_blocks:
    case unsteady_cause::few_blocks:
      return "few blocks";
    case unsteady_cause::below_record:
      return "slow state";
    case unsteady_cause::blocks_differ:
      return "blocks differ";
    case unsteady_cause::ratio_moves:
      return "ratio moves";
    case unsteady_cause::none:
      break;
  }
  return "";
}

}  // namespace

// The interval is shown only for a steady figure: low 0.91 and high 0.95 with 4 digits give
// "0.9100-0.9500". Otherwise the text says unsteady, and the numbers in range are not looked at.
std::string range_text(const run_figure& figure, int digits, bool named) {
  if (!steady(figure)) {
    return named ? std::string("unsteady: ") + cause_word(figure.unsteady) : "unsteady";
  }
  char range[48];
  std::snprintf(range, sizeof range, "%.*f-%.*f", digits, figure.range.low, digits,
                figure.range.high);
  return range;
}

// A run without epochs prints 0 of 0 and 0.0 %, not the result of a division by zero.
void print_disturbed(std::FILE* out, std::size_t disturbed, std::size_t epochs) {
  std::fprintf(
      out, "disturbed, and left out: %zu of %zu epochs (%.1f %%), by the evidence of %s\n",
      disturbed, epochs,
      epochs > 0 ? 100.0 * static_cast<double>(disturbed) / static_cast<double>(epochs) : 0.0,
      evidence_kinds());
}

// Keeps a warning line short: names stay in the order given, and with more than six of them none
// is shown, only counted.
std::string named_or_counted(const std::vector<std::string>& names, const std::string& counted) {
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

std::string coverage_words(double least) {
  // A coverage is a share and cannot exceed 1, so a larger number is free to mean that no steady
  // figure was found. least_coverage returns 2 in that case.
  if (least > 1) {
    return "none here: every figure is unsteady";
  }
  char words[48];
  std::snprintf(words, sizeof words, "at least %.1f %%", least * 100);
  return words;
}

namespace {

// The coverage the steady figures' intervals have at least, in words.
template <class Figures, class Figure>
double least_coverage(const Figures& all, Figure figure_of) {
  // Starts above every possible share, so the first steady figure replaces it, and 2 remains where
  // there is none.
  double least = 2;
  for (const auto& each : all) {
    // figure_of may return a copy, as the lambdas in print_results do; binding it to a const
    // reference keeps that copy alive to the end of the loop body.
    const run_figure& figure = figure_of(each);
    if (steady(figure)) {
      least = std::min(least, figure.range.coverage);
    }
  }
  return least;
}

// A value whose b/a and trials are steady and yet do not agree.
bool disagrees(const results& figures, const value_ratio& ratio) {
  // All three figures must be steady, because without an interval there is nothing to contradict.
  // This also leaves out the ratios that compare_figures has set to not agreeing.
  return steady(ratio.estimate.ratio) && steady(figures.trials[ratio.clearing].cost) &&
         steady(figures.trials[ratio.tree].cost) && !ratio.agrees;
}

// The upper end decides: 0.95-0.99 counts as cheaper than the floor, 0.95-1.01 does not, as it
// still allows for equal cost.
bool below_floor(const run_figure& over_floor) {
  return steady(over_floor) && over_floor.range.high < 1;
}

const char* kind_words(algorithm kind) {
  switch (kind) {
    case algorithm::clearing_lowest_bit:
      return "the bit-clearing routines";
    case algorithm::pairwise_sum_tree:
      return "the trees";
    case algorithm::call_alone:
      return "the calls alone";
  }
  return "";
}

std::string crossover_words(const width_crossover& crossover) {
  const crossover_estimate& found = crossover.estimate;
  char words[160];
  // A negative count means that no crossover was found. The test also has to come before the cast
  // to an unsigned type below, which would turn -1 into a huge number.
  if (found.set_bits < 0) {
    std::snprintf(words, sizeof words,
                  "%s is not cheaper than %s on the value with the most set bits", crossover.tree,
                  crossover.clearing);
  } else {
    std::snprintf(words, sizeof words, "%s is cheaper from %d set %s on", crossover.tree,
                  found.set_bits, plural(static_cast<std::size_t>(found.set_bits), "bit", "bits"));
  }
  return words;
}

// Puts the crossovers of all widths on one line, each with whether it is sure. The reasons for a
// doubt are left to print_crossover further down.
void print_answer(std::FILE* out, const results& figures) {
  std::fprintf(out, "answer:");
  const char* separator = " ";
  for (const width_crossover& crossover : figures.crossovers) {
    std::fprintf(out, "%s%s (%s)", separator, crossover_words(crossover).c_str(),
                 crossover.estimate.sure ? "sure" : "not sure");
    separator = "; ";
  }
  std::fprintf(out, "\n");
}

void print_state(std::FILE* out, const state_summary& state) {
  std::fprintf(out,
               "fastest state: %.0f %% of the usable epochs (the median trial's), seen in %zu of "
               "%zu %s",
               state.share * 100, state.seen_blocks, state.blocks,
               plural(state.blocks, "block", "blocks"));
  // A single kind with a factor above 1 is enough to print the second line, and then every kind in
  // the list is shown, even one at 1.00x.
  bool slower = false;
  for (const auto& [kind, factor] : state.slower) {
    slower = slower || factor > 1;
  }
  if (!slower) {
    std::fprintf(out, "; no slower state\n");
    return;
  }
  std::fprintf(out, ";\n  outside it");
  // The first entry carries the words of the sentence and the others only their factor: "the
  // bit-clearing routines cost 1.30x as much, the trees 1.20x".
  for (std::size_t k = 0; k < state.slower.size(); ++k) {
    std::fprintf(out, "%s%s %s%.2fx%s", k == 0 ? " " : ", ", kind_words(state.slower[k].first),
                 k == 0 ? "cost " : "", state.slower[k].second, k == 0 ? " as much" : "");
  }
  std::fprintf(out, "\n");
}

// Takes a ratio, not a difference, and always shows the sign: 1.034 gives "+3.4 %", 0.98 gives
// "-2.0 %". A ratio of 0 would read as -100 %, so callers leave out the zeros that mean no figure.
std::string percent_change(double ratio) {
  char text[24];
  std::snprintf(text, sizeof text, "%+.1f %%", (ratio - 1) * 100);
  return text;
}

// Said both for a machine without a record and for one with too few runs, since in both cases
// compare_figures had no spread to widen by.
void print_no_spread(std::FILE* out) {
  std::fprintf(out,
               "  (until %zu runs have shown how far the machine's speed moves from run to run,\n"
               "  each ns per call's interval holds this run's figure only)\n",
               spread_fewest_runs);
}

// Tells how this run stands to the earlier ones, from the general to the particular: the machine
// first, by the calls alone, then this build's own trials. A run below the record stops after the
// first, since its trials would only show the slower state.
void print_record(std::FILE* out, const record_comparison& record) {
  if (record.runs == 0) {
    std::fprintf(out, "record: none of this machine yet\n");
    print_no_spread(out);
    return;
  }
  std::fprintf(out,
               "against this machine's record (%zu %s since %s, %zu of this build): ", record.runs,
               plural(record.runs, "run", "runs"), record.since.c_str(), record.build_runs);
  if (record.call_alone > 0) {
    std::fprintf(out, "the calls alone %s", percent_change(record.call_alone).c_str());
  } else {
    std::fprintf(out, "no call alone to compare");
  }
  std::vector<double> changes;
  for (const double change : record.change) {
    // 0 stands for a trial that the record has no figure of. Counting it would pull the median and
    // the lower end down.
    if (change > 0) {
      changes.push_back(change);
    }
  }
  if (record.below) {
    std::fprintf(out,
                 ":\n  this run never reached the fastest state the machine has shown, and every "
                 "figure is unsteady for it\n");
    return;
  }
  if (!changes.empty()) {
    // Sorted for the lowest and highest at the ends. Changes of 1.01, 0.98 and 1.05 print "+1.0 %
    // (the median; -2.0 % to +5.0 %)".
    std::sort(changes.begin(), changes.end());
    std::fprintf(out, "; this build's trials %s (the median; %s to %s)",
                 percent_change(median_of(changes)).c_str(),
                 percent_change(changes.front()).c_str(), percent_change(changes.back()).c_str());
  }
  std::fprintf(out, "\n");
  // The same spread has already been worked into the trials' intervals, so this line explains
  // numbers that the table below shows and does not add to them.
  if (record.machine_spread > 0) {
    std::fprintf(out,
                 "  from run to run the calls alone moved +-%.2f %%, as the machine's speed does:\n"
                 "  every ns per call's interval holds that besides\n",
                 record.machine_spread * 100);
  } else {
    print_no_spread(out);
  }
}

// Prints the crossover of one width and, where it is not sure, the value that leaves it in doubt
// together with its interval.
void print_crossover(std::FILE* out, const width_crossover& crossover,
                     const std::vector<value_ratio>& ratios, const std::vector<slot>& slots) {
  const crossover_estimate& found = crossover.estimate;
  std::fprintf(out, "  %d-bit: %s", crossover.width, crossover_words(crossover).c_str());
  if (found.sure) {
    std::fprintf(out, " (sure: every interval that decides it lies on its side of 1)\n");
    return;
  }
  // The doubtful value is known only by its number of set bits, so it is looked up among the
  // ratios of the same width. The first match ends the function; a second value with as many bits
  // would not be named.
  for (const value_ratio& ratio : ratios) {
    if (slots[ratio.clearing].width == crossover.width && ratio.set_bits == found.doubtful_bits) {
      const run_figure& figure = ratio.estimate.ratio;
      std::fprintf(out, ";\n    not sure: on %s (%d set %s) b/a ",
                   hex_of(slots[ratio.clearing].value, slots[ratio.clearing].width).c_str(),
                   ratio.set_bits, plural(static_cast<std::size_t>(ratio.set_bits), "bit", "bits"));
      // Two kinds of doubt: an interval on both sides of 1, where either routine may be the
      // cheaper, or no interval at all.
      if (steady(figure)) {
        std::fprintf(out, "%.4f-%.4f holds 1:\n    the two may cost the same there\n",
                     figure.range.low, figure.range.high);
      } else {
        std::fprintf(out, "is unsteady, and so is what it decides\n");
      }
      return;
    }
  }
}

void print_ratios(std::FILE* out, const std::vector<slot>& slots, const results& figures) {
  std::fprintf(out, "%-11s %-11s %-18s %4s %8s %20s %6s  %s\n", "tree", "clearing", "value", "bits",
               "b/a", "interval", "blocks", "rounds with the tree cheaper");
  // Pointers into figures.ratios, which stays unchanged here. They collect the marked rows, so
  // that the notes can follow the finished table and not break it up.
  std::vector<const value_ratio*> disagreeing;
  for (const value_ratio& ratio : figures.ratios) {
    const ratio_estimate& estimate = ratio.estimate;
    const bool marked = disagrees(figures, ratio);
    if (marked) {
      disagreeing.push_back(&ratio);
    }
    // The mark takes a column of its own, with a space where there is none, so the numbers stay
    // aligned. A b/a under 1 means that the tree is the cheaper.
    std::fprintf(out, "%-11s %-11s %-18s %4d %7.4f%c %20s %6zu  %zu of %zu\n",
                 slots[ratio.tree].routine, slots[ratio.clearing].routine,
                 hex_of(slots[ratio.clearing].value, slots[ratio.clearing].width).c_str(),
                 ratio.set_bits, estimate.ratio.value, marked ? '*' : ' ',
                 range_text(estimate.ratio, 4, true).c_str(), estimate.ratio.blocks,
                 estimate.tree_cheaper, estimate.rounds);
  }
  for (const value_ratio* ratio : disagreeing) {
    std::fprintf(out,
                 "* %s: the two trials' figures give %.4f, outside b/a's interval: each is the\n"
                 "  median over its own blocks, b/a over the blocks that saw both\n",
                 hex_of(slots[ratio->clearing].value, slots[ratio->clearing].width).c_str(),
                 ratio->of_estimates);
  }
}

// record_column empties the heading and the cells of that column but keeps its width, so the rows
// have the same layout with and without a record.
void print_trials(std::FILE* out, const std::vector<slot>& slots, const results& figures,
                  bool record_column) {
  std::fprintf(out, "%-13s %-18s %4s %9s %20s %7s %8s %6s %8s %9s %9s %14s\n", "routine", "value",
               "bits", "ns/call", "interval", "x call", "in state", "blocks",
               record_column ? "record" : "", "cheapest", "median", "usable epochs");
  bool any_below_floor = false;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const trial_estimate& trial = figures.trials[k];
    // Stays empty for a call alone, whose cost has nothing to do with set bits.
    char bits[8] = "";
    if (!is_call_alone(slots[k])) {
      std::snprintf(bits, sizeof bits, "%d", slots[k].count(slots[k].value));
    }
    const bool below = below_floor(figures.over_call_alone[k]);
    any_below_floor = any_below_floor || below;
    const std::size_t usable = trial.epochs - trial.disturbed;
    char usable_text[24];
    std::snprintf(usable_text, sizeof usable_text, "%zu of %zu", usable, trial.epochs);
    char in_state[16];
    std::snprintf(in_state, sizeof in_state, "%.0f %%",
                  usable > 0
                      ? 100.0 * static_cast<double>(trial.in_state) / static_cast<double>(usable)
                      : 0.0);
    // The list of changes is empty when no comparison was made, so the index is tested first. Both
    // that and a trial unknown to the record come out as 0 and print "-".
    const double change = k < figures.record.change.size() ? figures.record.change[k] : 0;
    const std::string record = !record_column ? "" : change > 0 ? percent_change(change) : "-";
    // The interval is that of the ns per call, while "x call" shows its value only. Whether that
    // one's interval lies wholly under 1 can be seen from the "!" behind it.
    std::fprintf(out, "%-13s %-18s %4s %9.3f %20s %6.2f%c %8s %6zu %8s %9.3f %9.3f %14s\n",
                 slots[k].routine, hex_of(slots[k].value, slots[k].width).c_str(), bits,
                 trial.cost.value, range_text(trial.cost, 3, true).c_str(),
                 figures.over_call_alone[k].value, below ? '!' : ' ', in_state,
                 trial.block_figures.size(), record.c_str(), trial.cheapest, trial.median,
                 usable_text);
  }
  if (any_below_floor) {
    std::fprintf(out,
                 "! x call below 1 beyond its interval: the routine read cheaper than the call "
                 "alone,\n  which cannot be; the floor's figure is wrong here\n");
  }
}

}  // namespace

// Goes from the answer to the details: the conclusion, how the run went, then the tables it rests
// on. Reads figures as they stand, so a comparison with the record has to be made before.
void print_results(std::FILE* out, const std::vector<slot>& slots, const epoch_times& times,
                   const results& figures, const run_shape& shape) {
  print_answer(out, figures);
  // A round times each trial once, so the number of epochs of the first trial is the number of
  // rounds. The test covers a run without trials.
  const std::size_t rounds = times.ns.empty() ? 0 : times.ns[0].size();
  std::fprintf(out,
               "%zu %s in %.1f s, in %zu %s (each %s and a placement of the code of its own), "
               "each round timing all %zu trials once, in epochs of about %g ms\n",
               rounds, plural(rounds, "round", "rounds"), times.seconds, shape.blocks,
               plural(shape.blocks, "block", "blocks"),
               shape.in_workers ? "a process" : "in this process, with", slots.size(),
               shape.epoch_ms);
  print_disturbed(out, figures.disturbed_epochs, figures.epochs);
  print_state(out, figures.state);
  // Without a record the comparison is not mentioned at all, since a run count of 0 would read as
  // a machine not seen before.
  if (shape.record) {
    print_record(out, figures.record);
  }
  // The lower of the two tables' coverages, so that the sentence holds for both. If one table has
  // no steady figure, its 2 loses to the other's share; if neither has, the 2 goes through to
  // coverage_words.
  const double least = std::min(
      least_coverage(figures.ratios, [](const value_ratio& r) { return r.estimate.ratio; }),
      least_coverage(figures.trials, [](const trial_estimate& t) { return t.cost; }));
  std::fprintf(out,
               "figures in the fastest state, each the median over the blocks that saw it;\n"
               "intervals holding the state's figure %s of the time (--help says how)\n\n",
               coverage_words(least).c_str());
  print_ratios(out, slots, figures);
  std::fprintf(out, "\ncrossover, from how many set bits on the tree is cheaper on every value\n");
  for (const width_crossover& crossover : figures.crossovers) {
    print_crossover(out, crossover, figures.ratios, slots);
  }
  std::fprintf(out, "\n");
  print_trials(out, slots, figures, shape.record);
  // The first label is preceded by an empty line and the later ones by a comma, so the names of
  // the calls alone form the start of the closing sentence.
  const char* separator = "\n";
  for_each_routine(call_alone_routines{}, [&]<class Entry>() {
    std::fprintf(out, "%s%s", separator, Entry::label);
    separator = ", ";
  });
  std::fprintf(
      out,
      ": a routine that only returns its argument, timed the same\nway: the floor, what the "
      "call itself costs in every figure above\n");
}

namespace {

// Why the unsteady figures are so, and what would help, in words: the
// commonest cause among them.
std::string unsteady_why(const results& figures, const std::vector<unsteady_cause>& causes) {
  // A figure counts once by its own cause, trials and ratios alike.
  std::size_t few_epochs = 0;
  std::size_t few_blocks = 0;
  std::size_t below = 0;
  for (const unsteady_cause cause : causes) {
    few_epochs += cause == unsteady_cause::few_epochs ? 1 : 0;
    few_blocks += cause == unsteady_cause::few_state_blocks ? 1 : 0;
    below += cause == unsteady_cause::below_record ? 1 : 0;
  }
  char words[320];
  // compare_figures marks the trials and ratios together, so if one has this cause the others have
  // it too. A figure for the calls alone of 1.15 times the record's reads as 15 % more.
  if (below > 0) {
    std::snprintf(words, sizeof words,
                  "this run never reached the fastest state this machine has shown: its calls "
                  "alone cost %.0f %% more than the record's; run again when the host is "
                  "quieter, or on another core",
                  (figures.record.call_alone - 1) * 100);
  } else if (few_blocks >= few_epochs && figures.state.blocks < fewest_state_blocks) {
    // Decided by the number of blocks in the run, before asking what they saw: too few blocks rule
    // out an interval even if each of them reached the fastest state.
    std::snprintf(words, sizeof words,
                  "a run of %zu %s gives no figure an interval, which takes %zu blocks that saw "
                  "the fastest state: give --blocks %zu or more",
                  figures.state.blocks, plural(figures.state.blocks, "block", "blocks"),
                  fewest_state_blocks, fewest_state_blocks);
  } else if (few_blocks >= few_epochs) {
    const state_summary& state = figures.state;
    std::string help = "run when the host is quieter, or on another core";
    // Taken only when state_of found trials short of such blocks and could give a time; otherwise
    // the general advice stands.
    if (state.seconds_needed > 0) {
      char run[128];
      // Rounding up to tens keeps the number easy to type: 123 seconds become 130.
      const double seconds = std::ceil(state.seconds_needed / 10) * 10;
      std::snprintf(run, sizeof run,
                    "a run of about %.0f s (--time %.0f) would see it in half the blocks", seconds,
                    seconds);
      help = run;
    }
    std::snprintf(words, sizeof words,
                  "the fastest state showed in too few blocks (fewer than %zu of the %zu); %s",
                  fewest_state_blocks, state.blocks, help.c_str());
  } else {
    std::snprintf(words, sizeof words, "too few usable epochs; run longer (--time)");
  }
  return words;
}

}  // namespace

// Expects the figures after any comparison with the record, or a run below it would be described
// by its earlier causes. Returns at most two lines, the unsteady figures first and the rest joined
// in one.
std::vector<std::string> warnings_of(const std::vector<slot>& slots, const results& figures,
                                     double load, unsigned cores) {
  std::vector<std::string> lines;
  std::vector<std::string> unsteady;
  std::vector<unsteady_cause> causes;
  // Equals the size of unsteady once the first loop is done, and so marks where the trials end and
  // the ratios begin.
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
  // The second text is put together even when the names are few, because the choice between the
  // two is made inside named_or_counted.
  const std::string named = named_or_counted(
      unsteady, std::to_string(unsteady_trials) + " of " + std::to_string(slots.size()) +
                    " trials and " + std::to_string(unsteady.size() - unsteady_trials) + " of " +
                    std::to_string(figures.ratios.size()) + " values' b/a");
  if (!unsteady.empty()) {
    lines.push_back("unsteady, with no interval: " + named + ": " + unsteady_why(figures, causes));
  }
  std::vector<std::string> disturbed =
      disturbance_words(figures.disturbed_epochs, figures.epochs, load, cores);
  const auto add = [&](const std::string& words) { disturbed.push_back(words); };
  char text[160];
  // These two counts use the same tests as the tables, so the numbers match the rows marked * and
  // ! there.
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

// Gives no words, one or two, and does not decide whether a warning is made: the caller may still
// add its own.
std::vector<std::string> disturbance_words(std::size_t disturbed, std::size_t epochs, double load,
                                           unsigned cores) {
  std::vector<std::string> words;
  const double share =
      epochs > 0 ? static_cast<double>(disturbed) / static_cast<double>(epochs) : 0.0;
  char text[160];
  if (share > 0.05) {
    std::snprintf(text, sizeof text, "%.1f %% of the epochs were disturbed", share * 100);
    words.emplace_back(text);
  }
  // Equal to the number of cores is not above it: a load of 8.0 on 8 cores passes, 8.1 is
  // reported.
  if (cores > 0 && load > cores) {
    std::snprintf(text, sizeof text, "the load average, %.1f, is above the %u cores", load, cores);
    words.emplace_back(text);
  }
  return words;
}

// Joins the entries with semicolons, as an entry can hold commas of its own, like the one about
// the load average.
std::string warning_line(const std::vector<std::string>& words) {
  std::string line = "warning: ";
  for (std::size_t k = 0; k < words.size(); ++k) {
    line += (k == 0 ? "" : "; ") + words[k];
  }
  return line + ": the figures may not hold";
}

// Prints the fastest-state costs in the form of the harness's own report, with the time a fixed
// number of calls would take at that cost. The seconds are derived, not measured.
void write_derived_report(std::FILE* out, const std::vector<slot>& slots, const results& figures) {
  // The cast comes before the product, so the multiplication is done in floating point and cannot
  // overflow an integer.
  constexpr double report_calls = static_cast<double>(passes) * calls_per_pass;
  write_title(out);
  for_each_width(trial_widths{}, [&]<class Width>() {
    write_header(out, Width::bits);
    for (std::size_t k = 0; k < slots.size(); ++k) {
      const slot& timed = slots[k];
      // The report has no place for calls alone, and each width takes only its own trials under
      // its header.
      if (is_call_alone(timed) || timed.width != Width::bits) {
        continue;
      }
      // From ns per call to seconds for all calls: at 2 ns, a million calls would give 2 * 1e-9 *
      // 1e6 = 0.002 s.
      const double seconds = figures.trials[k].cost.value * 1e-9 * report_calls;
      // The slot holds its value in a type common to the widths; the cast brings it back to the
      // word type of this one.
      write_trial_line(out, timed.routine, static_cast<typename Width::word>(timed.value),
                       timed.count(timed.value), seconds);
    }
  });
  write_closing_line(out, 0);
}
