/*
 * Turns per-round epoch times into figures with intervals, or into a reason why a figure is
 * unsteady. Rounds are filtered for disturbance and grouped by block, each block with enough
 * epochs yields one figure, and over_blocks takes the median of those with an interval from
 * binomial ranks. Trial estimates come first, because the ratios inherit their unsteadiness, and
 * the crossover is then read from the ratios. Pairs of two builds take a path of their own that
 * ignores the trials' verdicts. Nothing is shared between calls, but series that are compared must
 * match round by round.
 */
#include "bench/epochs/estimate.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

double binomial_cdf(std::size_t k, std::size_t n, double p) {
  // The order of the guards matters: with k = n the answer is 1 even where p is 1. Past both
  // guards p lies strictly between 0 and 1, so both logarithms below are finite.
  if (k >= n || p <= 0) {
    return 1.0;
  }
  if (p >= 1) {
    return 0.0;
  }
  const double dn = static_cast<double>(n);
  double sum = 0;
  for (std::size_t i = 0; i <= k; ++i) {
    const double di = static_cast<double>(i);
    // Each term is the binomial probability of exactly i events, built from logarithms because the
    // factorials themselves overflow a double once n exceeds 170. For k = 3, n = 16, p = 0.5 the
    // terms add up to 697/65536, about 0.011.
    sum += std::exp(std::lgamma(dn + 1) - std::lgamma(di + 1) - std::lgamma(dn - di + 1) +
                    di * std::log(p) + (dn - di) * std::log1p(-p));
  }
  return std::min(sum, 1.0);
}

quantile_estimate quantile_of(std::vector<double> figures, double q) {
  std::sort(figures.begin(), figures.end());
  const std::size_t n = figures.size();
  const auto rank = std::clamp<std::size_t>(
      static_cast<std::size_t>(std::ceil(q * static_cast<double>(n))), 1, n);
  // [X(l), X(u)] holds the quantile when l <= B < u, for B the figures
  // under it: l the largest with P(B < l) within the lower tail, u the
  // smallest with P(B < u) past the upper one, where n has such ranks.
  const double tail = (1 - confidence) / 2;
  // For 16 figures and q = 0.5 the rank is 8. P(B <= 3) is 0.011 and P(B <= 4) is 0.038, so low
  // stops at 4 and, by symmetry, high at 13, which gives a coverage of 0.979.
  std::size_t low = 1;
  while (low < rank && binomial_cdf(low, n, q) <= tail) {
    ++low;
  }
  std::size_t high = rank;
  while (high < n && binomial_cdf(high - 1, n, q) < 1 - tail) {
    ++high;
  }
  // Few figures can leave the coverage short of the confidence: with 5 and q = 0.5 the interval is
  // the whole range, yet covers only 0.9375.
  const double coverage = binomial_cdf(high - 1, n, q) - binomial_cdf(low - 1, n, q);
  return {figures[rank - 1], {figures[low - 1], figures[high - 1], coverage}};
}

// Of 15 epochs the second smallest sets the cheap end; if it is 2.00 ns, the epochs up to 2.10 ns
// count and their median is the figure. The cheap epoch passes its own test, so typical is not
// empty for positive times.
double block_figure_of(const std::vector<double>& epochs) {
  const double cheap = quantile_of(epochs, cheap_quantile).value;
  std::vector<double> typical;
  for (const double epoch : epochs) {
    if (epoch <= cheap * (1 + cheap_margin)) {
      typical.push_back(epoch);
    }
  }
  return quantile_of(typical, 0.5).value;
}

run_figure over_blocks(const std::vector<double>& block_figures, std::size_t usable) {
  // Without block figures the value and range stay 0; the callers then put a pooled value in
  // place, and the cause set below remains.
  run_figure found{0, {0, 0, 0}, unsteady_cause::none, block_figures.size(), usable};
  if (!block_figures.empty()) {
    const quantile_estimate median = quantile_of(block_figures, 0.5);
    found.value = median.value;
    found.range = median.range;
  }
  if (usable < fewest_usable_epochs) {
    found.unsteady = unsteady_cause::few_epochs;
  } else if (block_figures.size() < fewest_blocks) {
    // Only the first cause that applies is kept, from the scarcest evidence on. For a figure of
    // 2.0 ns the last test fails an interval wider than 0.2 ns in total.
    found.unsteady = unsteady_cause::few_blocks;
  } else if (found.range.high - found.range.low > 2 * widest_interval * found.value) {
    found.unsteady = unsteady_cause::blocks_differ;
  }
  return found;
}

namespace {

// Each block's usable epochs, of the rounds that use says to.
template <class Use>
std::map<int, std::vector<double>> by_block(const epoch_series& epochs, Use use) {
  // A block without a round that passes use gets no entry, so the callers never see an empty list.
  std::map<int, std::vector<double>> blocks;
  for (std::size_t round = 0; round < epochs.ns.size(); ++round) {
    if (use(round)) {
      blocks[epochs.block_of[round]].push_back(epochs.ns[round]);
    }
  }
  return blocks;
}

}  // namespace

trial_estimate estimate_trial(const epoch_series& epochs) {
  const auto usable = [&](std::size_t round) { return !epochs.disturbed[round]; };
  std::vector<double> figures;
  std::vector<double> all_usable;
  for (const auto& [block, ns] : by_block(epochs, usable)) {
    all_usable.insert(all_usable.end(), ns.begin(), ns.end());
    if (ns.size() >= fewest_block_epochs) {
      figures.push_back(block_figure_of(ns));
    }
  }
  // The counts are taken here, before all_usable may be refilled with disturbed epochs, which
  // would make the disturbed count 0.
  trial_estimate found{over_blocks(figures, all_usable.size()), 0, 0,
                       epochs.ns.size() - all_usable.size(), epochs.ns.size()};
  if (all_usable.empty()) {
    // Every epoch disturbed: a figure still, of them all, and unsteady.
    all_usable = epochs.ns;
  }
  // No block reached fewest_block_epochs, so the epochs of all blocks are pooled. The cause from
  // over_blocks stays, and the figure is still reported as unsteady.
  if (figures.empty() && !all_usable.empty()) {
    found.cost.value = block_figure_of(all_usable);
  }
  if (!all_usable.empty()) {
    found.cheapest = *std::min_element(all_usable.begin(), all_usable.end());
    found.median = quantile_of(all_usable, 0.5).value;
    const double faster = quantile_of(all_usable, faster_share).value;
    // With a cost of 2.0 ns, a median above 2.4 ns or a 2 % quantile below 1.8 ns shows a second
    // speed. An earlier cause is not overwritten.
    if (found.cost.unsteady == unsteady_cause::none &&
        (found.median > found.cost.value * atypical ||
         faster < found.cost.value * (1 - faster_margin))) {
      found.cost.unsteady = unsteady_cause::speeds_differ;
    }
  }
  return found;
}

run_figure ratio_over_blocks(const epoch_series& over, const trial_estimate& over_trial,
                             const epoch_series& under, const trial_estimate& under_trial) {
  // One filter serves both series, so, given the same block_of, both maps have the same blocks
  // with equally many epochs. The at() calls and the single size check below rely on that.
  const auto usable = [&](std::size_t round) {
    return !over.disturbed[round] && !under.disturbed[round];
  };
  const std::map<int, std::vector<double>> overs = by_block(over, usable);
  const std::map<int, std::vector<double>> unders = by_block(under, usable);
  std::vector<double> figures;
  std::vector<double> all_over;
  std::vector<double> all_under;
  for (const auto& [block, ns] : overs) {
    all_over.insert(all_over.end(), ns.begin(), ns.end());
    all_under.insert(all_under.end(), unders.at(block).begin(), unders.at(block).end());
    if (ns.size() >= fewest_block_epochs) {
      figures.push_back(block_figure_of(ns) / block_figure_of(unders.at(block)));
    }
  }
  run_figure found = over_blocks(figures, all_over.size());
  if (all_over.empty()) {
    all_over = over.ns;
    all_under = under.ns;
  }
  if (figures.empty() && !all_over.empty()) {
    found.value = block_figure_of(all_over) / block_figure_of(all_under);
  }
  if (found.unsteady == unsteady_cause::none &&
      (over_trial.cost.unsteady != unsteady_cause::none ||
       under_trial.cost.unsteady != unsteady_cause::none)) {
    found.unsteady = unsteady_cause::trial_unsteady;
  }
  return found;
}

namespace {

// The median of ratios, the two middle ones' geometric mean where their
// count is even: the lower middle alone would read every ratio low, and
// A over B would not be the inverse of B over A.
double middle_ratio(std::vector<double> ratios) {
  std::sort(ratios.begin(), ratios.end());
  const std::size_t n = ratios.size();
  return n % 2 != 0 ? ratios[n / 2] : std::sqrt(ratios[n / 2 - 1] * ratios[n / 2]);
}

}  // namespace

pairs_estimate pairs_over_blocks(const epoch_series& over, const epoch_series& under) {
  // Each block's usable pairs, as (the pair's cost, its ratio).
  std::map<int, std::vector<std::pair<double, double>>> pairs;
  std::size_t usable = 0;
  for (std::size_t round = 0; round < over.ns.size(); ++round) {
    if (!over.disturbed[round] && !under.disturbed[round]) {
      // The product is the same whichever build is over, so swapping the two sides splits the
      // pairs into the same halves and only inverts the ratios.
      pairs[over.block_of[round]].emplace_back(over.ns[round] * under.ns[round],
                                               over.ns[round] / under.ns[round]);
      ++usable;
    }
  }
  std::vector<double> figures;
  std::vector<double> dearer_over_cheaper;
  std::vector<double> all;
  for (auto& [block, each] : pairs) {
    std::vector<double> ratios;
    for (const auto& pair : each) {
      ratios.push_back(pair.second);
    }
    all.insert(all.end(), ratios.begin(), ratios.end());
    if (each.size() < fewest_block_epochs) {
      continue;
    }
    figures.push_back(middle_ratio(ratios));
    std::sort(each.begin(), each.end());
    std::vector<double> cheaper;
    std::vector<double> dearer;
    // With an odd count the middle pair joins neither half: of 7 pairs, the 3 cheapest meet the 3
    // dearest.
    for (std::size_t k = 0; k < each.size() / 2; ++k) {
      cheaper.push_back(each[k].second);
      dearer.push_back(each[each.size() - 1 - k].second);
    }
    dearer_over_cheaper.push_back(middle_ratio(dearer) / middle_ratio(cheaper));
  }
  pairs_estimate found{over_blocks(figures, usable), 1.0};
  if (!figures.empty()) {
    // Replaces the lower middle that over_blocks took, for the reason given at middle_ratio; the
    // interval and the cause stay as they were.
    found.ratio.value = middle_ratio(figures);
  } else {
    if (all.empty()) {
      // Every pair disturbed: a figure still, of them all, and unsteady.
      for (std::size_t round = 0; round < over.ns.size(); ++round) {
        all.push_back(over.ns[round] / under.ns[round]);
      }
    }
    found.ratio.value = all.empty() ? 0 : middle_ratio(all);
  }
  if (!dearer_over_cheaper.empty()) {
    const quantile_estimate change = quantile_of(dearer_over_cheaper, 0.5);
    found.dearer_over_cheaper = middle_ratio(dearer_over_cheaper);
    // Both conditions must hold: a change of 1.03 within [1.01, 1.05] makes the ratio unsteady,
    // while 1.015 within [1.01, 1.02] is clear of 1 but too small to count.
    if (found.ratio.unsteady == unsteady_cause::none &&
        (change.range.low > 1 || change.range.high < 1) &&
        std::fabs(change.value - 1) > speed_margin) {
      found.ratio.unsteady = unsteady_cause::ratio_moves;
    }
  }
  return found;
}

ratio_estimate estimate_ratio(const epoch_series& clearing, const trial_estimate& clearing_trial,
                              const epoch_series& tree, const trial_estimate& tree_trial) {
  std::size_t tree_cheaper = 0;
  for (std::size_t round = 0; round < clearing.ns.size(); ++round) {
    // Counts disturbed rounds too, and a tie does not count for the tree.
    if (tree.ns[round] < clearing.ns[round]) {
      ++tree_cheaper;
    }
  }
  return {ratio_over_blocks(tree, tree_trial, clearing, clearing_trial), tree_cheaper,
          clearing.ns.size()};
}

bool estimates_agree(const trial_estimate& clearing, const trial_estimate& tree,
                     const ratio_estimate& ratio) {
  if (clearing.cost.unsteady != unsteady_cause::none ||
      tree.cost.unsteady != unsteady_cause::none || ratio.ratio.unsteady != unsteady_cause::none) {
    return false;
  }
  // The two sides can differ because each cost uses all of its trial's usable epochs, whereas the
  // ratio drops a round when either trial was disturbed.
  const double of_estimates = tree.cost.value / clearing.cost.value;
  return ratio.ratio.range.low <= of_estimates && of_estimates <= ratio.ratio.range.high;
}

crossover_estimate crossover_of(const std::vector<int>& set_bits,
                                const std::vector<ratio_estimate>& ratios) {
  const std::size_t n = set_bits.size();
  const auto tree_cheaper_from = [&](int bits) {
    for (std::size_t k = 0; k < n; ++k) {
      if (set_bits[k] >= bits && ratios[k].ratio.value >= 1) {
        return false;
      }
    }
    return true;
  };
  crossover_estimate found{-1, true, -1};
  // The first value in table order that passes is taken, so it has the fewest set bits when the
  // table ascends. With 1, 8, 16 and 32 bits at ratios 1.4, 1.1, 0.9 and 0.7 it is 16, and below
  // becomes 8.
  for (std::size_t k = 0; k < n && found.set_bits < 0; ++k) {
    if (tree_cheaper_from(set_bits[k])) {
      found.set_bits = set_bits[k];
    }
  }
  // What decides it: the values from the crossover on, where the tree must
  // be cheaper, and those with the most set bits below it, where it is not.
  int below = -1;
  for (std::size_t k = 0; k < n; ++k) {
    if (found.set_bits < 0 || set_bits[k] < found.set_bits) {
      below = std::max(below, set_bits[k]);
    }
  }
  for (std::size_t k = 0; k < n && found.sure; ++k) {
    const run_figure& ratio = ratios[k].ratio;
    // Without a crossover no value counts as above, and below is the largest number of set bits,
    // whose interval must then lie over 1. In the example with a crossover at 16, the value with 1
    // bit decides nothing, however unsteady it is.
    const bool above = found.set_bits >= 0 && set_bits[k] >= found.set_bits;
    const bool deciding = above || set_bits[k] == below;
    const bool unsteady = ratio.unsteady != unsteady_cause::none;
    if (deciding && (unsteady || (above && ratio.range.high >= 1) ||
                     (set_bits[k] == below && ratio.range.low <= 1))) {
      found.sure = false;
      found.doubtful_bits = set_bits[k];
    }
  }
  return found;
}
