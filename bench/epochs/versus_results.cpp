/*
 * Turns the epochs of a two-build run into ratios of B's cost to A's, then into a printed report
 * and warning lines. versus_results_of comes first: turn_cost_of, print_versus and versus_warnings
 * read the figures it fills, indexing figures.trials by slot, so they need the same slots list it
 * was given. A trial without a verdict is one whose ratio is unsteady; it keeps its row in the
 * table but is tallied apart from the verdicts.
 */
#include "bench/epochs/versus_results.h"

#include <algorithm>
#include <cmath>

#include "bench/epochs/evidence.h"
#include "bench/epochs/results.h"
#include "bench/harness/hex.h"
#include "bench/harness/timing_loop.h"
#include "trial_table.h"

// Expects times.ns, times.evidence and times.passes to hold two entries per slot, A's n first and
// then B's n: with 10 slots, slot 3 of A is entry 3 and slot 3 of B is entry 13.
versus_results versus_results_of(const std::vector<slot>& slots, const epoch_times& times) {
  const std::size_t n = slots.size();
  std::vector<std::vector<bool>> disturbed;
  for (const std::vector<epoch_evidence>& evidence : times.evidence) {
    disturbed.push_back(disturbed_of(evidence));
  }
  const auto series = [&](std::size_t k) {
    return epoch_series{times.ns[k], disturbed[k], times.block_of};
  };
  versus_results figures;
  for (std::size_t k = 0; k < n; ++k) {
    // B's series goes first because the ratio is B over A; swapping the arguments would turn
    // faster into slower. The ratio comes from paired epochs and not from dividing the two costs
    // estimated below, so it need not equal their quotient.
    const pairs_estimate ratio = pairs_over_blocks(series(n + k), series(k));
    versus_trial trial{estimate_trial(series(k)), estimate_trial(series(n + k)), ratio.ratio,
                       ratio.dearer_over_cheaper, verdict_of(ratio.ratio)};
    figures.disturbed_epochs += trial.a.disturbed + trial.b.disturbed;
    figures.epochs += trial.a.epochs + trial.b.epochs;
    figures.trials.push_back(trial);
  }
  // Goes over both sides' entries, since rounds_seconds, which this sum is set against, spans
  // both. A cost per call times the calls in an epoch gives back its span: 2 ns over 1000 passes
  // of 500 calls would be 1,000,000 ns, or 0.001 s.
  for (std::size_t k = 0; k < times.ns.size(); ++k) {
    for (const double ns : times.ns[k]) {
      figures.spans_seconds += ns * times.passes[k] * calls_per_pass * 1e-9;
    }
  }
  double all = 0;
  std::size_t counted = 0;
  // Averages logarithms so that a gain and an equal loss cancel: ratios 0.5 and 2 give a geometric
  // mean of 1, where a plain mean gives 1.25. Unsteady ratios are included.
  for_each_routine(counting_routines{}, [&]<class Entry>() {
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (std::string(slots[k].routine) == Entry::label) {
        sum += std::log(figures.trials[k].ratio.value);
        ++count;
      }
    }
    figures.geometric_means.emplace_back(Entry::label, std::exp(sum / static_cast<double>(count)));
    // The overall mean adds up the trials' logarithms, not the routines' means, so a routine timed
    // on more values weighs more.
    all += sum;
    counted += count;
  });
  // print_versus takes the last entry for the overall mean, so this one has to be appended after
  // the routines' own.
  figures.geometric_means.emplace_back("all", std::exp(all / static_cast<double>(counted)));
  return figures;
}

// Whatever part of the rounds' time the timed spans don't explain is put down to the turns. With
// 10 s of rounds, 9.5 s of spans and 5000 epochs, that is 0.5 s: a share of 0.05 and 100 us an
// epoch. The difference is held at 0 from below, and a zero divisor gives 0 instead of a division.
turn_cost turn_cost_of(const epoch_times& times, const versus_results& figures) {
  const double beyond = std::max(times.rounds_seconds - figures.spans_seconds, 0.0);
  return {times.rounds_seconds > 0 ? beyond / times.rounds_seconds : 0.0,
          figures.epochs > 0 ? beyond * 1e6 / static_cast<double>(figures.epochs) : 0.0};
}

namespace {

std::string value_text(const slot& timed) { return hex_of(timed.value, timed.width); }

}  // namespace

void print_versus(std::FILE* out, const std::vector<slot>& slots, const epoch_times& times,
                  const versus_results& figures, const versus_sides& sides, double epoch_ms) {
  const std::size_t rounds = times.ns.empty() ? 0 : times.ns[0].size();
  const std::size_t blocks = times.placement_of.size();
  std::fprintf(out, "B: %s (%s)\nA: %s (%s), this program\n\n", sides.b_program.c_str(),
               sides.b_version.c_str(), sides.a_program.c_str(), sides.a_version.c_str());
  // Stays empty where the run was not held to a core, so the sentence below reads on without the
  // phrase.
  char core[32] = "";
  if (sides.core >= 0) {
    std::snprintf(core, sizeof core, "on core %d, ", sides.core);
  }
  std::fprintf(
      out,
      "%zu %s in %.1f s, in %zu %s, each a pair of processes, one of A and one of B,\n"
      "%seach pair at a placement of the code of its own; in each round A and B\n"
      "time all %zu trials once each, in epochs of about %g ms, taking turns epoch by epoch;\n",
      rounds, plural(rounds, "round", "rounds"), times.seconds, blocks,
      plural(blocks, "block", "blocks"), core, slots.size(), epoch_ms);
  const turn_cost cost = turn_cost_of(times, figures);
  std::fprintf(out,
               "the turns, outside every timed span (each handed over, the system's accounts\n"
               "read), took %.1f %% of the rounds' time, %.0f us an epoch\n",
               cost.share * 100, cost.per_epoch_us);
  print_disturbed(out, figures.disturbed_epochs, figures.epochs);
  std::fprintf(out, "\n");
  // One sentence describes the intervals of the whole table, so it quotes the smallest coverage
  // among the steady ratios. Unsteady ones are passed over, and with no steady ratio the starting
  // 2 goes to coverage_words.
  double least = 2;
  for (const versus_trial& trial : figures.trials) {
    if (steady(trial.ratio)) {
      least = std::min(least, trial.ratio.range.coverage);
    }
  }
  const std::string within = verdict_text(verdict::within);
  std::fprintf(
      out,
      "B/A: B's cost over A's: per block the median of the ratios of B's epoch to A's, round\n"
      "by round, in the rounds in which neither was disturbed; the median over the blocks,\n"
      "with its interval from how the blocks differ\n"
      "(%s);\n"
      "over the placements of each build's code, the same for both: what the compilers made,\n"
      "not where the linker put it\n"
      "verdict: faster or slower where the interval leaves 1 out and B/A is more than %g %%\n"
      "away from 1; %s where it leaves 1 out but B/A is closer to 1; no difference\n"
      "where it holds 1; none where B/A is unsteady\n\n",
      coverage_words(least).c_str(), verdict_threshold * 100, within.c_str());
  std::fprintf(out, "%-13s %-18s %4s %10s %10s %8s %15s  %-14s %s\n", "routine", "value", "bits",
               "A ns/call", "B ns/call", "B/A", "interval", "verdict", "usable pairs");
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const versus_trial& trial = figures.trials[k];
    // Left blank for a call alone, whose routine returns its argument and counts no bits.
    char bits[8] = "";
    if (!is_call_alone(slots[k])) {
      std::snprintf(bits, sizeof bits, "%d", slots[k].count(slots[k].value));
    }
    char usable[24];
    std::snprintf(usable, sizeof usable, "%zu of %zu", trial.ratio.usable, rounds);
    const std::string said = trial.said ? verdict_text(*trial.said) : "none";
    std::fprintf(out, "%-13s %-18s %4s %10.3f %10.3f %8.4f %15s  %-14s %s\n", slots[k].routine,
                 value_text(slots[k]).c_str(), bits, trial.a.cost.value, trial.b.cost.value,
                 trial.ratio.value, range_text(trial.ratio, 4).c_str(), said.c_str(), usable);
  }
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const versus_trial& trial = figures.trials[k];
    // Only this cause of unsteadiness gets an explanation here. A dearer_over_cheaper of 1.03
    // prints as 3.0 % higher and 0.98 as 2.0 % lower, the word carrying the sign that fabs drops.
    if (trial.ratio.unsteady == unsteady_cause::ratio_moves) {
      const double change = trial.dearer_over_cheaper - 1;
      std::fprintf(out,
                   "%s on %s: B/A %.1f %% %s in each block's dearer pairs than in its cheaper\n"
                   "  ones: the two builds meet the machine's changes of speed differently, and a\n"
                   "  run in other weather would read otherwise\n",
                   slots[k].routine, value_text(slots[k]).c_str(), std::fabs(change) * 100,
                   change > 0 ? "higher" : "lower");
    }
  }
  std::string means;
  // Stops one short of the end, because the last entry is the overall mean, printed after the
  // list.
  for (std::size_t k = 0; k + 1 < figures.geometric_means.size(); ++k) {
    char mean[64];
    std::snprintf(mean, sizeof mean, "%s%s %.4f", k == 0 ? "" : ", ",
                  figures.geometric_means[k].first.c_str(), figures.geometric_means[k].second);
    means += mean;
  }
  std::fprintf(out, "\ngeometric mean of B/A: %s; all %.4f\n", means.c_str(),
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
  std::fprintf(out,
               "the floor, a routine that only returns its argument: B/A %s;\n"
               "what of every B/A above is the call's, not the counting's\n",
               floors.c_str());
  // Indexed by the verdict's numeric value, so verdict_words needs an entry for each verdict; a
  // verdict added without one would write past the array.
  std::size_t counts[verdict_words.size()] = {};
  std::size_t unsteady = 0;
  std::size_t trials = 0;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    // The calls alone are reported as the floor above, so they count neither as trials nor towards
    // any verdict.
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
  std::fprintf(out, "\nB is faster on %zu %s, slower on %zu, %s on %zu, and no different on %zu",
               faster, plural(faster, "trial", "trials"),
               counts[static_cast<std::size_t>(verdict::slower)], within.c_str(),
               counts[static_cast<std::size_t>(verdict::within)],
               counts[static_cast<std::size_t>(verdict::no_difference)]);
  const std::size_t few = counts[static_cast<std::size_t>(verdict::too_few_runs)];
  if (few > 0) {
    std::fprintf(out, "; too few blocks for a verdict on %zu", few);
  }
  if (unsteady > 0) {
    std::fprintf(out, "; unsteady, with no verdict, on %zu of the %zu", unsteady, trials);
  }
  std::fprintf(out, ".\n");
}

std::vector<std::string> versus_warnings(const std::vector<slot>& slots,
                                         const versus_results& figures, double load,
                                         unsigned cores) {
  std::vector<std::string> lines;
  std::vector<std::string> unsteady;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    // Unlike the tally in print_versus, this covers the calls alone too, and the total named below
    // is therefore all the slots.
    if (!steady(figures.trials[k].ratio)) {
      unsteady.push_back(trial_name(slots[k]));
    }
  }
  const std::string named =
      named_or_counted(unsteady, std::to_string(unsteady.size()) + " of " +
                                     std::to_string(slots.size()) + " trials");
  if (!unsteady.empty()) {
    lines.push_back("B/A unsteady, with no interval: " + named +
                    "; run longer (--time) or on a quieter core");
  }
  const std::vector<std::string> disturbed =
      disturbance_words(figures.disturbed_epochs, figures.epochs, load, cores);
  if (!disturbed.empty()) {
    lines.push_back(warning_line(disturbed));
  }
  return lines;
}
