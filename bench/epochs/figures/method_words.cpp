/*
 * Fills a fixed text with the constants that the estimates and the record are computed from, so
 * that the words follow when a constant changes.
 */
#include "bench/epochs/figures/method_words.h"

#include <cmath>
#include <cstdio>

#include "bench/epochs/figures/estimate.h"
#include "bench/epochs/figures/record.h"

// The coverage follows from the chance that all n blocks fall on one side of the true median, 2 /
// 2^n for both sides together: with 6 blocks, 1 - 2/64 = 0.96875, printed as 96.9 %.
std::string method_words() {
  // The coverage of the whole range of the fewest blocks an interval takes.
  const double fewest_coverage = 1 - 2 / std::pow(2.0, static_cast<double>(fewest_state_blocks));
  // Text past 2047 characters is cut off at the end, so longer wording may need a larger buffer.
  char text[2048];
  // The arguments must keep the order and types of the placeholders: %zu takes a std::size_t, %g
  // and %.1f a double. Shares are multiplied by 100 because the text gives per cent, so a
  // state_margin of 0.05 reads as 5 %. fewest_state_blocks is passed twice on purpose, once for
  // the blocks behind the lowest coverage and once for the limit under which a figure is unsteady.
  // Moving a sentence means moving its arguments too.
  std::snprintf(text, sizeof text,
                "A shared host runs at a few speeds, in stretches of seconds. Each trial's\n"
                "figure is its cost per call in the fastest state the run showed: its\n"
                "usable epochs within %g %% of a low quantile of them all (the %g %%, with\n"
                "%zu epochs or more at or under it), per block that saw the state (%zu\n"
                "such epochs or more) their median, and the median over those blocks,\n"
                "with an interval from how they differ (distribution-free: %g %%, or\n"
                "%.1f %% with %zu blocks). b/a (the tree's cost over the bit-clearing\n"
                "routine's) and x call (a trial's over the floor's) are per block the\n"
                "ratio of the two figures in the state. A figure is unsteady, with no\n"
                "interval, where fewer than %zu blocks saw the state (\"few blocks\"),\n"
                "where the run had fewer than %zu usable epochs (\"few epochs\"), or\n"
                "where its calls alone cost over %g %% more than this machine's record\n"
                "of them: the run never reached the machine's fastest state (\"slow\n"
                "state\"). It prints the answer (the crossovers) in a line, the fastest\n"
                "state's share and how much dearer the others were; per value b/a; per\n"
                "width the crossover; per trial its cost, against the record of the same\n"
                "build. The figure means what a call costs in the machine's fastest\n"
                "state, nothing else taking the core, not what it costs in a busy\n"
                "program.\n"
                "\n"
                "The record: each run's figures with an interval are kept per machine\n"
                "(processor and host name) and build, the newest %zu runs that gave any,\n"
                "whatever their state, under $XDG_CACHE_HOME/popcount-bench (else\n"
                "~/.cache/popcount-bench), read only where it is this user's alone; a\n"
                "figure's record is their median, so a record faster than the machine\n"
                "now is reads true again within %zu runs. From %zu runs on, each ns per\n"
                "call's interval holds how far the calls alone moved from run to run\n"
                "besides.\n",
                state_margin * 100, state_anchor_share * 100, state_anchor_fewest,
                fewest_state_epochs, state_confidence * 100, fewest_coverage * 100,
                fewest_state_blocks, fewest_state_blocks, fewest_usable_epochs,
                below_record_margin * 100, record_most_runs, runs_to_heal, spread_fewest_runs);
  return text;
}
