#pragma once

#include <cstddef>
#include <vector>

// What a trial's epochs, and a value's pairs of epochs, say: by order
// statistics, which need no assumption about how the machine's noise is
// distributed.
//
// On a shared machine the noise only ever adds time, in stretches longer
// than an epoch, and in a busy stretch nearly every epoch is slow: what a
// call costs when nothing else takes the core shows in the cheapest epochs
// alone. So a trial's estimate is the median of its clean epochs, those
// within clean_margin of its cheapest (the cheapest alone reads lower the
// shorter the epochs, for it catches the briefest bursts of speed), and a
// value's ratio comes from the rounds in which both its epochs ran
// cheapest. Both, and the numbers below, were chosen as the steadiest from
// run to run of the candidates measured (docs/epochs.md).
constexpr double clean_margin = 0.10;
constexpr double clean_share = 0.05;
constexpr std::size_t fewest_clean_pairs = 9;
constexpr double confidence = 0.95;

// An interval that holds the true figure at least `coverage` of the time,
// whatever the epochs' distribution.
struct interval {
  double low;
  double high;
  double coverage;
};

// How often k or fewer of n events happen, each with probability p.
double binomial_cdf(std::size_t k, std::size_t n, double p);

// The q quantile of n figures (0 < q < 1) as the k-th smallest, k =
// ceil(q n), with the interval [l-th, u-th smallest] around it that holds
// the true quantile with at least the confidence where n allows: the
// number of figures under the true quantile is binomial with n and q.
// Needs at least one figure.
struct quantile_estimate {
  double value;
  interval range;
};
quantile_estimate quantile_of(std::vector<double> figures, double q);

// A trial: its cost per call, the median of its clean epochs with that
// median's interval, and beside it the cheapest and the median epoch and
// the number of epochs, clean and all.
struct trial_estimate {
  quantile_estimate cost;
  double cheapest;
  double median;
  std::size_t clean_epochs;
  std::size_t epochs;
};
trial_estimate estimate_trial(const std::vector<double>& epochs);

// The tree's cost over the bit-clearing routine's on one value, from the
// rounds' pairs of epochs, each pair timed side by side: the median ratio
// of the pairs of the cleanest clean_share of the rounds, and at least
// fewest_clean_pairs (the rounds whose two epochs, each relative to its
// routine's cheapest, add up to the least), with its interval; and over
// all rounds, in how many the tree was cheaper.
struct ratio_estimate {
  quantile_estimate ratio;
  std::size_t pairs_used;
  std::size_t tree_cheaper;
  std::size_t rounds;
};
ratio_estimate estimate_ratio(const std::vector<double>& clearing, const std::vector<double>& tree);

// Per width, from how many set bits on the tree is cheaper on every value
// with as many set bits or more (none: not even on the most), from the
// ratios, one per value in the table's order. It is sure where the
// intervals that decide it lie wholly on their side of 1: on every value
// from the crossover on, below 1; on the values with the most set bits
// short of it, above. Otherwise doubtful_bits names the set bits of the
// first value whose interval reaches across 1.
struct crossover_estimate {
  int set_bits;  // -1: the tree is not cheaper on the value with the most set bits
  bool sure;
  int doubtful_bits;
};
crossover_estimate crossover_of(const std::vector<int>& set_bits,
                                const std::vector<ratio_estimate>& ratios);
