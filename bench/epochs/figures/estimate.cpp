#include "bench/epochs/figures/estimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

#include "verdicts.h"

namespace {

// P(B <= i) for B binomial with n and p, for every i from 0 to n, each term
// from its logarithm so that no power of p underflows on its own.
std::vector<double> binomial_cdfs(std::size_t n, double p) {
  std::vector<double> cdf(n + 1, 1.0);
  if (p <= 0 || p >= 1) {
    std::fill(cdf.begin(), cdf.end() - 1, p <= 0 ? 1.0 : 0.0);
    return cdf;
  }
  const double dn = static_cast<double>(n);
  const double head = std::lgamma(dn + 1);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double di = static_cast<double>(i);
    sum += std::exp(head - std::lgamma(di + 1) - std::lgamma(dn - di + 1) + di * std::log(p) +
                    (dn - di) * std::log1p(-p));
    cdf[i] = std::min(sum, 1.0);
  }
  return cdf;
}

}  // namespace

quantile_estimate quantile_of(std::vector<double> figures, double q, double within) {
  std::sort(figures.begin(), figures.end());
  const std::size_t n = figures.size();
  const auto rank = std::clamp<std::size_t>(
      static_cast<std::size_t>(std::ceil(q * static_cast<double>(n))), 1, n);
  // [X(l), X(u)] holds the quantile when l <= B < u, for B the figures
  // under it: l the largest with P(B < l) within the lower tail, u the
  // smallest with P(B < u) past the upper one, where n has such ranks.
  const std::vector<double> cdf = binomial_cdfs(n, q);
  const double tail = (1 - within) / 2;
  std::size_t low = 1;
  while (low < rank && cdf[low] <= tail) {
    ++low;
  }
  std::size_t high = rank;
  while (high < n && cdf[high - 1] < 1 - tail) {
    ++high;
  }
  const double coverage = cdf[high - 1] - cdf[low - 1];
  return {figures[rank - 1], {figures[low - 1], figures[high - 1], coverage}};
}

double kth_smallest(std::vector<double> figures, std::size_t k) {
  const auto at = figures.begin() + static_cast<std::ptrdiff_t>(k - 1);
  std::nth_element(figures.begin(), at, figures.end());
  return *at;
}

namespace {

double median_of(const std::vector<double>& figures) { return quantile_of(figures, 0.5).value; }

// The dearest a usable epoch of a trial may be and be in the fastest state.
double state_limit(const std::vector<double>& used) {
  const std::size_t rank = std::max(
      state_anchor_fewest,
      static_cast<std::size_t>(std::ceil(state_anchor_share * static_cast<double>(used.size()))));
  return kth_smallest(used, std::min(rank, used.size())) * (1 + state_margin);
}

// A side's usable epochs, every one where none is.
std::vector<double> usable_of(const epoch_series& epochs) {
  std::vector<double> usable;
  for (std::size_t round = 0; round < epochs.ns.size(); ++round) {
    if (!epochs.disturbed[round]) {
      usable.push_back(epochs.ns[round]);
    }
  }
  return usable.empty() ? epochs.ns : usable;
}

// The figure over the blocks that saw the state: their median with its
// interval, unsteady with fewer than fewest_state_blocks of them.
run_figure over_state_blocks(const std::vector<double>& figures, std::size_t usable) {
  run_figure found{0, {0, 0, 0}, unsteady_cause::none, figures.size(), usable};
  if (!figures.empty()) {
    const quantile_estimate median = quantile_of(figures, 0.5, state_confidence);
    found.value = median.value;
    found.range = median.range;
  }
  if (usable < fewest_usable_epochs) {
    found.unsteady = unsteady_cause::few_epochs;
  } else if (figures.size() < fewest_state_blocks) {
    found.unsteady = unsteady_cause::few_state_blocks;
  }
  return found;
}

}  // namespace

trial_estimate estimate_trial(const epoch_series& epochs) {
  std::vector<double> usable;
  for (std::size_t round = 0; round < epochs.ns.size(); ++round) {
    if (!epochs.disturbed[round]) {
      usable.push_back(epochs.ns[round]);
    }
  }
  trial_estimate found{{0, {0, 0, 0}, unsteady_cause::few_epochs, 0, 0},
                       {},
                       0,
                       1,
                       0,
                       0,
                       epochs.ns.size() - usable.size(),
                       epochs.ns.size()};
  // Every epoch disturbed: a figure still, of them all, and unsteady.
  const std::vector<double>& used = usable.empty() ? epochs.ns : usable;
  if (used.empty()) {
    return found;
  }
  const double limit = state_limit(used);
  std::map<int, std::vector<double>> in_state;
  std::vector<double> all_in_state;
  std::vector<double> outside;
  for (std::size_t round = 0; round < epochs.ns.size(); ++round) {
    const double ns = epochs.ns[round];
    if (!usable.empty() && epochs.disturbed[round]) {
      continue;
    }
    if (ns <= limit) {
      in_state[epochs.block_of[round]].push_back(ns);
      all_in_state.push_back(ns);
    } else {
      outside.push_back(ns);
    }
  }
  std::vector<double> figures;
  for (const auto& [block, ns] : in_state) {
    if (ns.size() >= fewest_state_epochs) {
      found.block_figures.emplace_back(block, median_of(ns));
      figures.push_back(found.block_figures.back().second);
    }
  }
  found.cost = over_state_blocks(figures, usable.size());
  if (figures.empty()) {
    found.cost.value = median_of(all_in_state);
  }
  found.in_state = usable.empty() ? 0 : all_in_state.size();
  found.slower = outside.empty() ? 1.0 : median_of(outside) / found.cost.value;
  found.cheapest = *std::min_element(used.begin(), used.end());
  found.median = median_of(used);
  return found;
}

run_figure ratio_of_states(const trial_estimate& over, const trial_estimate& under) {
  std::vector<double> ratios;
  auto below = under.block_figures.begin();
  for (const auto& [block, figure] : over.block_figures) {
    while (below != under.block_figures.end() && below->first < block) {
      ++below;
    }
    if (below != under.block_figures.end() && below->first == block) {
      ratios.push_back(figure / below->second);
    }
  }
  run_figure found = over_state_blocks(
      ratios, std::min(over.epochs - over.disturbed, under.epochs - under.disturbed));
  if (ratios.empty()) {
    found.value = over.cost.value / under.cost.value;
  }
  return found;
}

double seconds_for_state(double seconds, std::size_t blocks, std::size_t seen) {
  if (seen == 0 || blocks == 0) {
    return -1;
  }
  if (2 * seen >= blocks) {
    return seconds;
  }
  // 1 - exp(-rate L) = seen / blocks for blocks of seconds / blocks; half
  // the blocks need rate L = ln 2.
  const double share = static_cast<double>(seen) / static_cast<double>(blocks);
  return seconds * std::log(2.0) / -std::log1p(-share);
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

// Per block of fewest_block_pairs usable pairs or more, given as (the
// pair's cost, its ratio), the dearer half's median ratio over the cheaper
// half's; their median over the blocks, 1 where no block says.
double dearer_over_cheaper_of(const std::map<int, std::vector<std::pair<double, double>>>& pairs) {
  std::vector<double> found;
  for (const auto& [block, block_pairs] : pairs) {
    if (block_pairs.size() < fewest_block_pairs) {
      continue;
    }
    std::vector<std::pair<double, double>> each = block_pairs;
    std::sort(each.begin(), each.end());
    std::vector<double> cheaper;
    std::vector<double> dearer;
    for (std::size_t k = 0; k < each.size() / 2; ++k) {
      cheaper.push_back(each[k].second);
      dearer.push_back(each[each.size() - 1 - k].second);
    }
    found.push_back(middle_ratio(dearer) / middle_ratio(cheaper));
  }
  return found.empty() ? 1.0 : middle_ratio(found);
}

}  // namespace

run_figure over_blocks(const std::vector<double>& block_figures, std::size_t usable) {
  run_figure found{0, {0, 0, 0}, unsteady_cause::none, block_figures.size(), usable};
  if (!block_figures.empty()) {
    found.value = middle_ratio(block_figures);
    found.range = quantile_of(block_figures, 0.5, pairs_confidence).range;
  }
  if (usable < fewest_pairs) {
    found.unsteady = unsteady_cause::few_epochs;
  } else if (block_figures.size() < fewest_blocks) {
    found.unsteady = unsteady_cause::few_blocks;
  } else if (found.range.high > found.value * (1 + widest_interval) ||
             found.range.low < found.value / (1 + widest_interval)) {
    found.unsteady = unsteady_cause::blocks_differ;
  }
  return found;
}

pairs_estimate pairs_over_blocks(const epoch_series& over, const epoch_series& under,
                                 const std::vector<bool>& over_first) {
  const double over_limit = state_limit(usable_of(over));
  const double under_limit = state_limit(usable_of(under));
  // Each block's usable pairs, as (the pair's cost, its ratio), and the
  // ratios of those in the fastest state, by which side went first. A pair
  // is in the state by its cost, its two epochs over their sides' limits
  // multiplied, never by either epoch alone: a side's limit is a low
  // quantile of its own epochs, apart from the other side's by chance, and
  // cutting each side at its own would lean every B/A of the run that way.
  std::map<int, std::vector<std::pair<double, double>>> pairs;
  std::map<int, std::array<std::vector<double>, 2>> in_state;
  for (std::size_t round = 0; round < over.ns.size(); ++round) {
    if (!over.disturbed[round] && !under.disturbed[round]) {
      const double ratio = over.ns[round] / under.ns[round];
      pairs[over.block_of[round]].emplace_back(over.ns[round] * under.ns[round], ratio);
      if (over.ns[round] * under.ns[round] <= over_limit * under_limit) {
        in_state[over.block_of[round]][over_first[round] ? 1 : 0].push_back(ratio);
      }
    }
  }
  // The epoch that goes second follows a hand-over and pays for it; each
  // order's median pays it on one side, so their geometric mean pays it on
  // neither. A block with one order only gives its pairs' median: the
  // schedule makes which order that is a matter of chance.
  std::vector<double> figures;
  std::size_t in_state_pairs = 0;
  for (auto& [block, orders] : in_state) {
    in_state_pairs += orders[0].size() + orders[1].size();
    if (!orders[0].empty() && !orders[1].empty()) {
      figures.push_back(std::sqrt(middle_ratio(orders[0]) * middle_ratio(orders[1])));
    } else {
      figures.push_back(middle_ratio(orders[0].empty() ? orders[1] : orders[0]));
    }
  }
  pairs_estimate found{over_blocks(figures, in_state_pairs), 0, 1.0};
  if (found.ratio.usable == 0) {
    // No pair in the state, or every pair disturbed: a figure still, of
    // them all, and unsteady.
    std::vector<double> all;
    all.reserve(over.ns.size());
    for (std::size_t round = 0; round < over.ns.size(); ++round) {
      all.push_back(over.ns[round] / under.ns[round]);
    }
    found.ratio.value = all.empty() ? 0 : middle_ratio(all);
  }
  for (const auto& [block, each] : pairs) {
    found.usable_pairs += each.size();
  }
  found.dearer_over_cheaper = dearer_over_cheaper_of(pairs);
  return found;
}

ratio_estimate estimate_ratio(const epoch_series& clearing, const trial_estimate& clearing_trial,
                              const epoch_series& tree, const trial_estimate& tree_trial) {
  std::size_t tree_cheaper = 0;
  for (std::size_t round = 0; round < clearing.ns.size(); ++round) {
    if (tree.ns[round] < clearing.ns[round]) {
      ++tree_cheaper;
    }
  }
  return {ratio_of_states(tree_trial, clearing_trial), tree_cheaper, clearing.ns.size()};
}

bool estimates_agree(const trial_estimate& clearing, const trial_estimate& tree,
                     const ratio_estimate& ratio) {
  if (clearing.cost.unsteady != unsteady_cause::none ||
      tree.cost.unsteady != unsteady_cause::none || ratio.ratio.unsteady != unsteady_cause::none) {
    return false;
  }
  const double of_estimates = tree.cost.value / clearing.cost.value;
  return ratio.ratio.range.low <= of_estimates && of_estimates <= ratio.ratio.range.high;
}

bool is_tie(const run_figure& ratio) {
  return (ratio.range.low <= 1 && 1 <= ratio.range.high) ||
         std::abs(ratio.value - 1) <= verdict_threshold;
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
    const bool above = found.set_bits >= 0 && set_bits[k] >= found.set_bits;
    if (!above && set_bits[k] != below) {
      continue;
    }
    const bool unsteady = ratio.unsteady != unsteady_cause::none;
    const bool tie = !unsteady && is_tie(ratio);
    if (!above && tie && found.tie_bits < 0) {
      found.tie_bits = set_bits[k];
    }
    if (unsteady || (above && (tie || ratio.range.high >= 1)) ||
        (!above && !tie && ratio.range.low <= 1)) {
      found.sure = false;
      found.doubtful_bits = set_bits[k];
    }
  }
  return found;
}
