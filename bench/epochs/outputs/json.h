#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/epochs/figures/results.h"
#include "bench/epochs/figures/run_result.h"
#include "bench/epochs/timing/measure.h"
#include "bench/epochs/timing/slots.h"

// The pieces of the program's JSON files: a string, quoted and escaped; an
// interval as the tools read it, {"low", "high", "coverage_pct"}, or null
// where the figure is unsteady; and why a figure is unsteady, as a JSON
// string, or null.
void write_string(std::FILE* out, const std::string& text);
void write_interval(std::FILE* out, const run_figure& figure);
const char* unsteady_words(const run_figure& figure);

// How long a run lasted, in either file, the fields' indent before each:
// the precision asked in percent and the most seconds, both null for a
// fixed length, and what ended its measurement ("answered", "budget",
// "length").
void write_length(std::FILE* out, const run_shape& shape, run_end ended_by, const char* indent);

// The form of the --json file of a run of one build (docs/formats.md).
constexpr int benchmark_json_format = 5;

// The tools read a --json file whole, up to json_most_bytes (their
// run_files.JSON_BYTES): a run that writes every epoch may have as many
// rounds as that holds, each epoch's entry at most json_most_epoch_bytes
// (503 with every number at its largest), the rest of the file within
// json_rest_bytes.
constexpr std::size_t json_most_bytes = std::size_t{256} << 20;
constexpr std::size_t json_most_epoch_bytes = 512;
constexpr std::size_t json_rest_bytes = std::size_t{1} << 20;
constexpr std::size_t json_most_rounds(std::size_t epochs_a_round) {
  return (json_most_bytes - json_rest_bytes) / (epochs_a_round * json_most_epoch_bytes);
}

// What the file holds of each trial: every epoch and the aggregates, or
// its estimate alone, as its one repetition (--estimates-only), which
// compare.py shows as one line per trial.
enum class json_detail { every_epoch, estimates_only };

// A measurement in Google Benchmark's JSON format, so that its compare.py
// and other readers of that format take it: one benchmark per slot, named
// routine/value as the report's tools name a trial; each epoch a
// repetition of it (run_type "iteration", repetition_index its round,
// iterations its calls, real_time its ns per call), then the aggregates
// estimate (with its interval, or none where unsteady), min and median of
// the usable epochs. The format asks for a CPU time,
// which the program does not measure: cpu_time repeats real_time, and the
// context says so. The ratios and crossovers, which the format has no place
// for, are in the context's popcount_epochs object.
void write_benchmark_json(std::FILE* out, const std::vector<slot>& slots, const epoch_times& times,
                          const run_result& result, json_detail detail);
