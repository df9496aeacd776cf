#include "bench/epochs/results.h"

#include <cstdint>

#include "bench/harness/hex.h"
#include "bench/harness/report_lines.h"
#include "bench/harness/timing_loop.h"
#include "trial_table.h"

results results_of(const std::vector<slot>& slots, const epoch_times& times) {
  results figures;
  for (const std::vector<double>& epochs : times.ns) {
    figures.trials.push_back(estimate_trial(epochs));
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
      const ratio_estimate ratio = estimate_ratio(times.ns[k], times.ns[k + 1]);
      figures.ratios.push_back({k, k + 1, bits, ratio});
      set_bits.push_back(bits);
      ratios.push_back(ratio);
      clearing = slots[k].routine;
      tree = slots[k + 1].routine;
    }
    figures.crossovers.push_back({Width::bits, tree, clearing, crossover_of(set_bits, ratios)});
  });
  return figures;
}

namespace {

const char* plural(std::size_t count, const char* one, const char* many) {
  return count == 1 ? one : many;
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
  } else {
    for (const value_ratio& ratio : ratios) {
      if (slots[ratio.clearing].width == crossover.width && ratio.set_bits == found.doubtful_bits) {
        const interval& range = ratio.estimate.ratio.range;
        std::fprintf(out,
                     ";\n    not sure: on %s (%d set %s) b/a's interval %.4f-%.4f holds 1:\n"
                     "    the two may cost the same there\n",
                     hex_of(slots[ratio.clearing].value, crossover.width).c_str(), ratio.set_bits,
                     plural(static_cast<std::size_t>(ratio.set_bits), "bit", "bits"), range.low,
                     range.high);
        break;
      }
    }
  }
}

}  // namespace

void print_results(std::FILE* out, const std::vector<slot>& slots, const epoch_times& times,
                   const results& figures, double epoch_ms) {
  const std::size_t rounds = times.ns.empty() ? 0 : times.ns[0].size();
  std::fprintf(out,
               "%zu %s in %.1f s, each timing all %zu trials once, in epochs of about %g ms\n\n",
               rounds, plural(rounds, "round", "rounds"), times.seconds, slots.size(), epoch_ms);
  const double ratio_coverage =
      figures.ratios.empty() ? 0 : figures.ratios[0].estimate.ratio.range.coverage;
  std::fprintf(out,
               "b/a: the tree's cost over the bit-clearing routine's on the value, from the two\n"
               "epochs each round times side by side: the median ratio of the %.0f %% of rounds\n"
               "in which both ran cheapest, with its interval (%.1f %%)\n\n",
               clean_share * 100, ratio_coverage * 100);
  std::fprintf(out, "%-11s %-11s %-18s %4s %7s %15s  %s\n", "tree", "clearing", "value", "bits",
               "b/a", "interval", "rounds with the tree cheaper");
  for (const value_ratio& ratio : figures.ratios) {
    const ratio_estimate& estimate = ratio.estimate;
    char range[32];
    std::snprintf(range, sizeof range, "%.4f-%.4f", estimate.ratio.range.low,
                  estimate.ratio.range.high);
    const slot& clearing = slots[ratio.clearing];
    std::fprintf(out, "%-11s %-11s %-18s %4d %7.4f %15s  %zu of %zu\n", slots[ratio.tree].routine,
                 clearing.routine, hex_of(clearing.value, clearing.width).c_str(), ratio.set_bits,
                 estimate.ratio.value, range, estimate.tree_cheaper, estimate.rounds);
  }
  std::fprintf(out, "\ncrossover, from how many set bits on the tree is cheaper on every value\n");
  for (const width_crossover& crossover : figures.crossovers) {
    print_crossover(out, crossover, figures.ratios, slots);
  }
  const double cost_coverage = figures.trials.empty() ? 0 : figures.trials[0].cost.range.coverage;
  std::fprintf(
      out,
      "\nns per call: the median of the trial's clean epochs, those within %.0f %% of its\n"
      "cheapest: what a call costs when nothing else takes the core, not what it costs\n"
      "in a busy program; with that median's interval (at least %.0f %% where there are\n"
      "enough clean epochs); x call: that over the floor's, the same call of a routine\n"
      "that counts nothing; beside them the cheapest and the median of all epochs\n\n",
      clean_margin * 100,
      cost_coverage * 100 >= confidence * 100 ? confidence * 100 : cost_coverage * 100);
  std::fprintf(out, "%-13s %-18s %4s %9s %17s %7s %9s %9s %13s\n", "routine", "value", "bits",
               "ns/call", "interval", "x call", "cheapest", "median", "clean epochs");
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const trial_estimate& trial = figures.trials[k];
    char bits[8] = "";
    if (!slots[k].call_alone) {
      std::snprintf(bits, sizeof bits, "%d", slots[k].count(slots[k].value));
    }
    char range[32];
    std::snprintf(range, sizeof range, "%.3f-%.3f", trial.cost.range.low, trial.cost.range.high);
    char clean[24];
    std::snprintf(clean, sizeof clean, "%zu of %zu", trial.clean_epochs, trial.epochs);
    std::fprintf(out, "%-13s %-18s %4s %9.3f %17s %7.2f %9.3f %9.3f %13s\n", slots[k].routine,
                 hex_of(slots[k].value, slots[k].width).c_str(), bits, trial.cost.value, range,
                 trial.cost.value / figures.trials[figures.call_alone_of[k]].cost.value,
                 trial.cheapest, trial.median, clean);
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
