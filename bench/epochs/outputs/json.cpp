/*
 * Writes a run of one build as a Google Benchmark JSON document, piece by piece, straight to the
 * output. write_benchmark_json prints a context object, which holds how the run was made, the
 * method's constants, the ratios, the crossovers and the warnings, and then the benchmarks list:
 * one entry per trial, or a trial's epochs followed by its aggregates. Slots, passes, epoch times
 * and trial figures share one trial index. Each helper leaves the text at a fixed point, with a
 * comma or a brace written or still due, so the order of the calls is part of the syntax.
 */
#include "bench/epochs/outputs/json.h"

#include <cstddef>
#include <thread>

#include "bench/epochs/system/evidence.h"
#include "bench/harness/hex.h"
#include "bench/harness/timing_loop.h"

void write_string(std::FILE* out, const std::string& text) {
  std::fputc('"', out);
  for (const char c : text) {
    // The cast in the second test matters where char is signed: a UTF-8 byte such as 0xC3 is
    // negative there and would otherwise count as below 0x20 and be escaped as a control byte.
    if (c == '"' || c == '\\') {
      std::fprintf(out, "\\%c", c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      std::fprintf(out, "\\u%04x", static_cast<unsigned>(c));
    } else {
      std::fputc(c, out);
    }
  }
  std::fputc('"', out);
}

namespace {

// One entry of the benchmarks list, all but its closing brace.
void write_entry(std::FILE* out, const std::string& name, const std::string& run_name,
                 std::size_t family, std::size_t repetitions, long long iterations, double ns) {
  // The entry stays open so that the caller can add its own fields and then the brace. Each trial
  // is a family of its own, numbered by its index in slots, hence the fixed instance index of 0.
  std::fprintf(out, "    {\"name\": ");
  write_string(out, name);
  std::fprintf(out,
               ", \"family_index\": %zu, \"per_family_instance_index\": 0, \"run_name\": ", family);
  write_string(out, run_name);
  std::fprintf(out,
               ", \"repetitions\": %zu, \"threads\": 1, \"iterations\": %lld, \"real_time\": %.6f, "
               "\"cpu_time\": %.6f, \"time_unit\": \"ns\"",
               repetitions, iterations, ns, ns);
}

// An aggregate of a trial's epochs (Google Benchmark's _median and the
// like), all but its closing brace.
void write_aggregate(std::FILE* out, const std::string& run_name, const char* aggregate,
                     std::size_t family, std::size_t repetitions, long long iterations, double ns) {
  // The name takes the aggregate's suffix while run_name stays the trial's, which ties the
  // aggregate to its repetitions: the minimum of a trial r/0x1 is named r/0x1_min.
  write_entry(out, run_name + "_" + aggregate, run_name, family, repetitions, iterations, ns);
  std::fprintf(out, ", \"run_type\": \"aggregate\", \"aggregate_name\": ");
  write_string(out, aggregate);
  std::fprintf(out, ", \"aggregate_unit\": \"time\"");
}

}  // namespace

// Bounds are printed for a steady figure only. Coverage is held as a fraction and written in
// percent, so 0.9688 becomes 96.88.
void write_interval(std::FILE* out, const run_figure& figure) {
  if (!steady(figure)) {
    std::fprintf(out, "null");
    return;
  }
  std::fprintf(out, "{\"low\": %.6f, \"high\": %.6f, \"coverage_pct\": %.2f}", figure.range.low,
               figure.range.high, figure.range.coverage * 100);
}

// The precision is held as a fraction, so 0.005 is written as 0.5. Zero or less means that none
// was asked for, and max_seconds is then null too, whatever the shape holds. The text ends with a
// comma, so the caller must write another field after it.
void write_length(std::FILE* out, const run_shape& shape, run_end ended_by, const char* indent) {
  if (shape.precision > 0) {
    std::fprintf(out, "%s\"precision_pct\": %g,\n%s\"max_seconds\": %g,\n", indent,
                 shape.precision * 100, indent, shape.max_seconds);
  } else {
    std::fprintf(out, "%s\"precision_pct\": null,\n%s\"max_seconds\": null,\n", indent, indent);
  }
  // An end that is neither answered nor budget is reported as length.
  const char* ended = ended_by == run_end::answered ? "answered"
                      : ended_by == run_end::budget ? "budget"
                                                    : "length";
  std::fprintf(out, "%s\"ended_by\": \"%s\",\n", indent, ended);
}

// Each text brings its own quotes, so callers print it with a bare %s where a value belongs, and
// the unquoted null fits the same place. The texts do not pass through write_string and so must
// hold nothing that needs escaping.
const char* unsteady_words(const run_figure& figure) {
  switch (figure.unsteady) {
    case unsteady_cause::few_epochs:
      return "\"too few usable epochs\"";
    case unsteady_cause::few_state_blocks:
      return "\"the fastest state showed in too few blocks\"";
    case unsteady_cause::below_record:
      return "\"slower than the fastest state this machine has shown\"";
    case unsteady_cause::few_blocks:
      return "\"too few blocks with a figure\"";
    case unsteady_cause::blocks_differ:
      return "\"the blocks differ\"";
    case unsteady_cause::none:
      break;
  }
  return "null";
}

namespace {

// These names become keys of the slower object and are printed between quotes unescaped, so they
// may hold no quote or backslash.
const char* kind_name(algorithm kind) {
  switch (kind) {
    case algorithm::clearing_lowest_bit:
      return "clearing lowest bit";
    case algorithm::pairwise_sum_tree:
      return "pairwise-sum tree";
    case algorithm::instruction:
      return "instruction";
    case algorithm::call_alone:
      return "call alone";
  }
  return "";
}

// Turns a ratio into a signed change: 1.025 gives 2.500 and 0.98 gives -2.000. A ratio of zero or
// less stands for nothing to compare and gives null.
void write_percent_change(std::FILE* out, double ratio) {
  if (ratio > 0) {
    std::fprintf(out, "%.3f", (ratio - 1) * 100);
  } else {
    std::fprintf(out, "null");
  }
}

// Prints the constants by name rather than as numbers typed in again, so that the file follows a
// change to them.
void write_method(std::FILE* out) {
  std::fprintf(out,
               "      \"method\": {\"state_anchor_share\": %g, \"state_anchor_fewest\": %zu, "
               "\"state_margin\": %g, \"fewest_state_epochs\": %zu, \"fewest_state_blocks\": %zu, "
               "\"fewest_usable_epochs\": %zu, \"state_confidence\": %g, "
               "\"below_record_margin\": %g},\n",
               state_anchor_share, state_anchor_fewest, state_margin, fewest_state_epochs,
               fewest_state_blocks, fewest_usable_epochs, state_confidence, below_record_margin);
}

// Starts without a comma because write_run has just written one, and ends without one because the
// next writer begins with its own.
void write_state(std::FILE* out, const state_summary& state) {
  std::fprintf(out,
               "      \"state\": {\"share_pct\": %.2f, \"seen_blocks\": %zu, \"blocks\": %zu, "
               "\"slower\": {",
               state.share * 100, state.seen_blocks, state.blocks);
  for (std::size_t k = 0; k < state.slower.size(); ++k) {
    std::fprintf(out, "%s\"%s\": %.4f", k == 0 ? "" : ", ", kind_name(state.slower[k].first),
                 state.slower[k].second);
  }
  std::fprintf(out, "}, \"seconds_needed\": ");
  // Zero or less means that there is no time to give. Both branches also close the state object.
  if (state.seconds_needed > 0) {
    std::fprintf(out, "%.1f}", state.seconds_needed);
  } else {
    std::fprintf(out, "null}");
  }
}

// Null stands for no comparison at all. A record that was compared but holds no runs is still an
// object, with runs 0 and since null.
void write_record_comparison(std::FILE* out, const record_comparison& record, bool compared) {
  std::fprintf(out, ",\n      \"record\": ");
  if (!compared) {
    std::fprintf(out, "null");
    return;
  }
  std::fprintf(out, "{\"runs\": %zu, \"build_runs\": %zu, \"since\": ", record.runs,
               record.build_runs);
  if (record.runs > 0) {
    write_string(out, record.since);
  } else {
    std::fprintf(out, "null");
  }
  std::fprintf(out, ", \"call_alone_change_pct\": ");
  write_percent_change(out, record.call_alone);
  std::fprintf(out, ", \"below\": %s, \"machine_spread_pct\": %.3f}",
               record.below ? "true" : "false", record.machine_spread * 100);
}

// Per value, its b/a with its interval, the ratio of its trials'
// estimates and how many rounds had the tree cheaper.
void write_ratios(std::FILE* out, const std::vector<slot>& slots, const results& figures) {
  std::fprintf(out, ",\n      \"ratios\": [");
  // The first entry gets only a newline and each later one a comma before it, so no comma trails
  // the last entry and an empty list stays valid.
  const char* separator = "\n";
  for (const value_ratio& ratio : figures.ratios) {
    const ratio_estimate& estimate = ratio.estimate;
    // ratio.tree and ratio.clearing are indexes into slots, so the figures must come from this
    // same list. The value and its width are read from the clearing routine's slot.
    const slot& clearing = slots[ratio.clearing];
    std::fprintf(out, "%s        {\"tree\": ", separator);
    write_string(out, slots[ratio.tree].routine);
    std::fprintf(out, ", \"clearing\": ");
    write_string(out, clearing.routine);
    std::fprintf(out, ", \"value\": ");
    write_string(out, hex_of(clearing.value, clearing.width));
    std::fprintf(out,
                 ", \"set_bits\": %d, \"b_over_a\": %.6f, \"b_over_a_interval\": ", ratio.set_bits,
                 estimate.ratio.value);
    write_interval(out, estimate.ratio);
    std::fprintf(out,
                 ", \"unsteady\": %s, \"estimates_ratio\": %.6f, \"agrees\": %s, \"blocks\": %zu, "
                 "\"rounds_tree_cheaper\": %zu, \"rounds\": %zu}",
                 unsteady_words(estimate.ratio), ratio.of_estimates,
                 ratio.agrees ? "true" : "false", estimate.ratio.blocks, estimate.tree_cheaper,
                 estimate.rounds);
    separator = ",\n";
  }
  std::fprintf(out, "\n      ]");
}

// Per width, the crossover and whether it is sure.
void write_crossovers(std::FILE* out, const results& figures) {
  std::fprintf(out, ",\n      \"crossover\": {");
  const char* separator = "";
  for (const width_crossover& crossover : figures.crossovers) {
    std::fprintf(out, "%s\"%d\": {\"set_bits\": ", separator, crossover.width);
    // A negative count means that no crossover was found; null keeps that apart from a crossover
    // at 0 set bits.
    if (crossover.estimate.set_bits < 0) {
      std::fprintf(out, "null");
    } else {
      std::fprintf(out, "%d", crossover.estimate.set_bits);
    }
    std::fprintf(out, ", \"sure\": %s}", crossover.estimate.sure ? "true" : "false");
    separator = ", ";
  }
  std::fprintf(out, "}");
}

// The lines the run ended with.
void write_warnings(std::FILE* out, const std::vector<std::string>& warnings) {
  std::fprintf(out, ",\n      \"warnings\": [");
  const char* separator = "";
  for (const std::string& warning : warnings) {
    std::fprintf(out, "%s", separator);
    write_string(out, warning);
    separator = ", ";
  }
  std::fprintf(out, "]");
}

// The machine and the build, how the run was made and its schedule, and
// the epochs the evidence disturbed.
void write_run(std::FILE* out, const epoch_times& times, const run_facts& facts,
               const results& figures) {
  std::fprintf(out, "      \"machine\": {\"processor\": ");
  write_string(out, facts.machine.processor);
  std::fprintf(out, ", \"host\": ");
  write_string(out, facts.machine.host);
  std::fprintf(out, "},\n      \"build\": ");
  write_string(out, facts.build);
  std::fprintf(out, ",\n      \"instruction_timed\": %s",
               facts.instruction_timed ? "true" : "false");
  std::fprintf(out,
               ",\n      \"epoch_ms\": %g,\n      \"rounds\": %zu,\n      \"seconds\": %.3f,\n"
               "      \"blocks\": %zu,\n      \"worker_processes\": %s,\n      \"placements\": [",
               facts.shape.epoch_ms, rounds_of(times), times.seconds, facts.shape.blocks,
               facts.shape.in_workers ? "true" : "false");
  // Entry k is the placement of block k, the same lookup that write_epochs makes for each epoch.
  for (std::size_t block = 0; block < times.placement_of.size(); ++block) {
    std::fprintf(out, "%s%zu", block == 0 ? "" : ", ", times.placement_of[block]);
  }
  std::fprintf(out, "],\n      \"seed\": %llu,\n", static_cast<unsigned long long>(times.seed));
  // write_length supplies the comma before evidence, so none is written between the two.
  write_length(out, facts.shape, times.ended_by, "      ");
  std::fprintf(out, "      \"evidence\": ");
  write_string(out, evidence_kinds());
  std::fprintf(out, ",\n      \"disturbed_epochs\": %zu,\n      \"epochs\": %zu,\n",
               figures.disturbed_epochs, figures.epochs);
}

// The calls below build the popcount_epochs object in a fixed order. write_method and write_run
// end with a comma, write_state does not, and each writer after it begins with one; moving a call
// across write_state would double or drop a comma.
void write_context(std::FILE* out, const std::vector<slot>& slots, const epoch_times& times,
                   const run_result& result, json_detail detail) {
  // This format holds a single build, so only the first is read, and it must exist.
  const results& figures = result.builds[0];
  const run_facts& facts = result.facts;
  std::fprintf(out, "  \"context\": {\n    \"date\": ");
  write_string(out, facts.date);
  std::fprintf(out, ",\n    \"executable\": ");
  write_string(out, facts.builds[0].program);
  // num_cpus is what hardware_concurrency gives, which is 0 where the number cannot be told.
  // library_build_type is a fixed text, not something looked up.
  std::fprintf(
      out,
      ",\n    \"num_cpus\": %u,\n    \"library_build_type\": \"release\",\n"
      "    \"popcount_epochs\": {\n"
      "      \"cpu_time\": \"popcount_epochs measures wall-clock time only: each cpu_time "
      "repeats its real_time and was not measured\",\n"
      "      \"estimate\": \"per trial its cost per call in the fastest state the run showed, "
      "in ns: per block that saw it the median of its usable epochs in the state, the median "
      "over those blocks (method)\",\n",
      std::thread::hardware_concurrency());
  write_method(out);
  write_run(out, times, facts, figures);
  write_state(out, figures.state);
  // The record must have been both asked for by the run and not refused, or its numbers are kept
  // out of the file.
  write_record_comparison(out, figures.record, facts.shape.record && !figures.record.refused);
  write_ratios(out, slots, figures);
  write_crossovers(out, figures);
  write_warnings(out, result.warnings);
  // estimates_only is written only when true, so a file without the field is one that holds the
  // epochs.
  std::fprintf(out, "%s\n    }\n  },\n",
               detail == json_detail::estimates_only ? ",\n      \"estimates_only\": true" : "");
}

// Each trial's estimate as its one repetition, over all its epochs' calls.
void write_estimates(std::FILE* out, const std::vector<slot>& slots, const epoch_times& times,
                     const results& figures) {
  const char* separator = "";
  for (std::size_t index = 0; index < slots.size(); ++index) {
    const std::string name = trial_name(slots[index]);
    // The single entry stands for all the trial's epochs, so its iterations cover every round: 3
    // passes over 20 rounds make 60 times calls_per_pass. Widening the first factor makes the
    // whole product at least a long long.
    const long long calls = static_cast<long long>(times.passes[index]) * calls_per_pass *
                            static_cast<long long>(rounds_of(times));
    std::fprintf(out, "%s", separator);
    write_entry(out, name, name, index, 1, calls, figures.trials[index].cost.value);
    std::fprintf(out, ", \"run_type\": \"iteration\", \"repetition_index\": 0}");
    separator = ",\n";
  }
}

// A trial's epochs, each as a repetition with its evidence, after
// separator.
void write_epochs(std::FILE* out, const epoch_times& times, std::size_t index,
                  const std::string& name, const char* separator) {
  // The one build's times are side 0. Its ns and its evidence share the same two indexes, the
  // trial and then the round.
  const std::vector<double>& epochs = times.sides[0].ns[index];
  // The calls of one epoch, without the factor of rounds that write_estimates applies.
  const long long calls = static_cast<long long>(times.passes[index]) * calls_per_pass;
  for (std::size_t round = 0; round < epochs.size(); ++round) {
    // The separator passed in goes before the first epoch only; a trial without epochs writes
    // nothing, not even that.
    std::fprintf(out, "%s", round == 0 ? separator : ",\n");
    write_entry(out, name, name, index, epochs.size(), calls, epochs[round]);
    const epoch_evidence& evidence = times.sides[0].evidence[index][round];
    // The round leads to its block and the block to its placement: if round 7 fell in block 1, the
    // placement is placement_of[1].
    const int block = times.block_of[round];
    // A disturbed epoch is written and marked, not dropped, so the list holds as many repetitions
    // as each entry announces.
    std::fprintf(out,
                 ", \"run_type\": \"iteration\", \"repetition_index\": %zu, \"block\": %d, "
                 "\"placement\": %zu, \"disturbed\": %s, \"switches\": %lld, \"waited_ns\": %lld, "
                 "\"stolen_ns\": %lld}",
                 round, block, times.placement_of[static_cast<std::size_t>(block)],
                 disturbed(evidence) ? "true" : "false", static_cast<long long>(evidence.switches),
                 static_cast<long long>(evidence.waited_ns),
                 static_cast<long long>(evidence.stolen_ns));
  }
}

// A trial's aggregates, each after separator: its estimate with what
// stands behind it, and the min and the median of its usable epochs.
void write_aggregates(std::FILE* out, const results& figures, std::size_t index,
                      const std::string& name, std::size_t epochs, const char* separator) {
  const trial_estimate& trial = figures.trials[index];
  // Both counts are unsigned, so disturbed must not exceed epochs: 40 epochs with 3 disturbed
  // leave 37.
  const auto usable = static_cast<long long>(trial.epochs - trial.disturbed);
  // In an aggregate the format's iterations field counts the repetitions behind it, not calls, so
  // the number of epochs goes there.
  const auto count = static_cast<long long>(epochs);
  std::fprintf(out, "%s", separator);
  write_aggregate(out, name, "estimate", index, epochs, count, trial.cost.value);
  std::fprintf(out, ", \"estimate_interval\": ");
  write_interval(out, trial.cost);
  std::fprintf(out,
               ", \"unsteady\": %s, \"x_call\": %.6f, \"blocks\": %zu, \"usable_epochs\": %lld, "
               "\"disturbed_epochs\": %zu, \"in_state_epochs\": %zu, \"slower\": %.4f, "
               "\"record_change_pct\": ",
               unsteady_words(trial.cost), figures.over_call_alone[index].value, trial.cost.blocks,
               usable, trial.disturbed, trial.in_state, trial.slower);
  // The list of changes may be shorter than the list of trials; a trial beyond its end gets 0.0,
  // which is written as null.
  write_percent_change(out,
                       index < figures.record.change.size() ? figures.record.change[index] : 0.0);
  std::fprintf(out, ", \"x_instruction\": ");
  // Zero or less means that the trial has no such ratio, and null says so where a 0 would read as
  // a cost.
  if (figures.over_instruction[index].value > 0) {
    std::fprintf(out, "%.6f", figures.over_instruction[index].value);
  } else {
    std::fprintf(out, "null");
  }
  std::fprintf(out, "}");
  std::fprintf(out, "%s", separator);
  write_aggregate(out, name, "min", index, epochs, count, trial.cheapest);
  std::fprintf(out, "}%s", separator);
  write_aggregate(out, name, "median", index, epochs, count, trial.median);
  std::fprintf(out, "}");
}

}  // namespace

// slots, times and result must describe the same run, trial for trial, since one index reaches
// into all of them.
void write_benchmark_json(std::FILE* out, const std::vector<slot>& slots, const epoch_times& times,
                          const run_result& result, json_detail detail) {
  const results& figures = result.builds[0];
  std::fprintf(out, "{\n  \"format\": %d,\n", benchmark_json_format);
  write_context(out, slots, times, result, detail);
  std::fprintf(out, "  \"benchmarks\": [\n");
  // The short form closes the document itself and returns, so a change to how the file ends has to
  // be made here and at the end of the function.
  if (detail == json_detail::estimates_only) {
    write_estimates(out, slots, times, figures);
    std::fprintf(out, "\n  ]\n}\n");
    return;
  }
  const char* separator = "";
  for (std::size_t index = 0; index < slots.size(); ++index) {
    const std::string name = trial_name(slots[index]);
    // Taken from the times themselves, so the repetitions that the aggregates announce equal the
    // number of entries write_epochs writes.
    const std::size_t epochs = times.sides[0].ns[index].size();
    write_epochs(out, times, index, name, separator);
    // The aggregates follow the epochs, or open the list where there are none.
    write_aggregates(out, figures, index, name, epochs, epochs > 0 || index > 0 ? ",\n" : "");
    separator = ",\n";
  }
  std::fprintf(out, "\n  ]\n}\n");
}
