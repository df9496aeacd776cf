#include "bench/epochs/results.h"

#include <algorithm>
#include <cstdint>

#include "bench/epochs/evidence.h"
#include "bench/harness/hex.h"
#include "bench/harness/report_lines.h"
#include "bench/harness/timing_loop.h"
#include "trial_table.h"

results results_of(const std::vector<slot>& slots, const epoch_times& times) {
  results figures{};
  std::vector<std::vector<bool>> disturbed(slots.size());
  for (std::size_t k = 0; k < slots.size(); ++k) {
    disturbed[k] = disturbed_of(times.evidence[k]);
  }
  const auto series = [&](std::size_t k) {
    return epoch_series{times.ns[k], disturbed[k], times.block_of};
  };
  for (std::size_t k = 0; k < slots.size(); ++k) {
    figures.trials.push_back(estimate_trial(series(k)));
    figures.disturbed_epochs += figures.trials.back().disturbed;
    figures.epochs += figures.trials.back().epochs;
  }
  for (const slot& timed : slots) {
    std::size_t call_alone = 0;
    for (std::size_t k = 0; k < slots.size(); ++k) {
      if (slots[k].call_alone && slots[k].width == timed.width) {
        call_alone = k;
      }
    }
    figures.call_alone_of.push_back(call_alone);
  }
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const std::size_t under = figures.call_alone_of[k];
    figures.over_call_alone.push_back(
        ratio_over_blocks(series(k), figures.trials[k], series(under), figures.trials[under]));
  }
  for_each_width(trial_widths{}, [&]<class Width>() {
    std::vector<int> set_bits;
    std::vector<ratio_estimate> ratios;
    const char* tree = nullptr;
    const char* clearing = nullptr;
    for (std::size_t k = 0; k + 1 < slots.size(); k += 2) {
      if (slots[k].call_alone || slots[k].width != Width::bits) {
        continue;
      }
      const int bits = slots[k].count(slots[k].value);
      const trial_estimate& a = figures.trials[k];
      const trial_estimate& b = figures.trials[k + 1];
      const ratio_estimate ratio = estimate_ratio(series(k), a, series(k + 1), b);
      figures.ratios.push_back(
          {k, k + 1, bits, ratio, b.cost.value / a.cost.value, estimates_agree(a, b, ratio)});
      set_bits.push_back(bits);
      ratios.push_back(ratio);
      clearing = slots[k].routine;
      tree = slots[k + 1].routine;
    }
    figures.crossovers.push_back({Width::bits, tree, clearing, crossover_of(set_bits, ratios)});
  });
  return figures;
}

std::string trial_name(const slot& timed) {
  return std::string(timed.routine) + "/" + hex_of(timed.value, timed.width);
}

const char* plural(std::size_t count, const char* one, const char* many) {
  return count == 1 ? one : many;
}

std::string range_text(const run_figure& figure, int digits) {
  if (!steady(figure)) {
    return "unsteady";
  }
  char range[48];
  std::snprintf(range, sizeof range, "%.*f-%.*f", digits, figure.range.low, digits,
                figure.range.high);
  return range;
}

void print_disturbed(std::FILE* out, std::size_t disturbed, std::size_t epochs) {
  std::fprintf(
      out, "disturbed, and left out: %zu of %zu epochs (%.1f %%), by the evidence of %s\n\n",
      disturbed, epochs,
      epochs > 0 ? 100.0 * static_cast<double>(disturbed) / static_cast<double>(epochs) : 0.0,
      evidence_kinds());
}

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
  if (least > 1) {
    return "none here: every figure is unsteady";
  }
  char words[160];
  std::snprintf(words, sizeof words,
                "at least %.1f %%: it holds another run's figure so often while the\n"
                "machine's speed holds from run to run, which no run can see",
                least * 100);
  return words;
}

namespace {

// The coverage the steady figures' intervals have at least, in words.
template <class Figures, class Figure>
std::string least_coverage(const Figures& all, Figure figure_of) {
  double least = 2;
  for (const auto& each : all) {
    const run_figure& figure = figure_of(each);
    if (steady(figure)) {
      least = std::min(least, figure.range.coverage);
    }
  }
  return coverage_words(least);
}

// A value whose b/a and trials are steady and yet do not agree.
bool disagrees(const results& figures, const value_ratio& ratio) {
  return steady(ratio.estimate.ratio) && steady(figures.trials[ratio.clearing].cost) &&
         steady(figures.trials[ratio.tree].cost) && !ratio.agrees;
}

bool below_floor(const run_figure& over_floor) {
  return steady(over_floor) && over_floor.range.high < 1;
}

void print_crossover(std::FILE* out, const width_crossover& crossover,
                     const std::vector<value_ratio>& ratios, const std::vector<slot>& slots) {
  const crossover_estimate& found = crossover.estimate;
  std::fprintf(out, "  %d-bit: ", crossover.width);
  if (found.set_bits < 0) {
    std::fprintf(out, "%s is not cheaper than %s on the value with the most set bits",
                 crossover.tree, crossover.clearing);
  } else {
    std::fprintf(out, "%s is cheaper from %d set %s on", crossover.tree, found.set_bits,
                 plural(static_cast<std::size_t>(found.set_bits), "bit", "bits"));
  }
  if (found.sure) {
    std::fprintf(out, " (sure: every interval that decides it lies on its side of 1)\n");
    return;
  }
  for (const value_ratio& ratio : ratios) {
    if (slots[ratio.clearing].width == crossover.width && ratio.set_bits == found.doubtful_bits) {
      const run_figure& figure = ratio.estimate.ratio;
      std::fprintf(out, ";\n    not sure: on %s (%d set %s) b/a ",
                   hex_of(slots[ratio.clearing].value, slots[ratio.clearing].width).c_str(),
                   ratio.set_bits, plural(static_cast<std::size_t>(ratio.set_bits), "bit", "bits"));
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

}  // namespace

void print_results(std::FILE* out, const std::vector<slot>& slots, const epoch_times& times,
                   const results& figures, const run_shape& shape) {
  const std::size_t rounds = times.ns.empty() ? 0 : times.ns[0].size();
  std::fprintf(out,
               "%zu %s in %.1f s, in %zu %s (each %s and a placement of the code of its own), "
               "each round timing all %zu trials once, in epochs of about %g ms\n",
               rounds, plural(rounds, "round", "rounds"), times.seconds, shape.blocks,
               plural(shape.blocks, "block", "blocks"),
               shape.in_workers ? "a process" : "in this process, with", slots.size(),
               shape.epoch_ms);
  print_disturbed(out, figures.disturbed_epochs, figures.epochs);
  std::fprintf(out,
               "b/a: the tree's cost over the bit-clearing routine's on the value: per block the\n"
               "ratio of the two trials' figures in the rounds in which neither was disturbed;\n"
               "the median over the blocks, with its interval from how the blocks differ\n"
               "(%s)\n\n",
               least_coverage(figures.ratios, [](const value_ratio& r) {
                 return r.estimate.ratio;
               }).c_str());
  std::fprintf(out, "%-11s %-11s %-18s %4s %8s %15s  %s\n", "tree", "clearing", "value", "bits",
               "b/a", "interval", "rounds with the tree cheaper");
  std::vector<const value_ratio*> disagreeing;
  for (const value_ratio& ratio : figures.ratios) {
    const ratio_estimate& estimate = ratio.estimate;
    const bool marked = disagrees(figures, ratio);
    if (marked) {
      disagreeing.push_back(&ratio);
    }
    std::fprintf(out, "%-11s %-11s %-18s %4d %7.4f%c %15s  %zu of %zu\n", slots[ratio.tree].routine,
                 slots[ratio.clearing].routine,
                 hex_of(slots[ratio.clearing].value, slots[ratio.clearing].width).c_str(),
                 ratio.set_bits, estimate.ratio.value, marked ? '*' : ' ',
                 range_text(estimate.ratio, 4).c_str(), estimate.tree_cheaper, estimate.rounds);
  }
  for (const value_ratio* ratio : disagreeing) {
    std::fprintf(out,
                 "* %s: the two trials' figures give %.4f, outside b/a's interval: their blocks'\n"
                 "  figures do not move together\n",
                 hex_of(slots[ratio->clearing].value, slots[ratio->clearing].width).c_str(),
                 ratio->of_estimates);
  }
  std::fprintf(out, "\ncrossover, from how many set bits on the tree is cheaper on every value\n");
  for (const width_crossover& crossover : figures.crossovers) {
    print_crossover(out, crossover, figures.ratios, slots);
  }
  std::fprintf(
      out,
      "\nns per call: per block the median of the trial's usable epochs within %.0f %% of\n"
      "their %.0f %% quantile, what a call costs when nothing else takes the core, not what\n"
      "it costs in a busy program; the median over the blocks with its interval\n"
      "(%s);\n"
      "x call: per block that over the floor's, the same call of a routine that\n"
      "counts nothing, the median over the blocks; beside them the cheapest and the\n"
      "median of the usable epochs\n\n"
      "unsteady, a figure with no interval: fewer than %zu usable epochs, or fewer than %zu\n"
      "blocks with %zu; blocks more than %.0f %% apart around the figure; or a machine that\n"
      "ran at more than one speed (the usable epochs' median over %.0f %% above the figure,\n"
      "or %.0f %% of them over %.0f %% below it); a ratio of figures one of which is unsteady\n\n",
      cheap_margin * 100, cheap_quantile * 100,
      least_coverage(figures.trials, [](const trial_estimate& t) { return t.cost; }).c_str(),
      fewest_usable_epochs, fewest_blocks, fewest_block_epochs, widest_interval * 100,
      (atypical - 1) * 100, faster_share * 100, faster_margin * 100);
  std::fprintf(out, "%-13s %-18s %4s %9s %17s %7s %9s %9s %14s\n", "routine", "value", "bits",
               "ns/call", "interval", "x call", "cheapest", "median", "usable epochs");
  bool any_below_floor = false;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const trial_estimate& trial = figures.trials[k];
    char bits[8] = "";
    if (!slots[k].call_alone) {
      std::snprintf(bits, sizeof bits, "%d", slots[k].count(slots[k].value));
    }
    const bool below = below_floor(figures.over_call_alone[k]);
    any_below_floor = any_below_floor || below;
    char usable[24];
    std::snprintf(usable, sizeof usable, "%zu of %zu", trial.epochs - trial.disturbed,
                  trial.epochs);
    std::fprintf(out, "%-13s %-18s %4s %9.3f %17s %6.2f%c %9.3f %9.3f %14s\n", slots[k].routine,
                 hex_of(slots[k].value, slots[k].width).c_str(), bits, trial.cost.value,
                 range_text(trial.cost, 3).c_str(), figures.over_call_alone[k].value,
                 below ? '!' : ' ', trial.cheapest, trial.median, usable);
  }
  if (any_below_floor) {
    std::fprintf(out,
                 "! x call below 1 beyond its interval: the routine read cheaper than the call "
                 "alone,\n  which cannot be; the floor's figure is wrong here\n");
  }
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

std::vector<std::string> warnings_of(const std::vector<slot>& slots, const results& figures,
                                     double load, unsigned cores) {
  std::vector<std::string> lines;
  std::vector<std::string> unsteady;
  std::size_t unsteady_trials = 0;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (!steady(figures.trials[k].cost)) {
      unsteady.push_back(trial_name(slots[k]));
      ++unsteady_trials;
    }
  }
  for (const value_ratio& ratio : figures.ratios) {
    if (!steady(ratio.estimate.ratio)) {
      unsteady.push_back("b/a on " +
                         hex_of(slots[ratio.clearing].value, slots[ratio.clearing].width));
    }
  }
  const std::string named = named_or_counted(
      unsteady, std::to_string(unsteady_trials) + " of " + std::to_string(slots.size()) +
                    " trials and " + std::to_string(unsteady.size() - unsteady_trials) + " of " +
                    std::to_string(figures.ratios.size()) + " values' b/a");
  if (!unsteady.empty()) {
    lines.push_back("unsteady, with no interval: " + named +
                    "; run longer (--time) or on a quieter core");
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
  if (cores > 0 && load > cores) {
    std::snprintf(text, sizeof text, "the load average, %.1f, is above the %u cores", load, cores);
    words.emplace_back(text);
  }
  return words;
}

std::string warning_line(const std::vector<std::string>& words) {
  std::string line = "warning: ";
  for (std::size_t k = 0; k < words.size(); ++k) {
    line += (k == 0 ? "" : "; ") + words[k];
  }
  return line + ": the figures may not hold";
}

void write_derived_report(std::FILE* out, const std::vector<slot>& slots, const results& figures) {
  constexpr double report_calls = static_cast<double>(passes) * calls_per_pass;
  write_title(out);
  for_each_width(trial_widths{}, [&]<class Width>() {
    write_header(out, Width::bits);
    for (std::size_t k = 0; k < slots.size(); ++k) {
      const slot& timed = slots[k];
      if (timed.call_alone || timed.width != Width::bits) {
        continue;
      }
      const double seconds = figures.trials[k].cost.value * 1e-9 * report_calls;
      write_trial_line(out, timed.routine, static_cast<typename Width::word>(timed.value),
                       timed.count(timed.value), seconds);
    }
  });
  write_closing_line(out, 0);
}
