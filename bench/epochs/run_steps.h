#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/epochs/command_line/options.h"
#include "bench/epochs/outputs/output_file.h"
#include "bench/epochs/timing/measure.h"

// The steps a run of popcount_epochs takes, of one build (run.cpp) or of
// two (versus_run.cpp): the plan checked, the outputs opened before any
// timing, the rounds' failure or stop told, the outputs written at the end.
// Each step that fails says why on standard error and leaves no output
// half made.

// Now in local time with its offset from UTC, as the tools' context.json
// writes its date: 2026-12-19T08:42:00+01:00.
std::string local_date();

// The load average over the last minute, or -1 where the system does not
// say.
double load_average();

// A line on standard error, "popcount_epochs: message".
void say(const std::string& message);

// Whether the time asked holds every block's two rounds (one that warms it
// up, one at least to keep), each round's epochs lasting epoch_ms; says
// why not where it does not.
bool plan_fits(const options& chosen, std::size_t epochs_a_round);

// An output a run offers: the file that option names, where it is given;
// with no option, the figures, printed on standard output unless a file
// goes there instead.
struct output_writer {
  std::string_view option;
  std::function<void(std::FILE*)> write;
};

// An output asked for, and what fills it once the figures are known.
struct output {
  std::string_view option;  // empty: the figures, on standard output
  std::string path;
  std::function<void(std::FILE*)> write;
  output_file file = {};
};

// The outputs the options ask for of those offered, in their order.
std::vector<output> outputs_asked(const options& chosen, const std::vector<output_writer>& offered);

// Opens the outputs, as a shell opens a redirection: a file that cannot be
// written is refused now, and a FIFO waits here for its reader. 0, or the
// status of a refusal (1, or 2 for two options that name one file).
int open_outputs(std::vector<output>& outputs);

// Discards every output and says why.
void abandon(std::vector<output>& outputs, const std::string& message);

// After the rounds: 0, or 1 where a worker failed or a stop was asked, said,
// with every output discarded.
int check_timed(std::vector<output>& outputs, const epoch_times& times);

// Writes every output, all or none: each new file whole, then standard
// output and whatever else goes straight through, and only once all are
// written do the new files take their names. 0, or 1 where one could not
// be written or a stop was asked, said, with every new file discarded and
// every file left as it was.
int finish_outputs(std::vector<output>& outputs);
