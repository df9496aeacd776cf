/*
 * Puts a ratio and its interval into a verdict by tests whose order matters, and the verdict into
 * words.
 */
#include "bench/epochs/figures/verdict.h"

#include <cmath>
#include <cstdio>

std::optional<verdict> verdict_of(const run_figure& ratio) {
  if (ratio.unsteady != unsteady_cause::none) {
    return std::nullopt;
  }
  // Tested before the range is read, since a range of too little coverage may leave 1 out by
  // chance.
  if (ratio.range.coverage < 1 - verdict_alpha) {
    return verdict::too_few_runs;
  }
  if (ratio.range.low <= 1 && 1 <= ratio.range.high) {
    return verdict::no_difference;
  }
  if (std::fabs(ratio.value - 1) > verdict_threshold) {
    return ratio.value > 1 ? verdict::slower : verdict::faster;
  }
  return verdict::within;
}

std::string verdict_text(verdict said) {
  if (said == verdict::within) {
    char words[32];
    std::snprintf(words, sizeof words, "within %g %%", verdict_threshold * 100);
    return words;
  }
  return verdict_words[static_cast<std::size_t>(said)];
}
