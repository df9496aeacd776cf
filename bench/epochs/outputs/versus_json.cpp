/*
 * Writes a run that compares two builds as one JSON object, printed piece by piece to the stream
 * as it goes. write_versus_json prints the head, write_how_it_ran goes on from there and leaves
 * the "trials" array open, and write_trial then fills that array and the "floor" one after it.
 * Commas and brackets are shared out among these functions, so a key moved or added must keep what
 * the piece before leaves and the piece after expects. result.versus must be set: it is
 * dereferenced without a test.
 */
#include "bench/epochs/outputs/versus_json.h"

#include <thread>

#include "bench/epochs/outputs/json.h"
#include "bench/epochs/system/evidence.h"
#include "bench/harness/hex.h"

namespace {

// docs/formats.md defines every field.
constexpr int versus_format = 4;
// Indexed by side number: 0 is a, 1 is b. The builds, the epochs' sides and started_first all
// count this way, so a third side would read past the end.
constexpr const char* side_names[] = {"a", "b"};

void write_side(std::FILE* out, const char* name, const std::string& program,
                const std::string& version) {
  std::fprintf(out, "  \"%s\": {\"program\": ", name);
  write_string(out, program);
  std::fprintf(out, ", \"version\": ");
  write_string(out, version);
  std::fprintf(out, "},\n");
}

// Hands the callback an index, not an element, so that it can look into whichever array it likes
// and print the bare value. The commas come from here, and a count of 0 gives [].
template <class Each>
void write_list(std::FILE* out, std::size_t count, Each each) {
  std::fputc('[', out);
  for (std::size_t k = 0; k < count; ++k) {
    std::fprintf(out, "%s", k == 0 ? "" : ", ");
    each(k);
  }
  std::fputc(']', out);
}

// index picks the same trial from the figures, both builds and the raw epochs, so it must be the
// slot's place in the full list. No comma or newline follows the closing brace; the caller puts
// them between trials.
void write_trial(std::FILE* out, const slot& timed, std::size_t index, const epoch_times& times,
                 const run_result& result) {
  const versus_trial& trial = result.versus->trials[index];
  std::fprintf(out, "    {\"routine\": ");
  write_string(out, timed.routine);
  // A call alone has no value to show, so it carries its width in place of "value" and "set_bits".
  if (is_call_alone(timed)) {
    std::fprintf(out, ", \"width\": %d", timed.width);
  } else {
    std::fprintf(out, ", \"value\": ");
    write_string(out, hex_of(timed.value, timed.width));
    std::fprintf(out, ", \"set_bits\": %d", timed.count(timed.value));
  }
  // The ratio is the trial's own estimate, not a quotient of the two costs taken here, so it need
  // not equal b over a exactly.
  std::fprintf(out, ", \"a_ns_per_call\": %.6f, \"b_ns_per_call\": %.6f, \"ratio\": %.6f",
               result.builds[0].trials[index].cost.value, result.builds[1].trials[index].cost.value,
               trial.ratio.value);
  std::fprintf(out, ", \"ratio_interval\": ");
  write_interval(out, trial.ratio);
  std::fprintf(out, ", \"unsteady\": %s, \"dearer_over_cheaper\": %.6f, \"verdict\": ",
               unsteady_words(trial.ratio), trial.dearer_over_cheaper);
  // A trial without a verdict gets null. The verdict's number is the index into verdict_words, so
  // the two must stay in the same order.
  if (trial.said) {
    write_string(out, verdict_words[static_cast<std::size_t>(*trial.said)]);
  } else {
    std::fprintf(out, "null");
  }
  std::fprintf(out,
               ", \"blocks\": %zu, \"usable_pairs\": %zu, \"pairs_in_state\": %zu, "
               "\"own_figures_disagree\": %s,\n     \"epochs\": {",
               trial.ratio.blocks, trial.usable_pairs, trial.ratio.usable,
               trial.own_figures_disagree ? "true" : "false");
  const char* separator = "";
  for (std::size_t side = 0; side < times.sides.size(); ++side) {
    // Listed by round, as are "b_first" and "disturbed" below, so that entries at the same
    // position belong together.
    const std::vector<double>& ns = times.sides[side].ns[index];
    std::fprintf(out, "%s\"%s\": ", separator, side_names[side]);
    write_list(out, ns.size(), [&](std::size_t round) { std::fprintf(out, "%.6f", ns[round]); });
    separator = ", ";
  }
  std::fprintf(out, "},\n     \"b_first\": ");
  const std::vector<unsigned char>& first = times.first_side[index];
  // first holds side numbers, so 1 means b began: 0, 1, 1 is written as false, true, true.
  write_list(out, first.size(),
             [&](std::size_t round) { std::fprintf(out, first[round] == 1 ? "true" : "false"); });
  std::fprintf(out, ",\n     \"disturbed\": {");
  separator = "";
  for (std::size_t side = 0; side < times.sides.size(); ++side) {
    std::fprintf(out, "%s\"%s\": ", separator, side_names[side]);
    const std::vector<bool> disturbed = disturbed_of(times.sides[side].evidence[index]);
    write_list(out, disturbed.size(),
               [&](std::size_t round) { std::fprintf(out, disturbed[round] ? "true" : "false"); });
    separator = ", ";
  }
  std::fprintf(out, "}}");
}

// How the run was made: its cores, epochs, rounds and blocks, each
// block's placement and first side, its seed and each round's block, what
// the turns cost; the evidence and the disturbed epochs; how B/A is made
// and its method's numbers; then the opening of the trials.
void write_how_it_ran(std::FILE* out, const epoch_times& times, const run_result& result) {
  const run_facts& facts = result.facts;
  const turn_cost& cost = result.versus->turns;
  std::fprintf(out,
               "  \"logical_cores\": %u,\n  \"epoch_ms\": %g,\n  \"rounds\": %zu,\n"
               "  \"seconds\": %.3f,\n  \"blocks\": %zu,\n  \"placements\": ",
               std::thread::hardware_concurrency(), facts.shape.epoch_ms, rounds_of(times),
               times.seconds, times.placement_of.size());
  // One entry per block, whereas "block_of_round" further down has one per round and leads back to
  // these.
  write_list(out, times.placement_of.size(),
             [&](std::size_t block) { std::fprintf(out, "%zu", times.placement_of[block]); });
  std::fprintf(out, ",\n  \"started_first\": ");
  write_list(out, times.started_first.size(), [&](std::size_t block) {
    std::fprintf(out, "\"%s\"", side_names[times.started_first[block]]);
  });
  std::fprintf(out, ",\n  \"seed\": %llu,\n", static_cast<unsigned long long>(times.seed));
  // The next key is printed with no comma before it, so write_length has to leave one behind.
  write_length(out, facts.shape, times.ended_by, "  ");
  std::fprintf(out, "  \"block_of_round\": ");
  write_list(out, times.block_of.size(),
             [&](std::size_t round) { std::fprintf(out, "%d", times.block_of[round]); });
  std::fprintf(out,
               ",\n  \"between_epochs\": {\"round_share_pct\": %.3f, \"per_epoch_us\": %.3f},\n"
               "  \"evidence\": ",
               cost.share * 100, cost.per_epoch_us);
  write_string(out, evidence_kinds());
  // The estimate is described in fixed text that nothing ties to the calculation, so a change
  // there needs one here. Shares become percentages: an alpha of 0.05 would print as 5.
  std::fprintf(
      out,
      ",\n  \"disturbed_epochs\": %zu,\n  \"epochs\": %zu,\n"
      "  \"estimate\": \"B/A from the ratios of B's epoch to A's in the rounds in which "
      "neither was disturbed and whose two epochs over their sides' limits of the fastest state "
      "multiply to 1 at most: per block the geometric mean "
      "of the median ratio of the pairs B began and of those A began, or their median where they "
      "are of one order; the median over the blocks with its order-statistics interval\",\n"
      "  \"method\": {\"state_anchor_share\": %g, \"state_anchor_fewest\": %zu, "
      "\"state_margin\": %g, \"fewest_pairs\": %zu, \"fewest_blocks\": %zu, "
      "\"fewest_block_pairs\": %zu, \"pairs_confidence\": %g, \"widest_interval\": %g},\n"
      "  \"over\": \"the placements of each build's code, the same on both sides: what the "
      "compilers made, not where the linker put it\",\n"
      "  \"alpha_pct\": %g,\n  \"threshold_pct\": %g,\n  \"trials\": [\n",
      result.disturbed_epochs, result.epochs, state_anchor_share, state_anchor_fewest, state_margin,
      fewest_pairs, fewest_blocks, fewest_block_pairs, pairs_confidence, widest_interval,
      verdict_alpha * 100, verdict_threshold * 100);
}

}  // namespace

void write_versus_json(std::FILE* out, const std::vector<slot>& slots, const epoch_times& times,
                       const run_result& result) {
  const versus_results& figures = *result.versus;
  const run_facts& facts = result.facts;
  std::fprintf(out, "{\n  \"format\": %d,\n  \"date\": ", versus_format);
  write_string(out, facts.date);
  std::fprintf(out, ",\n");
  for (std::size_t side = 0; side < facts.builds.size(); ++side) {
    write_side(out, side_names[side], facts.builds[side].program, facts.builds[side].version);
  }
  // Core 0 is a real core, so only a negative number, which facts_of starts from, is written as
  // null.
  if (facts.core >= 0) {
    std::fprintf(out, "  \"core\": %d,\n", facts.core);
  } else {
    std::fprintf(out, "  \"core\": null,\n");
  }
  write_how_it_ran(out, times, result);
  // Two passes over the same slots: the first takes the trials, the second the calls alone, after
  // closing the first array. k stays the slot's index in both, so with a call alone at 1 of three
  // slots, "trials" gets 0 and 2 and "floor" gets 1.
  for (const bool floor : {false, true}) {
    if (floor) {
      std::fprintf(out, "\n  ],\n  \"floor\": [\n");
    }
    const char* separator = "";
    for (std::size_t k = 0; k < slots.size(); ++k) {
      if (is_call_alone(slots[k]) == floor) {
        std::fprintf(out, "%s", separator);
        write_trial(out, slots[k], k, times, result);
        separator = ",\n";
      }
    }
  }
  std::fprintf(out, "\n  ],\n  \"geometric_mean\": {");
  for (std::size_t k = 0; k < figures.geometric_means.size(); ++k) {
    std::fprintf(out, "%s", k == 0 ? "" : ", ");
    write_string(out, figures.geometric_means[k].first);
    std::fprintf(out, ": %.6f", figures.geometric_means[k].second);
  }
  std::fprintf(out, "},\n  \"warnings\": ");
  write_list(out, result.warnings.size(),
             [&](std::size_t k) { write_string(out, result.warnings[k]); });
  std::fprintf(out, "\n}\n");
}
