/*
 * Builds the text report of a run of one build by appending to a single string, in the order a
 * reader wants it: the answer, how the run went, the ratios and crossovers behind the answer, each
 * trial's figures, then the reference and the floor. print_one_build calls the printers in that
 * order, and they only put into words what the results already hold. Ratios point at trials by
 * their index in slots, so slots, times and results must come from the same run. The marks * and !
 * are explained below a table only when a row carries them.
 */
#include <algorithm>
#include <cstdio>

#include "bench/epochs/outputs/text.h"
#include "bench/epochs/outputs/text_layout.h"
#include "bench/epochs/outputs/text_parts.h"
#include "bench/epochs/system/printable.h"
#include "bench/harness/hex.h"
#include "popcount/instruction.h"
#include "trial_table.h"
#include "verdicts.h"

namespace {

// The words have to fit print_state's sentence, as in: outside it the trees cost 1.20x as much.
const char* kind_words(algorithm kind) {
  switch (kind) {
    case algorithm::clearing_lowest_bit:
      return "the bit-clearing routines";
    case algorithm::pairwise_sum_tree:
      return "the trees";
    case algorithm::instruction:
      return "the instruction";
    case algorithm::call_alone:
      return "the calls alone";
  }
  return "";
}

// Serves both the answer line and the crossover section, so that the two agree. A negative count
// means that the tree did not win even on the value with the most set bits; a count of 3 gives "is
// cheaper from 3 set bits on", and 1 takes the singular. snprintf cuts the words short if they
// outgrow the buffer.
std::string crossover_words(const width_crossover& crossover) {
  const crossover_estimate& found = crossover.estimate;
  char words[160];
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

void print_answer(std::string& out, const results& figures) {
  put(out, "answer:");
  const char* separator = " ";
  for (const width_crossover& crossover : figures.crossovers) {
    const crossover_estimate& found = crossover.estimate;
    std::string tie;
    // A tie is named only beside a sure crossover. Below 0 tie_bits means that there is none,
    // while 0 is a real count. Where the crossover is not sure, print_crossover explains the doubt
    // further down.
    if (found.sure && found.tie_bits >= 0) {
      tie = "; the same on " + std::to_string(found.tie_bits) + " set " +
            plural(static_cast<std::size_t>(found.tie_bits), "bit", "bits");
    }
    put(out, "%s%s (%s%s)", separator, crossover_words(crossover).c_str(),
        found.sure ? "sure" : "not sure", tie.c_str());
    separator = "; ";
  }
  put(out, "\n");
}

// A value's b/a that is a tie, the value named: "on 0x00000011 (2 set
// bits) b/a 1.0012-1.0023 is a tie".
std::string tie_words(const value_ratio& ratio, const std::vector<slot>& slots) {
  const run_figure& figure = ratio.estimate.ratio;
  char words[160];
  std::snprintf(words, sizeof words, "on %s (%d set %s) b/a %.4f-%.4f is a tie",
                hex_of(slots[ratio.clearing].value, slots[ratio.clearing].width).c_str(),
                ratio.set_bits, plural(static_cast<std::size_t>(ratio.set_bits), "bit", "bits"),
                figure.range.low, figure.range.high);
  return words;
}

// The share is a fraction printed as a whole percent, so 0.834 reads as 83 %.
void print_state(std::string& out, const state_summary& state) {
  put(out,
      "fastest state: %.0f %% of the usable epochs (the median trial's), seen in %zu of "
      "%zu %s",
      state.share * 100, state.seen_blocks, state.blocks, plural(state.blocks, "block", "blocks"));
  bool slower = false;
  // One factor above 1 is enough to bring out the whole list, kinds at 1.00x included; with none
  // above 1 the sentence ends early.
  for (const auto& [kind, factor] : state.slower) {
    slower = slower || factor > 1;
  }
  if (!slower) {
    put(out, "; no slower state\n");
    return;
  }
  put(out, ";\n  outside it");
  // The first kind carries the verb and the others are shortened: the trees cost 1.20x as much,
  // the instruction 1.05x.
  for (std::size_t k = 0; k < state.slower.size(); ++k) {
    put(out, "%s%s %s%.2fx%s", k == 0 ? " " : ", ", kind_words(state.slower[k].first),
        k == 0 ? "cost " : "", state.slower[k].second, k == 0 ? " as much" : "");
  }
  put(out, "\n");
}

// The sign is shown for a rise too: 1.025 gives +2.5 % and 0.97 gives -3.0 %. A ratio of 0 stands
// for no comparison but would read as -100.0 %, so callers test for a positive ratio first.
std::string percent_change(double ratio) {
  char text[24];
  std::snprintf(text, sizeof text, "%+.1f %%", (ratio - 1) * 100);
  return text;
}

// Printed both when the machine has no record yet and when its record gives no spread yet, for in
// either case the intervals lack the same part.
void print_no_spread(std::string& out) {
  put(out,
      "  (until %zu runs have shown how far the machine's speed moves from run to run,\n"
      "  each ns per call's interval holds this run's figure only)\n",
      spread_fewest_runs);
}

// The cases run from no record to a full comparison, and the earlier ones return, so a figure is
// printed only after the test that gives it meaning: a refused record, then one without runs, then
// a run below the record.
void print_record(std::string& out, const record_comparison& record) {
  if (record.refused) {
    put(out,
        "record: not compared with, for this machine's record cannot be read or trusted\n"
        "  (standard error says why and what to do)\n");
    return;
  }
  if (record.runs == 0) {
    put(out, "record: none of this machine yet\n");
    print_no_spread(out);
    return;
  }
  // The line is left open here. The calls alone follow on it, and then either the warning about
  // the fastest state or the trials' changes complete it.
  put(out, "against this machine's record (%zu %s since %s, %zu of this build): ", record.runs,
      plural(record.runs, "run", "runs"), printable(record.since).c_str(), record.build_runs);
  if (record.call_alone > 0) {
    put(out, "the calls alone %s", percent_change(record.call_alone).c_str());
  } else {
    put(out, "no call alone to compare");
  }
  // The trials' changes and the spread are left out in this case, as every figure has just been
  // called unsteady.
  if (record.below) {
    put(out,
        ":\n  this run never reached the fastest state the machine has shown, and every "
        "figure is unsteady for it\n  (or the record is wrong: standard error says what "
        "to do then)\n");
    return;
  }
  // The median answers for all three: where it is not positive, the least and the most are not
  // printed either.
  if (record.change_median > 0) {
    put(out, "; this build's trials %s (the median; %s to %s)",
        percent_change(record.change_median).c_str(), percent_change(record.change_least).c_str(),
        percent_change(record.change_most).c_str());
  }
  put(out, "\n");
  // The spread is a fraction, so 0.012 reads as +-1.20 %.
  if (record.machine_spread > 0) {
    put(out,
        "  from run to run the calls alone moved +-%.2f %%, as the machine's speed does:\n"
        "  every ns per call's interval holds that besides\n",
        record.machine_spread * 100);
  } else {
    print_no_spread(out);
  }
}

void print_crossover(std::string& out, const width_crossover& crossover,
                     const std::vector<value_ratio>& ratios, const std::vector<slot>& slots) {
  const crossover_estimate& found = crossover.estimate;
  put(out, "  %d-bit: %s", crossover.width, crossover_words(crossover).c_str());
  // Finds the ratio with a given number of set bits among those of this crossover's width, since
  // one list holds the ratios of all widths. The pointer leads into ratios, and is null when no
  // value has that count, as with a negative one.
  const auto value_of = [&](int bits) -> const value_ratio* {
    for (const value_ratio& ratio : ratios) {
      if (slots[ratio.clearing].width == crossover.width && ratio.set_bits == bits) {
        return &ratio;
      }
    }
    return nullptr;
  };
  if (found.sure) {
    // A sure crossover may still have a value on which the two cost the same. It is quoted with
    // its interval, because the claim that every interval lies on its side of 1 would not hold for
    // it.
    const value_ratio* tie = value_of(found.tie_bits);
    if (tie == nullptr) {
      put(out, " (sure: every interval that decides it lies on its side of 1)\n");
    } else {
      put(out,
          " (sure: every interval that decides it lies on its side of 1,\n    or %s: "
          "the two cost the same there, within what the run tells)\n",
          tie_words(*tie, slots).c_str());
    }
    return;
  }
  if (const value_ratio* ratio = value_of(found.doubtful_bits); ratio != nullptr) {
    // A steady ratio is in doubt because of where its interval lies, so the interval is quoted
    // with the threshold in percent; a threshold of 0.01 would read as 1 %. An unsteady ratio has
    // no interval to quote and is named by its value alone.
    if (steady(ratio->estimate.ratio)) {
      put(out,
          ";\n    not sure: %s (it holds 1, or lies within %g %% of it):\n    the two "
          "may cost the same there\n",
          tie_words(*ratio, slots).c_str(), verdict_threshold * 100);
    } else {
      put(out, ";\n    not sure: on %s (%d set %s) b/a is unsteady, and so is what it decides\n",
          hex_of(slots[ratio->clearing].value, slots[ratio->clearing].width).c_str(),
          ratio->set_bits, plural(static_cast<std::size_t>(ratio->set_bits), "bit", "bits"));
    }
  }
}

void print_ratios(std::string& out, const std::vector<slot>& slots, const results& figures,
                  std::size_t width) {
  // Each column starts with its heading, padded to the width of the cells below it: b/a is 8 wide,
  // 7 for the number and 1 for the mark or a blank. A new width has to be set both here and in
  // cells.
  std::vector<text_column> columns = {
      {cell("%-11s", "tree")},   {cell(" %-11s", "clearing")},
      {cell(" %-18s", "value")}, {cell(" %4s", "bits")},
      {cell(" %8s", "b/a")},     {cell(" %20s", "interval")},
      {cell(" %6s", "blocks")},  {cell("  %s", "rounds with the tree cheaper")}};
  // Holds pointers into figures.ratios, which does not change here, so that the notes can follow
  // the finished table.
  std::vector<const value_ratio*> disagreeing;
  for (const value_ratio& ratio : figures.ratios) {
    const ratio_estimate& estimate = ratio.estimate;
    const bool marked = disagrees(figures, ratio);
    if (marked) {
      disagreeing.push_back(&ratio);
    }
    const std::string cells[] = {
        cell("%-11s", slots[ratio.tree].routine),
        cell(" %-11s", slots[ratio.clearing].routine),
        cell(" %-18s", hex_of(slots[ratio.clearing].value, slots[ratio.clearing].width).c_str()),
        cell(" %4d", ratio.set_bits),
        cell(" %7.4f%c", estimate.ratio.value, marked ? '*' : ' '),
        cell(" %20s", range_text(estimate.ratio, 4, true).c_str()),
        cell(" %6zu", estimate.ratio.blocks),
        cell("  %zu of %zu", estimate.tree_cheaper, estimate.rounds)};
    // Cells and columns are matched by position alone, eight of each in the same order; a cell
    // missing from the list would make this loop read past its end.
    for (std::size_t k = 0; k < columns.size(); ++k) {
      columns[k].push_back(cells[k]);
    }
  }
  put_table(out, columns, 3, width);
  for (const value_ratio* ratio : disagreeing) {
    put(out,
        "* %s: the two trials' figures give %.4f, outside b/a's interval: each is the\n"
        "  median over its own blocks, b/a over the blocks that saw both\n",
        hex_of(slots[ratio->clearing].value, slots[ratio->clearing].width).c_str(),
        ratio->of_estimates);
  }
}

void print_trials(std::string& out, const std::vector<slot>& slots, const results& figures,
                  bool record_column, std::size_t width) {
  // Twelve columns, in the same order as the cells below. The record column is filled in every
  // case and taken out at the end if it is not wanted.
  std::vector<text_column> columns = {
      {cell("%-13s", "routine")}, {cell(" %-18s", "value")},   {cell(" %4s", "bits")},
      {cell(" %9s", "ns/call")},  {cell(" %20s", "interval")}, {cell(" %7s", "x call")},
      {cell(" %8s", "in state")}, {cell(" %6s", "blocks")},    {cell(" %8s", "record")},
      {cell(" %9s", "cheapest")}, {cell(" %9s", "median")},    {cell(" %14s", "usable epochs")}};
  bool any_below_floor = false;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const trial_estimate& trial = figures.trials[k];
    char bits[8] = "";
    // The number comes from running the slot's own count on its value. For a call alone the cell
    // stays blank, since such a routine only returns its argument, which is no number of bits.
    if (!is_call_alone(slots[k])) {
      std::snprintf(bits, sizeof bits, "%d", slots[k].count(slots[k].value));
    }
    // The mark takes the place of a blank, so a marked row keeps its width.
    const bool below = below_floor(figures.over_call_alone[k]);
    any_below_floor = any_below_floor || below;
    const std::size_t usable = trial.epochs - trial.disturbed;
    // The share is of the usable epochs, not of all: 60 epochs with 10 disturbed and 40 in the
    // state give 40 of 50, or 80 %. Without a usable epoch the division is skipped and 0 is shown.
    const double in_state =
        usable > 0 ? 100.0 * static_cast<double>(trial.in_state) / static_cast<double>(usable)
                   : 0.0;
    // A trial beyond the end of the list counts as 0, and 0 is shown as a dash.
    const double change = k < figures.record.change.size() ? figures.record.change[k] : 0;
    const std::string cells[] = {
        cell("%-13s", slots[k].routine),
        cell(" %-18s", hex_of(slots[k].value, slots[k].width).c_str()),
        cell(" %4s", bits),
        cell(" %9.3f", trial.cost.value),
        cell(" %20s", range_text(trial.cost, 3, true).c_str()),
        cell(" %6.2f%c", figures.over_call_alone[k].value, below ? '!' : ' '),
        cell(" %6.0f %%", in_state),
        cell(" %6zu", trial.block_figures.size()),
        cell(" %8s", change > 0 ? percent_change(change).c_str() : "-"),
        cell(" %9.3f", trial.cheapest),
        cell(" %9.3f", trial.median),
        cell(" %14s", cell("%zu of %zu", usable, trial.epochs).c_str())};
    for (std::size_t c = 0; c < columns.size(); ++c) {
      columns[c].push_back(cells[c]);
    }
  }
  // Index 8 is the record column. It goes only after the last row, since the loop above needs all
  // twelve; a column added before it would shift this number.
  if (!record_column) {
    columns.erase(columns.begin() + 8);
  }
  put_table(out, columns, 2, width);
  if (any_below_floor) {
    put(out,
        "! x call below 1 beyond its interval: the routine read cheaper than the call "
        "alone,\n  which cannot be; the floor's figure is wrong here\n");
  }
}

// The reference: the processor's own instruction's cost, the median over
// its values, and each routine's cost over it on its width's values, from
// the least to the most; or why the run has no such reference.
void print_reference(std::string& out, const results& figures, const run_facts& facts) {
  // instruction_built tells the two reasons apart: either the build has the instruction and this
  // processor lacks it, or the build has none to time.
  if (!facts.instruction_timed) {
    put(out, "\nreference, the processor's own instruction: %s, and left out\n",
        instruction_built ? "none in this processor (no popcnt)" : "none in this build");
    return;
  }
  // Two texts grow in one pass because the sentence names every width's cost before the first line
  // about the routines.
  std::string costs;
  std::string over;
  for (const width_reference& reference : figures.reference) {
    put(costs, "%s%s %.3f ns", costs.empty() ? "" : ", ", reference.instruction, reference.ns);
    over += "\n  " + std::to_string(reference.width) + "-bit: ";
    for (std::size_t k = 0; k < reference.routines.size(); ++k) {
      const routine_over_reference& routine = reference.routines[k];
      put(over, "%s%s %.2fx to %.2fx", k == 0 ? "" : ", ", routine.routine, routine.least,
          routine.most);
    }
  }
  put(out,
      "\nreference, the processor's own instruction: %s a call (the median over the "
      "values);\neach routine's cost over it, from its cheapest value to its dearest:%s\n",
      costs.c_str(), over.c_str());
}

}  // namespace

void print_one_build(std::string& out, const std::vector<slot>& slots, const epoch_times& times,
                     const run_result& result, std::size_t width) {
  // The report covers the result's first build, which must exist.
  const results& figures = result.builds[0];
  const run_shape& shape = result.facts.shape;
  print_answer(out, figures);
  const std::size_t rounds = rounds_of(times);
  put(out,
      "%zu %s in %.1f s, in %zu %s (%s of the code of its own), "
      "each round timing all %zu trials once, in epochs of about %g ms\n",
      rounds, plural(rounds, "round", "rounds"), times.seconds, shape.blocks,
      plural(shape.blocks, "block", "blocks"),
      shape.in_workers ? "each a process and a placement"
                       : "all in this process, each at a placement",
      slots.size(), shape.epoch_ms);
  print_schedule(out, times.seed);
  print_length(out, result, times.ended_by);
  print_disturbed(out, figures.disturbed_epochs, figures.epochs);
  print_state(out, figures.state);
  // The same flag decides here on the record paragraph and, in print_trials, on the record column.
  if (shape.record) {
    print_record(out, figures.record);
  }
  // Coverage is a fraction, so a least coverage above 1 cannot be a real one. It marks a run in
  // which no figure has an interval, and the heading must then not promise any.
  if (figures.least_coverage > 1) {
    put(out,
        "figures in the fastest state, each the median over the blocks that saw it;\n"
        "no interval here: every figure is unsteady (--help says why)\n\n");
  } else {
    put(out,
        "figures in the fastest state, each the median over the blocks that saw it;\n"
        "intervals holding the state's figure %s of the time (--help says how)\n\n",
        coverage_words(figures.least_coverage).c_str());
  }
  // The ratio table comes before the crossovers because their sentences on ties and doubts quote
  // values that the reader can look up in it.
  print_ratios(out, slots, figures, width);
  put(out, "\ncrossover, from how many set bits on the tree is cheaper on every value\n");
  for (const width_crossover& crossover : figures.crossovers) {
    print_crossover(out, crossover, figures.ratios, slots);
  }
  put(out, "\n");
  print_trials(out, slots, figures, shape.record, width);
  print_reference(out, figures, result.facts);
  // The names come from the list of call-alone routines itself, through each entry's label, so a
  // routine added to that list appears here too. The sentence printed after the loop completes the
  // line.
  const char* separator = "\n";
  for_each_routine(call_alone_routines{}, [&]<class Entry>() {
    put(out, "%s%s", separator, Entry::label);
    separator = ", ";
  });
  put(out,
      ": a routine that only returns its argument, timed the same\nway: the floor, what the "
      "call itself costs in every figure above\n");
}
