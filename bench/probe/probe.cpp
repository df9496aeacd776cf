// The placement probe: how much a figure depends on where the timing loop
// lands. Each counting routine is timed on 0 through copies of the trials'
// timing loop moved 0 to 56 bytes past a 64-byte boundary, one set of
// copies built under the loop's placement rules and one without, all the
// copies alternating over several rounds in this one process. It prints
// each copy's median nanoseconds per call and, per set, the spread between
// its copies: (slowest - fastest) / fastest.
//
// usage: placement_probe [ROUNDS]   (7 rounds unless given)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/probe/loop_copies.h"
#include "popcount/popcount.h"

namespace {

constexpr double calls_per_trial = static_cast<double>(passes) * calls_per_pass;
constexpr std::size_t copy_count = copy_shifts.size();
constexpr const char* set_names[] = {"placed", "unplaced"};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <class Word>
void probe(const char* label, int (*fn)(Word), int rounds) {
  const loop_copies<Word> sets[] = {copies<true, Word>(), copies<false, Word>()};
  std::vector<double> ns_per_call[2][copy_count];
  // One untimed run first, so that no copy pays for the processor's warm-up.
  sets[0][0](fn, Word{0});
  // Placed and unplaced copies take turns; each round starts one copy
  // further on, so that no copy always runs first or after the same one.
  for (int round = 0; round < rounds; ++round) {
    std::fprintf(stderr, "\r%s: round %d of %d", label, round + 1, rounds);
    for (std::size_t step = 0; step < 2 * copy_count; ++step) {
      const std::size_t slot = (step + static_cast<std::size_t>(round)) % (2 * copy_count);
      const std::size_t set = slot % 2;
      const std::size_t copy = slot / 2;
      const int elapsed_ms = sets[set][copy](fn, Word{0});
      ns_per_call[set][copy].push_back(elapsed_ms * 1e6 / calls_per_trial);
    }
  }
  std::fprintf(stderr, "\r%*s\r", 40, "");
  for (std::size_t set = 0; set < 2; ++set) {
    std::printf("%-11s %-9s", label, set_names[set]);
    double fastest = 0;
    double slowest = 0;
    for (std::size_t copy = 0; copy < copy_count; ++copy) {
      const double ns = median(ns_per_call[set][copy]);
      fastest = copy == 0 ? ns : std::min(fastest, ns);
      slowest = copy == 0 ? ns : std::max(slowest, ns);
      std::printf(" %6.3f", ns);
    }
    std::printf("  %5.1f %%\n", (slowest - fastest) / fastest * 100);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  if (argc > 2 || (argc == 2 && (rounds = std::atoi(argv[1])) < 1)) {
    std::fprintf(stderr, "usage: placement_probe [ROUNDS]\n");
    return 1;
  }
  std::printf("nanoseconds per call on 0, median of %d rounds, through copies of the timing loop\n",
              rounds);
  std::printf("moved this many bytes past a 64-byte boundary, and the spread between copies\n");
  std::printf("%-11s %-9s", "routine", "loop");
  for (const unsigned shift : copy_shifts) {
    std::printf("  %+5d", static_cast<int>(shift));
  }
  std::printf("  spread\n");
  probe("popcnt_a", popcnt_a, rounds);
  probe("popcnt_b", popcnt_b, rounds);
  probe("popcnt64_a", popcnt64_a, rounds);
  probe("popcnt64_b", popcnt64_b, rounds);
  return 0;
}
