#pragma once

#include <cstddef>
#include <vector>

// What a run's epochs say. A run is made of blocks, each a process of its
// own at a placement of its own (measure.h), and its epochs come with
// evidence of disturbance (evidence.h); only undisturbed epochs are used.
//
// A shared host runs at a few discrete speeds, in stretches of seconds, and
// a trial costs what its state makes it cost: the slower states move every
// figure, the trees most, and by how much changes from hour to hour. The
// fastest state is the one figure that holds from run to run. So each
// trial's figure is its cost in the fastest state the whole run showed: its
// usable epochs within state_margin of its anchor, a low quantile of them
// all that no single epoch decides. The blocks that saw the state (each a
// process and a placement, the independent draws) give the figure and its
// interval: per block the median of its epochs in the state, the median
// over those blocks with the order-statistics interval. A block that never
// saw the state says nothing of it, and does not count against it; only
// too few blocks in the state make a figure unsteady. Ratios compare like
// with like: per block the ratio of the two trials' figures in the state.
// The choices, and the numbers below, are the steadiest and best-covered
// of the candidates measured (docs/studies/state-estimator.md).

// The anchor: the state_anchor_share quantile of a trial's usable epochs,
// never below the state_anchor_fewest-th cheapest.
constexpr double state_anchor_share = 0.01;
constexpr std::size_t state_anchor_fewest = 5;
constexpr double state_margin = 0.05;
// A block saw the state with fewest_state_epochs of its usable epochs in
// it; a figure has an interval with fewest_state_blocks such blocks and
// fewest_usable_epochs over the run. The interval holds the state's figure
// with state_confidence where the blocks allow, and at least 96.9 % (six
// blocks' whole range): a run's blocks share its hour, and another run,
// whose figure the interval should hold too, differs by more than they do
// (docs/studies/coverage.md).
constexpr std::size_t fewest_state_epochs = 3;
// A block of fewer rounds than twice that shows the state only where
// nearly all its epochs of a trial are in it, which few do in a stormy
// hour: the rounds a block should keep, its warm-up beside.
constexpr std::size_t steady_block_rounds = 2 * fewest_state_epochs;
constexpr std::size_t fewest_state_blocks = 6;
constexpr std::size_t fewest_usable_epochs = 20;
constexpr double state_confidence = 0.99;

// An interval that holds the true figure at least `coverage` of the time,
// whatever the blocks' distribution.
struct interval {
  double low;
  double high;
  double coverage;
};

// The q quantile of n figures (0 < q < 1) as the k-th smallest, k =
// ceil(q n), with the interval [l-th, u-th smallest] around it that holds
// the true quantile with at least the confidence where n allows: the
// number of figures under the true quantile is binomial with n and q.
// Needs at least one figure; takes time linear in n beyond the sorting.
struct quantile_estimate {
  double value;
  interval range;
};
quantile_estimate quantile_of(std::vector<double> figures, double q, double within = 0.95);

// The k-th smallest of figures (k from 1, at most their number).
double kth_smallest(std::vector<double> figures, std::size_t k);

// Why a figure has no interval.
enum class unsteady_cause {
  none,
  few_epochs,        // too few usable epochs over the run
  few_state_blocks,  // the fastest state showed in too few blocks
  below_record,      // the run never reached the fastest state this machine has shown
  few_blocks,        // B/A: too few blocks with pairs of their own
  blocks_differ      // B/A: the blocks too far apart
};

// A figure over the blocks: the median of the blocks' figures with its
// distribution-free interval, or unsteady.
struct run_figure {
  double value;
  interval range;  // where steady
  unsteady_cause unsteady;
  std::size_t blocks;  // that gave a figure
  std::size_t usable;  // epochs (or pairs) behind them, over all blocks
};

// The epochs of one slot (or of a value's two slots, round by round),
// grouped by block, the disturbed ones left out.
struct epoch_series {
  const std::vector<double>& ns;       // per round
  const std::vector<bool>& disturbed;  // per round
  const std::vector<int>& block_of;    // per round
};

// A trial: its cost per call in the fastest state, the blocks' own figures
// behind it, its usable epochs and how many of them were in the state, how
// much dearer the others were (the median of them over the figure; 1 where
// every usable epoch was in the state), and beside them the cheapest and
// the median of its usable epochs and how many were disturbed. Where too
// few blocks saw the state, the figure is the median of what they gave,
// and where none, of all the epochs in the state.
struct trial_estimate {
  run_figure cost;
  std::vector<std::pair<int, double>> block_figures;  // (block, figure), in block order
  std::size_t in_state;
  double slower;
  double cheapest;
  double median;
  std::size_t disturbed;
  std::size_t epochs;
};
trial_estimate estimate_trial(const epoch_series& epochs);

// One trial's cost over another's (b/a: the tree over the bit-clearing
// routine; x call: a trial over its width's floor): per block that saw
// both in the state, the ratio of their figures there; the median over
// those blocks with its interval. Unsteady only where too few blocks saw
// both, whatever each trial's own interval.
run_figure ratio_of_states(const trial_estimate& over, const trial_estimate& under);

// How long a run, in seconds, would see the fastest state in half its
// blocks, from a run of seconds in blocks that saw it in seen of them: a
// block of length L that sees a stretch of the state with probability
// 1 - exp(-rate L). None (a negative number) where no block saw it, and
// seconds where half already did.
double seconds_for_state(double seconds, std::size_t blocks, std::size_t seen);

// One build's cost over another's on one slot, from the pairs of their
// epochs (popcount_epochs --versus): over and under are the slot's epochs
// on the two sides, round by round, a round's two timed one after the
// other. In the machine's slower states the two epochs of a pair slow
// unlike each other, and a pair's ratio scatters by several per cent; in
// the fastest state by 1.2 to 1.5 % (docs/studies/versus-pairs.md). So B/A
// is taken from the pairs in the fastest state: each side's limit found as
// for one build (state_margin above its anchor), a pair in the state where
// its two epochs over their sides' limits multiply to 1 at most, so that
// the choice of pairs looks at their cost and never at their ratio (each
// epoch cut at its own side's limit, a run read every trial of a build
// against itself up to 0.3 % off 1, the same way). The epoch that goes
// second in a pair follows a hand-over, and pays for it: the schedule lets
// each side go first equally often (rounds.h), and per block B/A is the
// geometric mean of the median ratio of the pairs B began and of those A
// began (a block with pairs of one order only, its pairs' median); the
// median over the blocks with its order-statistics interval at
// pairs_confidence, across pairs of processes as well as epochs
// (over_first: per round, whether over's epoch came first). Unsteady with
// fewer than fewest_pairs such pairs or fewest_blocks blocks that have
// them, or an interval wider than widest_interval either side. Beside it,
// per block its usable pairs split by their cost into a cheaper half and a
// dearer one: the dearer half's median ratio over the cheaper half's, how
// differently the two builds meet the slower states, from blocks of
// fewest_block_pairs usable pairs or more.
constexpr std::size_t fewest_block_pairs = 5;
struct pairs_estimate {
  run_figure ratio;
  std::size_t usable_pairs;    // neither epoch disturbed, in or out of the state
  double dearer_over_cheaper;  // the median over the blocks; 1 where no block says
};
pairs_estimate pairs_over_blocks(const epoch_series& over, const epoch_series& under,
                                 const std::vector<bool>& over_first);

// The blocks' figures over the blocks, as above, from usable pairs.
constexpr std::size_t fewest_pairs = 10;
constexpr std::size_t fewest_blocks = 5;
constexpr double widest_interval = 0.05;
constexpr double pairs_confidence = 0.95;
run_figure over_blocks(const std::vector<double>& block_figures, std::size_t usable);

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
// ratios, one per value in the table's order, by the point of each b/a as
// the tools take it. How sure it is, from the values that decide it, each
// steady: on every value from the crossover on, the tree cheaper, its
// interval below 1; on the values with the most set bits short of it, not
// cheaper, its interval above 1 or a tie. A tie is a b/a the run does not
// tell from 1: its interval holds 1, or it lies within verdict_threshold
// of 1 (a difference compare-runs calls "within 1 %"); said as a tie in
// every run, on the values short of the crossover it leaves it sure
// (tie_bits names the first), and from the crossover on it does not.
// Otherwise doubtful_bits names the set bits of the first value whose b/a
// is unsteady, reaches across 1 or is a tie from the crossover on.
struct crossover_estimate {
  int set_bits;  // -1: the tree is not cheaper on the value with the most set bits
  bool sure;
  int doubtful_bits;
  int tie_bits = -1;  // a value short of the crossover that is a tie; -1: none
};

// Whether a steady b/a is a tie, as above.
bool is_tie(const run_figure& ratio);
crossover_estimate crossover_of(const std::vector<int>& set_bits,
                                const std::vector<ratio_estimate>& ratios);
