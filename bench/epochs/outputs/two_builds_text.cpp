/*
 * Prints the comparison of two builds as four sections appended in order: how the run went, how
 * B/A is made, the table of trials, and the means with the floor. The figures arrive computed, and
 * the code here chooses words and layout. A slot, its comparison and each build's own figure are
 * matched by index, so those lists must run in the same order. The sections read the comparison
 * without testing for it, so the result must hold one.
 */
#include <algorithm>
#include <cstdio>

#include "bench/epochs/outputs/text.h"
#include "bench/epochs/outputs/text_layout.h"
#include "bench/epochs/outputs/text_parts.h"
#include "bench/harness/hex.h"
#include "verdicts.h"

namespace {

std::string value_text(const slot& timed) { return hex_of(timed.value, timed.width); }

// The verdicts counted, in a sentence: "B is faster on 2 trials, ...".
std::string verdicts_counted(const verdict_counts& counts) {
  const std::string within = verdict_text(verdict::within);
  // The verdict's numeric value is the index into the counts, so said needs an entry for every
  // verdict asked for here.
  const auto of = [&counts](verdict said) { return counts.said[static_cast<std::size_t>(said)]; };
  const std::size_t faster = of(verdict::faster);
  char text[320];
  const int length = std::snprintf(
      text, sizeof text, "B is faster on %zu %s, slower on %zu, %s on %zu, and no different on %zu",
      faster, plural(faster, "trial", "trials"), of(verdict::slower), within.c_str(),
      of(verdict::within), of(verdict::no_difference));
  // snprintf returns the length the whole sentence needs, and that many bytes are copied, so the
  // sentence must stay shorter than the buffer; max turns a negative error return into an empty
  // string.
  std::string sentence(text, static_cast<std::size_t>(std::max(length, 0)));
  // This count and the unsteady one are mentioned when above zero, so a run without such trials
  // ends after its four verdict counts.
  if (const std::size_t few = of(verdict::too_few_runs); few > 0) {
    sentence += "; too few blocks for a verdict on " + std::to_string(few);
  }
  if (counts.unsteady > 0) {
    sentence += "; unsteady, with no verdict, on " + std::to_string(counts.unsteady) + " of the " +
                std::to_string(counts.trials);
  }
  return sentence + ".";
}

// The answer, the builds, and how the run was made: its rounds and blocks,
// its schedule, what the turns cost and the disturbed epochs.
void print_how_it_ran(std::string& out, const std::vector<slot>& slots, const epoch_times& times,
                      const run_result& result) {
  const versus_results& figures = *result.versus;
  // Index 0 is A and index 1 is B, here and in result.builds; swapping them would put the names on
  // the wrong figures.
  const build_named& a = result.facts.builds[0];
  const build_named& b = result.facts.builds[1];
  const std::size_t rounds = rounds_of(times);
  // placement_of has one entry per block, so its size is the number of blocks.
  const std::size_t blocks = times.placement_of.size();
  put(out, "answer: %s\nA: %s (%s), this program\nB: %s (%s)\n\n",
      verdicts_counted(figures.verdicts).c_str(), a.program.c_str(), a.version.c_str(),
      b.program.c_str(), b.version.c_str());
  // Stays empty when core is negative, and the sentence below then simply begins with "each pair".
  char core[32] = "";
  if (result.facts.core >= 0) {
    std::snprintf(core, sizeof core, "on core %d, ", result.facts.core);
  }
  put(out,
      "%zu %s in %.1f s, in %zu %s, each a pair of processes, one of A and one of B,\n"
      "%seach pair at a placement of the code of its own; in each round A and B\n"
      "time all %zu trials once each, in epochs of about %g ms, taking turns epoch by epoch;\n",
      rounds, plural(rounds, "round", "rounds"), times.seconds, blocks,
      plural(blocks, "block", "blocks"), core, slots.size(), result.facts.shape.epoch_ms);
  print_schedule(out, times.seed);
  print_length(out, result, times.ended_by);
  put(out,
      "the turns, outside every timed span (each handed over, the system's accounts\n"
      "read), took %.1f %% of the rounds' time, %.0f us an epoch\n",
      figures.turns.share * 100, figures.turns.per_epoch_us);
  print_disturbed(out, result.disturbed_epochs, result.epochs);
  put(out, "\n");
}

// How B/A and the verdicts are made, in words.
void print_method(std::string& out, const versus_results& figures) {
  // The word for a small difference comes from verdict_text, as in the table and the counts, and
  // the threshold from its constant, so those follow a change. The rest of the explanation is
  // fixed prose and must be altered by hand when the calculation is.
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
      coverage_words(figures.least_coverage).c_str(), verdict_threshold * 100, within.c_str());
}

// Per trial B/A, its interval and verdict, its pairs in the state, each
// build's own figure; then the rows whose own figures disagree, named.
void print_trials(std::string& out, const std::vector<slot>& slots, const epoch_times& times,
                  const run_result& result, std::size_t width) {
  const versus_results& figures = *result.versus;
  // Each column starts with its heading, formatted to the same width as its cells below. The
  // leading blanks in the formats are what part the columns, as put_table adds no gap of its own.
  // A cell longer than its format's width is not cut; put_table widens the column to it.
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
    // The call alone has no bit count to show, so its cell is left blank; for other slots the
    // number is got by running the slot's own count on its value.
    if (!is_call_alone(slots[k])) {
      std::snprintf(bits, sizeof bits, "%d", slots[k].count(slots[k].value));
    }
    // The verdict is optional, and a trial without one shows "none" instead of an empty cell.
    const std::string said = trial.said ? verdict_text(*trial.said) : "none";
    // The cells stand in the order of the columns above, and the loop below takes one for every
    // column, so a new column needs its cell at the same place. The pairs are formatted twice,
    // first into text such as "38 of 40" and then padded as a whole. The star follows the padded
    // number, so the digits stay aligned, and it points to the notes under the table.
    const std::string cells[] = {
        cell("%-13s", slots[k].routine),
        cell(" %-18s", value_text(slots[k]).c_str()),
        cell(" %4s", bits),
        cell(" %8.4f", trial.ratio.value),
        cell(" %15s", range_text(trial.ratio, 4).c_str()),
        cell("  %-14s", said.c_str()),
        cell(" %-14s", cell("%zu of %zu", trial.ratio.usable, rounds_of(times)).c_str()),
        cell(" %10.3f", result.builds[0].trials[k].cost.value),
        cell(" %10.3f%s", result.builds[1].trials[k].cost.value,
             trial.own_figures_disagree ? " *" : "")};
    for (std::size_t c = 0; c < columns.size(); ++c) {
      columns[c].push_back(cells[c]);
    }
  }
  // Routine and value are the two key columns, so they are repeated if the table is split and
  // every part can be read alone.
  put_table(out, columns, 2, width);
  // Remembers whether a row was starred, so that the explanation is printed once after the notes,
  // and not at all when there are none.
  bool disagreeing = false;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (figures.trials[k].own_figures_disagree) {
      put(out, "* %s on %s: the own figures give %.4f, outside B/A's interval\n", slots[k].routine,
          value_text(slots[k]).c_str(), figures.trials[k].own_ratio);
      disagreeing = true;
    }
  }
  if (disagreeing) {
    put(out,
        "  the pairs take both builds in one moment, each own figure is over its own\n"
        "  epochs, in moments of its own: B/A is the comparison\n");
  }
}

// The geometric means of B/A, and the floor's B/A per width.
void print_means(std::string& out, const std::vector<slot>& slots, const versus_results& figures) {
  std::string means;
  // The last entry is the mean over everything and is printed apart as "all", so the loop stops
  // one short: of three entries it joins the first two with commas. The list must not be empty,
  // because back() below needs an entry.
  for (std::size_t k = 0; k + 1 < figures.geometric_means.size(); ++k) {
    put(means, "%s%s %.4f", k == 0 ? "" : ", ", figures.geometric_means[k].first.c_str(),
        figures.geometric_means[k].second);
  }
  put(out, "\ngeometric mean of B/A: %s; all %.4f\n", means.c_str(),
      figures.geometric_means.back().second);
  std::string floors;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (is_call_alone(slots[k])) {
      // The comma depends on whether floors is still empty, not on k, since the first call alone
      // need not be the first slot.
      put(floors, "%s%s %.4f (%d-bit)", floors.empty() ? "" : ", ", slots[k].routine,
          figures.trials[k].ratio.value, slots[k].width);
    }
  }
  put(out,
      "the floor, a routine that only returns its argument: B/A %s;\n"
      "what of every B/A above is the call's, not the counting's\n",
      floors.c_str());
}

}  // namespace

void print_two_builds(std::string& out, const std::vector<slot>& slots, const epoch_times& times,
                      const run_result& result, std::size_t width) {
  // The method comes before the table because it explains the columns and verdicts the reader
  // meets there.
  print_how_it_ran(out, slots, times, result);
  print_method(out, *result.versus);
  print_trials(out, slots, times, result, width);
  print_means(out, slots, *result.versus);
}
