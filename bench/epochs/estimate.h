#pragma once

#include <cstddef>
#include <vector>

// What a run's epochs say. A run is made of blocks, each a process of its
// own at a placement of its own (measure.h), and its epochs come with
// evidence of disturbance (evidence.h).
//
// Only undisturbed epochs are used. Within a block, a figure is the typical
// epoch among the cheap ones: on a shared machine the noise only ever adds
// time, in stretches longer than an epoch, so the cost when nothing else
// takes the core shows in the cheap end; but no single epoch may decide
// which count, so the end is found by a low quantile, not the minimum. The
// run's figure is the median over its blocks, and its interval comes from
// how the blocks differ: neighbouring epochs move together as the machine's
// speed drifts, and each process and placement is one sample of what they
// do, so the blocks, not the epochs, are the independent draws. The
// choices, and the numbers below, are the steadiest and best-covered of
// the candidates measured (docs/epochs.md).

// A block's figure: the median of its usable epochs within cheap_margin of
// their cheap_quantile.
constexpr double cheap_quantile = 0.10;
constexpr double cheap_margin = 0.05;
// A figure is unsteady, with no interval, where the run cannot vouch for
// it: too few usable epochs over the run, or too few blocks with a figure
// of their own; blocks that differ, so that the interval would be wider
// than widest_interval on either side of the figure; or a machine that ran
// at more than one speed, so that the figure's epochs are not the run's
// typical ones (their median more than atypical over the figure) or some
// of them ran much faster (faster_share of them faster_margin under it).
// Another run would then read otherwise, however narrow the blocks' spread.
constexpr std::size_t fewest_usable_epochs = 20;
constexpr std::size_t fewest_block_epochs = 5;
constexpr std::size_t fewest_blocks = 5;
constexpr double widest_interval = 0.05;
constexpr double atypical = 1.20;
constexpr double faster_share = 0.02;
constexpr double faster_margin = 0.10;
constexpr double confidence = 0.95;

// An interval that holds the true figure at least `coverage` of the time,
// whatever the blocks' distribution.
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

// A block's figure from its usable epochs (at least one).
double block_figure_of(const std::vector<double>& epochs);

// Why a figure has no interval.
enum class unsteady_cause {
  none,
  few_epochs,
  few_blocks,
  blocks_differ,
  speeds_differ,
  trial_unsteady,  // a ratio of figures one of which is unsteady
  ratio_moves      // a ratio of two builds that the machine's speed moves
};

// A figure over the blocks: the median of the blocks' figures with its
// distribution-free interval, or unsteady. Where no block has a figure of
// its own, the value is the figure of all the usable epochs together, and
// where none is usable, of all the epochs.
struct run_figure {
  double value;
  interval range;  // where steady
  unsteady_cause unsteady;
  std::size_t blocks;  // that gave a figure
  std::size_t usable;  // epochs (or pairs) used, over all blocks
};

// From the blocks' figures and the usable epochs (or pairs) behind them.
run_figure over_blocks(const std::vector<double>& block_figures, std::size_t usable);

// The epochs of one slot (or of a value's two slots, round by round),
// grouped by block, the disturbed ones left out.
struct epoch_series {
  const std::vector<double>& ns;       // per round
  const std::vector<bool>& disturbed;  // per round
  const std::vector<int>& block_of;    // per round
};

// A trial: its cost per call over the blocks, and beside it the cheapest
// and the median of its usable epochs and how many were disturbed.
struct trial_estimate {
  run_figure cost;
  double cheapest;
  double median;
  std::size_t disturbed;
  std::size_t epochs;
};
trial_estimate estimate_trial(const epoch_series& epochs);

// A ratio per block: each block's figure of over's usable epochs over
// under's, from the rounds in which neither was disturbed; the median over
// the blocks with its interval, unsteady where either trial is. b/a is the
// tree over the bit-clearing routine, x call a trial over its width's floor.
run_figure ratio_over_blocks(const epoch_series& over, const trial_estimate& over_trial,
                             const epoch_series& under, const trial_estimate& under_trial);

// One build's cost over another's on one slot, from the pairs of their
// epochs (popcount_epochs --versus, versus.h): over and under are the
// slot's epochs on the two sides, round by round, a round's two timed one
// after the other, in the same state of the machine. Per block the median
// of the ratios of the pairs in which neither epoch was disturbed; the
// median over the blocks with its interval. Whether it is steady is
// decided by the pairs alone, whatever each side's own figure says: the
// machine's changes of speed move both epochs of a pair alike, unless the
// two builds' code meets them differently. So per block its pairs are
// split by their cost into a cheaper half and a dearer one, and the ratio
// is unsteady (ratio_moves) where the dearer half's median ratio over the
// cheaper half's, over the blocks, lies beyond its interval of 1 and more
// than speed_margin from it: another run, in other weather, would read
// otherwise. A build against itself, whose B/A cannot move so, puts its
// halves 1 to 2 % apart often enough (docs/comparing.md) that a smaller
// margin calls it unsteady for nothing.
constexpr double speed_margin = 0.02;
struct pairs_estimate {
  run_figure ratio;
  double dearer_over_cheaper;  // the median over the blocks; 1 where no block says
};
pairs_estimate pairs_over_blocks(const epoch_series& over, const epoch_series& under);

// The tree's cost over the bit-clearing routine's on one value, and over
// all rounds, in how many the tree was cheaper.
struct ratio_estimate {
  run_figure ratio;
  std::size_t tree_cheaper;
  std::size_t rounds;
};
ratio_estimate estimate_ratio(const epoch_series& clearing, const trial_estimate& clearing_trial,
                              const epoch_series& tree, const trial_estimate& tree_trial);

// Whether a value's two trials tell the story its b/a tells: the ratio of
// their estimates lies within b/a's interval. Unsteady figures agree with
// nothing.
bool estimates_agree(const trial_estimate& clearing, const trial_estimate& tree,
                     const ratio_estimate& ratio);

// Per width, from how many set bits on the tree is cheaper on every value
// with as many set bits or more (none: not even on the most), from the
// ratios, one per value in the table's order. It is sure where the
// intervals that decide it are steady and lie wholly on their side of 1:
// on every value from the crossover on, below 1; on the values with the
// most set bits short of it, above. Otherwise doubtful_bits names the set
// bits of the first value whose interval reaches across 1, or that is
// unsteady.
struct crossover_estimate {
  int set_bits;  // -1: the tree is not cheaper on the value with the most set bits
  bool sure;
  int doubtful_bits;
};
crossover_estimate crossover_of(const std::vector<int>& set_bits,
                                const std::vector<ratio_estimate>& ratios);
