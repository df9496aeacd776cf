#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/epochs/figures/run_result.h"
#include "bench/epochs/timing/measure.h"
#include "bench/epochs/timing/slots.h"

// The figures of a finished run as a person reads them. Of one build: the
// answer in a line, how the run went and the fastest state, the ratios,
// the crossovers, then each trial's cost per call and the call alone's. Of
// two: how the run was made, per trial B/A with its interval and verdict,
// then the geometric means, the floor's B/A and the verdicts counted.
// Laid out to fit width (text_layout.h): a table too wide comes in parts.
void print_run(std::FILE* out, const std::vector<slot>& slots, const epoch_times& times,
               const run_result& result, std::size_t width);

// The words of the tables: one or many of a count; a figure's interval with
// digits places, or "unsteady" where it has none (with, where named, its
// cause in a word); the least coverage of a table's intervals (over 1:
// there is none).
const char* plural(std::size_t count, const char* one, const char* many);
std::string range_text(const run_figure& figure, int digits, bool named = false);
std::string coverage_words(double least);

// The method in words, made from its constants, for --help: how a trial's
// figure, its interval and the ratios are found, what makes a figure
// unsteady, what the run prints, and the record.
std::string method_words();
