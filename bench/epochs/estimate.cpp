#include "bench/epochs/estimate.h"

#include <algorithm>
#include <cmath>
#include <numeric>

double binomial_cdf(std::size_t k, std::size_t n, double p) {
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
  std::size_t low = 1;
  while (low < rank && binomial_cdf(low, n, q) <= tail) {
    ++low;
  }
  std::size_t high = rank;
  while (high < n && binomial_cdf(high - 1, n, q) < 1 - tail) {
    ++high;
  }
  const double coverage = binomial_cdf(high - 1, n, q) - binomial_cdf(low - 1, n, q);
  return {figures[rank - 1], {figures[low - 1], figures[high - 1], coverage}};
}

trial_estimate estimate_trial(const std::vector<double>& epochs) {
  const double cheapest = *std::min_element(epochs.begin(), epochs.end());
  std::vector<double> clean;
  for (const double epoch : epochs) {
    if (epoch <= cheapest * (1 + clean_margin)) {
      clean.push_back(epoch);
    }
  }
  return {quantile_of(clean, 0.5), cheapest, quantile_of(epochs, 0.5).value, clean.size(),
          epochs.size()};
}

ratio_estimate estimate_ratio(const std::vector<double>& clearing,
                              const std::vector<double>& tree) {
  const std::size_t rounds = std::min(clearing.size(), tree.size());
  const double clearing_cheapest = *std::min_element(clearing.begin(), clearing.end());
  const double tree_cheapest = *std::min_element(tree.begin(), tree.end());
  std::vector<std::size_t> order(rounds);
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto load = [&](std::size_t round) {
    return clearing[round] / clearing_cheapest + tree[round] / tree_cheapest;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return load(x) < load(y); });
  const std::size_t used = std::min(
      rounds,
      std::max(fewest_clean_pairs,
               static_cast<std::size_t>(std::ceil(clean_share * static_cast<double>(rounds)))));
  std::vector<double> ratios;
  for (std::size_t k = 0; k < used; ++k) {
    ratios.push_back(tree[order[k]] / clearing[order[k]]);
  }
  std::size_t tree_cheaper = 0;
  for (std::size_t round = 0; round < rounds; ++round) {
    if (tree[round] < clearing[round]) {
      ++tree_cheaper;
    }
  }
  return {quantile_of(ratios, 0.5), used, tree_cheaper, rounds};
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
    const interval& range = ratios[k].ratio.range;
    const bool above = found.set_bits >= 0 && set_bits[k] >= found.set_bits;
    if ((above && range.high >= 1) || (set_bits[k] == below && range.low <= 1)) {
      found.sure = false;
      found.doubtful_bits = set_bits[k];
    }
  }
  return found;
}
