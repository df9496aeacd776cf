#pragma once

#include <optional>
#include <string>

#include "bench/epochs/figures/estimate.h"
#include "verdicts.h"

// What a ratio B/A with its interval says, in the words compare-runs uses
// (verdicts.h): a difference is significant where the interval, which
// holds the true ratio at least 1 - verdict_alpha of the time, leaves 1
// out; then faster or slower where B/A is more than verdict_threshold away
// from 1, within where it is not; no difference where the interval holds
// 1; too few runs where the interval holds less than 1 - verdict_alpha,
// so that nothing could be significant. An unsteady ratio, which has no
// interval, has no verdict.
std::optional<verdict> verdict_of(const run_figure& ratio);

// A verdict as the tools' text shows it: within as "within 1 %", every
// other as its word.
std::string verdict_text(verdict said);
