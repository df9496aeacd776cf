#include "bench/epochs/outputs/text.h"

#include <algorithm>
#include <cmath>

#include "bench/epochs/outputs/text_layout.h"
#include "bench/epochs/system/evidence.h"
#include "bench/epochs/system/printable.h"
#include "bench/harness/hex.h"
#include "popcount/instruction.h"
#include "trial_table.h"
#include "verdicts.h"

const char* plural(std::size_t count, const char* one, const char* many) {
  return count == 1 ? one : many;
}

namespace {

// Why a figure is unsteady, in a word or two for its row.
const char* cause_word(unsteady_cause cause) {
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
    case unsteady_cause::none:
      break;
  }
  return "";
}

}  // namespace

std::string range_text(const run_figure& figure, int digits, bool named) {
  if (!steady(figure)) {
    return named ? std::string("unsteady: ") + cause_word(figure.unsteady) : "unsteady";
  }
  char range[48];
  std::snprintf(range, sizeof range, "%.*f-%.*f", digits, figure.range.low, digits,
                figure.range.high);
  return range;
}

std::string method_words() {
  // The coverage of the whole range of the fewest blocks an interval takes.
  const double fewest_coverage = 1 - 2 / std::pow(2.0, static_cast<double>(fewest_state_blocks));
  char text[2048];
  std::snprintf(text, sizeof text,
                "A shared host runs at a few speeds, in stretches of seconds. Each trial's\n"
                "figure is its cost per call in the fastest state the run showed: its\n"
                "usable epochs within %g %% of a low quantile of them all (the %g %%, with\n"
                "%zu epochs or more at or under it), per block that saw the state (%zu\n"
                "such epochs or more) their median, and the median over those blocks,\n"
                "with an interval from how they differ (distribution-free: %g %%, or\n"
                "%.1f %% with %zu blocks). b/a (the tree's cost over the bit-clearing\n"
                "routine's) and x call (a trial's over the floor's) are per block the\n"
                "ratio of the two figures in the state. A figure is unsteady, with no\n"
                "interval, where fewer than %zu blocks saw the state (\"few blocks\"),\n"
                "where the run had fewer than %zu usable epochs (\"few epochs\"), or\n"
                "where its calls alone cost over %g %% more than this machine's record\n"
                "of them: the run never reached the machine's fastest state (\"slow\n"
                "state\"). It prints the answer (the crossovers) in a line, the fastest\n"
                "state's share and how much dearer the others were; per value b/a; per\n"
                "width the crossover; per trial its cost, against the record of the same\n"
                "build. The figure means what a call costs in the machine's fastest\n"
                "state, nothing else taking the core, not what it costs in a busy\n"
                "program.\n"
                "\n"
                "The record: each run's figures with an interval are kept per machine\n"
                "(processor and host name) and build, the newest %zu runs that gave any,\n"
                "whatever their state, under $XDG_CACHE_HOME/popcount-bench (else\n"
                "~/.cache/popcount-bench), read only where it is this user's alone; a\n"
                "figure's record is their median, so a record faster than the machine\n"
                "now is reads true again within %zu runs. From %zu runs on, each ns per\n"
                "call's interval holds how far the calls alone moved from run to run\n"
                "besides.\n",
                state_margin * 100, state_anchor_share * 100, state_anchor_fewest,
                fewest_state_epochs, state_confidence * 100, fewest_coverage * 100,
                fewest_state_blocks, fewest_state_blocks, fewest_usable_epochs,
                below_record_margin * 100, record_most_runs, runs_to_heal, spread_fewest_runs);
  return text;
}

std::string coverage_words(double least) {
  if (least > 1) {
    return "none here: every figure is unsteady";
  }
  char words[48];
  std::snprintf(words, sizeof words, "at least %.1f %%", least * 100);
  return words;
}

namespace {

// The line under a run's headline: how many epochs the evidence called
// disturbed, of how many, and by what evidence.
void print_disturbed(std::string& out, std::size_t disturbed, std::size_t epochs) {
  put(out, "disturbed, and left out: %zu of %zu epochs (%.1f %%), by the evidence of %s\n",
      disturbed, epochs,
      epochs > 0 ? 100.0 * static_cast<double>(disturbed) / static_cast<double>(epochs) : 0.0,
      evidence_kinds());
}

// The coverage the steady figures' intervals have at least, in words.
template <class Figures, class Figure>
double least_coverage(const Figures& all, Figure figure_of) {
  double least = 2;
  for (const auto& each : all) {
    const run_figure& figure = figure_of(each);
    if (steady(figure)) {
      least = std::min(least, figure.range.coverage);
    }
  }
  return least;
}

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

void print_state(std::string& out, const state_summary& state) {
  put(out,
      "fastest state: %.0f %% of the usable epochs (the median trial's), seen in %zu of "
      "%zu %s",
      state.share * 100, state.seen_blocks, state.blocks, plural(state.blocks, "block", "blocks"));
  bool slower = false;
  for (const auto& [kind, factor] : state.slower) {
    slower = slower || factor > 1;
  }
  if (!slower) {
    put(out, "; no slower state\n");
    return;
  }
  put(out, ";\n  outside it");
  for (std::size_t k = 0; k < state.slower.size(); ++k) {
    put(out, "%s%s %s%.2fx%s", k == 0 ? " " : ", ", kind_words(state.slower[k].first),
        k == 0 ? "cost " : "", state.slower[k].second, k == 0 ? " as much" : "");
  }
  put(out, "\n");
}

std::string percent_change(double ratio) {
  char text[24];
  std::snprintf(text, sizeof text, "%+.1f %%", (ratio - 1) * 100);
  return text;
}

void print_no_spread(std::string& out) {
  put(out,
      "  (until %zu runs have shown how far the machine's speed moves from run to run,\n"
      "  each ns per call's interval holds this run's figure only)\n",
      spread_fewest_runs);
}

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
  put(out, "against this machine's record (%zu %s since %s, %zu of this build): ", record.runs,
      plural(record.runs, "run", "runs"), printable(record.since).c_str(), record.build_runs);
  if (record.call_alone > 0) {
    put(out, "the calls alone %s", percent_change(record.call_alone).c_str());
  } else {
    put(out, "no call alone to compare");
  }
  std::vector<double> changes;
  for (const double change : record.change) {
    if (change > 0) {
      changes.push_back(change);
    }
  }
  if (record.below) {
    put(out,
        ":\n  this run never reached the fastest state the machine has shown, and every "
        "figure is unsteady for it\n  (or the record is wrong: standard error says what "
        "to do then)\n");
    return;
  }
  if (!changes.empty()) {
    std::sort(changes.begin(), changes.end());
    put(out, "; this build's trials %s (the median; %s to %s)",
        percent_change(quantile_of(changes, 0.5).value).c_str(),
        percent_change(changes.front()).c_str(), percent_change(changes.back()).c_str());
  }
  put(out, "\n");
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
  const auto value_of = [&](int bits) -> const value_ratio* {
    for (const value_ratio& ratio : ratios) {
      if (slots[ratio.clearing].width == crossover.width && ratio.set_bits == bits) {
        return &ratio;
      }
    }
    return nullptr;
  };
  if (found.sure) {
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

// A cell of a table, made as printf makes it.
template <class... Values>
std::string cell(const char* format, Values... values) {
  std::string text;
  put(text, format, values...);
  return text;
}

void print_ratios(std::string& out, const std::vector<slot>& slots, const results& figures,
                  std::size_t width) {
  std::vector<text_column> columns = {
      {cell("%-11s", "tree")},   {cell(" %-11s", "clearing")},
      {cell(" %-18s", "value")}, {cell(" %4s", "bits")},
      {cell(" %8s", "b/a")},     {cell(" %20s", "interval")},
      {cell(" %6s", "blocks")},  {cell("  %s", "rounds with the tree cheaper")}};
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
  std::vector<text_column> columns = {
      {cell("%-13s", "routine")}, {cell(" %-18s", "value")},   {cell(" %4s", "bits")},
      {cell(" %9s", "ns/call")},  {cell(" %20s", "interval")}, {cell(" %7s", "x call")},
      {cell(" %8s", "in state")}, {cell(" %6s", "blocks")},    {cell(" %8s", "record")},
      {cell(" %9s", "cheapest")}, {cell(" %9s", "median")},    {cell(" %14s", "usable epochs")}};
  bool any_below_floor = false;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const trial_estimate& trial = figures.trials[k];
    char bits[8] = "";
    if (!is_call_alone(slots[k])) {
      std::snprintf(bits, sizeof bits, "%d", slots[k].count(slots[k].value));
    }
    const bool below = below_floor(figures.over_call_alone[k]);
    any_below_floor = any_below_floor || below;
    const std::size_t usable = trial.epochs - trial.disturbed;
    const double in_state =
        usable > 0 ? 100.0 * static_cast<double>(trial.in_state) / static_cast<double>(usable)
                   : 0.0;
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
void print_reference(std::string& out, const std::vector<slot>& slots, const results& figures,
                     const run_facts& facts) {
  if (!facts.instruction_timed) {
    put(out, "\nreference, the processor's own instruction: %s, and left out\n",
        instruction_built ? "none in this processor (no popcnt)" : "none in this build");
    return;
  }
  std::string costs;
  std::string over;
  for (const int width : {32, 64}) {
    std::vector<double> instruction;
    std::string routines;
    for (std::size_t k = 0; k < slots.size(); ++k) {
      if (slots[k].width == width && slots[k].kind == algorithm::instruction) {
        instruction.push_back(figures.trials[k].cost.value);
      }
    }
    if (instruction.empty()) {
      continue;
    }
    std::vector<std::string> seen;
    for (std::size_t k = 0; k < slots.size(); ++k) {
      if (slots[k].width != width || !in_report(slots[k].kind) ||
          std::find(seen.begin(), seen.end(), slots[k].routine) != seen.end()) {
        continue;
      }
      seen.emplace_back(slots[k].routine);
      double least = 0;
      double most = 0;
      for (std::size_t other = k; other < slots.size(); ++other) {
        if (std::string(slots[other].routine) == slots[k].routine) {
          const double factor = figures.over_instruction[other].value;
          least = least == 0 ? factor : std::min(least, factor);
          most = std::max(most, factor);
        }
      }
      char words[96];
      std::snprintf(words, sizeof words, "%s%s %.2fx to %.2fx", routines.empty() ? "" : ", ",
                    slots[k].routine, least, most);
      routines += words;
    }
    const char* name = "";
    for (const slot& timed : slots) {
      if (timed.width == width && timed.kind == algorithm::instruction) {
        name = timed.routine;
      }
    }
    char words[96];
    std::snprintf(words, sizeof words, "%s%s %.3f ns", costs.empty() ? "" : ", ", name,
                  quantile_of(instruction, 0.5).value);
    costs += words;
    over += "\n  " + std::to_string(width) + "-bit: " + routines;
  }
  put(out,
      "\nreference, the processor's own instruction: %s a call (the median over the "
      "values);\neach routine's cost over it, from its cheapest value to its dearest:%s\n",
      costs.c_str(), over.c_str());
}

}  // namespace

namespace {

// The seed is the whole of the schedule's design: with it a run's order of
// rounds and placements of blocks can be timed again.
void print_schedule(std::string& out, const epoch_times& times) {
  put(out, "the order of the rounds and the placements drawn from --seed %llu\n",
      static_cast<unsigned long long>(times.seed));
}

void print_one_build(std::string& out, const std::vector<slot>& slots, const epoch_times& times,
                     const run_result& result, std::size_t width) {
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
  print_schedule(out, times);
  print_disturbed(out, figures.disturbed_epochs, figures.epochs);
  print_state(out, figures.state);
  if (shape.record) {
    print_record(out, figures.record);
  }
  const double least = std::min(
      least_coverage(figures.ratios, [](const value_ratio& r) { return r.estimate.ratio; }),
      least_coverage(figures.trials, [](const trial_estimate& t) { return t.cost; }));
  if (least > 1) {
    put(out,
        "figures in the fastest state, each the median over the blocks that saw it;\n"
        "no interval here: every figure is unsteady (--help says why)\n\n");
  } else {
    put(out,
        "figures in the fastest state, each the median over the blocks that saw it;\n"
        "intervals holding the state's figure %s of the time (--help says how)\n\n",
        coverage_words(least).c_str());
  }
  print_ratios(out, slots, figures, width);
  put(out, "\ncrossover, from how many set bits on the tree is cheaper on every value\n");
  for (const width_crossover& crossover : figures.crossovers) {
    print_crossover(out, crossover, figures.ratios, slots);
  }
  put(out, "\n");
  print_trials(out, slots, figures, shape.record, width);
  print_reference(out, slots, figures, result.facts);
  const char* separator = "\n";
  for_each_routine(call_alone_routines{}, [&]<class Entry>() {
    put(out, "%s%s", separator, Entry::label);
    separator = ", ";
  });
  put(out,
      ": a routine that only returns its argument, timed the same\nway: the floor, what the "
      "call itself costs in every figure above\n");
}

std::string value_text(const slot& timed) { return hex_of(timed.value, timed.width); }

// The verdicts counted, in a sentence: "B is faster on 2 trials, ...".
std::string verdicts_counted(const std::vector<slot>& slots, const versus_results& figures) {
  const std::string within = verdict_text(verdict::within);
  std::size_t counts[verdict_words.size()] = {};
  std::size_t unsteady = 0;
  std::size_t trials = 0;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (is_call_alone(slots[k])) {
      continue;
    }
    ++trials;
    if (figures.trials[k].said) {
      ++counts[static_cast<std::size_t>(*figures.trials[k].said)];
    } else {
      ++unsteady;
    }
  }
  const std::size_t faster = counts[static_cast<std::size_t>(verdict::faster)];
  char text[320];
  const int length = std::snprintf(
      text, sizeof text, "B is faster on %zu %s, slower on %zu, %s on %zu, and no different on %zu",
      faster, plural(faster, "trial", "trials"), counts[static_cast<std::size_t>(verdict::slower)],
      within.c_str(), counts[static_cast<std::size_t>(verdict::within)],
      counts[static_cast<std::size_t>(verdict::no_difference)]);
  std::string sentence(text, static_cast<std::size_t>(std::max(length, 0)));
  const std::size_t few = counts[static_cast<std::size_t>(verdict::too_few_runs)];
  if (few > 0) {
    sentence += "; too few blocks for a verdict on " + std::to_string(few);
  }
  if (unsteady > 0) {
    sentence += "; unsteady, with no verdict, on " + std::to_string(unsteady) + " of the " +
                std::to_string(trials);
  }
  return sentence + ".";
}

void print_two_builds(std::string& out, const std::vector<slot>& slots, const epoch_times& times,
                      const run_result& result, std::size_t width) {
  const versus_results& figures = *result.versus;
  const build_named& a = result.facts.builds[0];
  const build_named& b = result.facts.builds[1];
  const double epoch_ms = result.facts.shape.epoch_ms;
  const std::size_t rounds = rounds_of(times);
  const std::size_t blocks = times.placement_of.size();
  put(out, "answer: %s\nA: %s (%s), this program\nB: %s (%s)\n\n",
      verdicts_counted(slots, figures).c_str(), a.program.c_str(), a.version.c_str(),
      b.program.c_str(), b.version.c_str());
  char core[32] = "";
  if (result.facts.core >= 0) {
    std::snprintf(core, sizeof core, "on core %d, ", result.facts.core);
  }
  put(out,
      "%zu %s in %.1f s, in %zu %s, each a pair of processes, one of A and one of B,\n"
      "%seach pair at a placement of the code of its own; in each round A and B\n"
      "time all %zu trials once each, in epochs of about %g ms, taking turns epoch by epoch;\n",
      rounds, plural(rounds, "round", "rounds"), times.seconds, blocks,
      plural(blocks, "block", "blocks"), core, slots.size(), epoch_ms);
  print_schedule(out, times);
  const turn_cost cost = turn_cost_of(times, figures);
  put(out,
      "the turns, outside every timed span (each handed over, the system's accounts\n"
      "read), took %.1f %% of the rounds' time, %.0f us an epoch\n",
      cost.share * 100, cost.per_epoch_us);
  print_disturbed(out, disturbed_epochs_of(result), epochs_of(result));
  put(out, "\n");
  double least = 2;
  for (const versus_trial& trial : figures.trials) {
    if (steady(trial.ratio)) {
      least = std::min(least, trial.ratio.range.coverage);
    }
  }
  const std::string within = verdict_text(verdict::within);
  put(out,
      "B/A: B's cost over A's, from the pairs of epochs, one of each build timed one after\n"
      "the other, in which neither was disturbed and which were in the fastest state (the\n"
      "two epochs over their build's limit of it multiplying to 1 at most: the pair's cost\n"
      "decides, never its ratio): per block the geometric mean of the median ratio of the\n"
      "pairs B began and of those A began, each side first as often as the other, so that\n"
      "the turn each second epoch follows costs both alike; the median over the blocks,\n"
      "with its interval from how the blocks, each a pair of processes, differ (%s);\n"
      "over the placements of each build's code, the same for both: what the compilers made,\n"
      "not where the linker put it\n"
      "verdict: faster or slower where the interval leaves 1 out and B/A is more than %g %%\n"
      "away from 1; %s where it leaves 1 out but B/A is closer to 1; no difference\n"
      "where it holds 1; none where B/A is unsteady\n"
      "own ns/call: each build's own figure, its cost per call in its fastest state, as a\n"
      "run of that build alone gives it\n\n",
      coverage_words(least).c_str(), verdict_threshold * 100, within.c_str());
  std::vector<text_column> columns = {{cell("%-13s", "routine")},
                                      {cell(" %-18s", "value")},
                                      {cell(" %4s", "bits")},
                                      {cell(" %8s", "B/A")},
                                      {cell(" %15s", "interval")},
                                      {cell("  %-14s", "verdict")},
                                      {cell(" %-14s", "pairs in state")},
                                      {cell(" %10s", "A own ns")},
                                      {cell(" %10s", "B own ns")}};
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const versus_trial& trial = figures.trials[k];
    char bits[8] = "";
    if (!is_call_alone(slots[k])) {
      std::snprintf(bits, sizeof bits, "%d", slots[k].count(slots[k].value));
    }
    const std::string said = trial.said ? verdict_text(*trial.said) : "none";
    const std::string cells[] = {
        cell("%-13s", slots[k].routine),
        cell(" %-18s", value_text(slots[k]).c_str()),
        cell(" %4s", bits),
        cell(" %8.4f", trial.ratio.value),
        cell(" %15s", range_text(trial.ratio, 4).c_str()),
        cell("  %-14s", said.c_str()),
        cell(" %-14s", cell("%zu of %zu", trial.ratio.usable, rounds).c_str()),
        cell(" %10.3f", result.builds[0].trials[k].cost.value),
        cell(" %10.3f%s", result.builds[1].trials[k].cost.value,
             trial.own_figures_disagree ? " *" : "")};
    for (std::size_t c = 0; c < columns.size(); ++c) {
      columns[c].push_back(cells[c]);
    }
  }
  put_table(out, columns, 2, width);
  bool disagreeing = false;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (figures.trials[k].own_figures_disagree) {
      put(out, "* %s on %s: the own figures give %.4f, outside B/A's interval\n", slots[k].routine,
          value_text(slots[k]).c_str(),
          result.builds[1].trials[k].cost.value / result.builds[0].trials[k].cost.value);
      disagreeing = true;
    }
  }
  if (disagreeing) {
    put(out,
        "  the pairs take both builds in one moment, each own figure is over its own\n"
        "  epochs, in moments of its own: B/A is the comparison\n");
  }
  std::string means;
  for (std::size_t k = 0; k + 1 < figures.geometric_means.size(); ++k) {
    char mean[64];
    std::snprintf(mean, sizeof mean, "%s%s %.4f", k == 0 ? "" : ", ",
                  figures.geometric_means[k].first.c_str(), figures.geometric_means[k].second);
    means += mean;
  }
  put(out, "\ngeometric mean of B/A: %s; all %.4f\n", means.c_str(),
      figures.geometric_means.back().second);
  std::string floors;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (is_call_alone(slots[k])) {
      char floor[96];
      std::snprintf(floor, sizeof floor, "%s%s %.4f (%d-bit)", floors.empty() ? "" : ", ",
                    slots[k].routine, figures.trials[k].ratio.value, slots[k].width);
      floors += floor;
    }
  }
  put(out,
      "the floor, a routine that only returns its argument: B/A %s;\n"
      "what of every B/A above is the call's, not the counting's\n",
      floors.c_str());
}

}  // namespace

void print_run(std::FILE* out, const std::vector<slot>& slots, const epoch_times& times,
               const run_result& result, std::size_t width) {
  std::string text;
  if (result.versus) {
    print_two_builds(text, slots, times, result, width);
  } else {
    print_one_build(text, slots, times, result, width);
  }
  std::fputs(fitted(text, width).c_str(), out);
}
