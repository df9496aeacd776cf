/*
 * Checks the second side against the first by the call-alone slots, block by block: usable epochs
 * are grouped by block, each group gives its lower median, and the first block where side 1 reads
 * less than least_floor_ratio of side 0 is reported as text. An empty string means no such block
 * was found, or there were too few sides or epochs to compare.
 */
#include "bench/epochs/workers/follower_check.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "bench/epochs/system/evidence.h"

namespace {

double lower_median(std::vector<double> figures) {
  // Needs at least one figure. An even count takes the lower of the middle two: index 1 of 4
  // figures, index 2 of 5.
  const auto middle = figures.begin() + static_cast<std::ptrdiff_t>((figures.size() - 1) / 2);
  std::nth_element(figures.begin(), middle, figures.end());
  return *middle;
}

// A side's usable epochs of one slot, per block.
std::map<int, std::vector<double>> usable_by_block(const epoch_times& times, std::size_t side,
                                                   std::size_t k) {
  const std::vector<bool> disturbed = disturbed_of(times.sides[side].evidence[k]);
  std::map<int, std::vector<double>> found;
  for (std::size_t round = 0; round < times.block_of.size(); ++round) {
    // A block whose epochs were all disturbed gets no entry, which is why side 0's is looked up
    // with find below.
    if (!disturbed[round]) {
      found[times.block_of[round]].push_back(times.sides[side].ns[k][round]);
    }
  }
  return found;
}

}  // namespace

std::string untrue_floor(const std::vector<slot>& slots, const epoch_times& times,
                         const std::string& program) {
  if (times.sides.size() < 2) {
    return "";
  }
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (!is_call_alone(slots[k])) {
      continue;
    }
    const std::map<int, std::vector<double>> a = usable_by_block(times, 0, k);
    for (const auto& [block, b_epochs] : usable_by_block(times, 1, k)) {
      const auto own = a.find(block);
      if (own == a.end() || own->second.size() < fewest_floor_epochs ||
          b_epochs.size() < fewest_floor_epochs) {
        continue;
      }
      const double a_ns = lower_median(own->second);
      const double b_ns = lower_median(b_epochs);
      if (b_ns < least_floor_ratio * a_ns) {
        char text[400];
        std::snprintf(text, sizeof text,
                      "worker %d of B (%s): its %s, the same code as this program's, read %.3g ns "
                      "a call, under %g of this program's %.3g ns on the same core: it does not "
                      "tell the truth about this machine; nothing written",
                      block + 1, program.c_str(), slots[k].routine, b_ns, least_floor_ratio, a_ns);
        return text;
      }
    }
  }
  return "";
}
