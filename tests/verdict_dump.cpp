// The verdict popcount_epochs --versus gives each ratio and interval named
// on the command line (RATIO LOW HIGH COVERAGE, again and again), one word
// a line as the JSON writes it, for check_verdicts.py to hold against the
// verdicts compare-runs gives.
#include <cstdio>
#include <cstdlib>

#include "bench/epochs/figures/verdict.h"

int main(int argc, char** argv) {
  for (int k = 1; k + 3 < argc; k += 4) {
    const auto number = [&](int offset) { return std::strtod(argv[k + offset], nullptr); };
    const run_figure ratio{
        number(0), {number(1), number(2), number(3)}, unsteady_cause::none, 16, 200};
    const std::optional<verdict> said = verdict_of(ratio);
    std::printf("%s\n", said ? verdict_words[static_cast<std::size_t>(*said)] : "none");
  }
  return 0;
}
