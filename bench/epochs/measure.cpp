/*
 * Sizes each slot's epochs with passes_for, then times them round by round in time_rounds until
 * the plan, keep_going or stop_now ends it. The passes must come from the same slots in the same
 * order, as both are read by one index.
 */
#include "bench/epochs/measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>

#include "bench/harness/rounds.h"

namespace {

double seconds_since(wall_clock::time_point start) {
  return std::chrono::duration<double>(wall_clock::now() - start).count();
}

}  // namespace

std::vector<int> passes_for(const std::vector<slot>& slots, double epoch_ms) {
  // Short epochs of every slot, twice over: the first sweep wakes the
  // processor and its caches, the cheapest epoch of the second sizes the
  // slot's epochs.
  constexpr int trial_passes = 64;
  std::vector<int> passes;
  for (int sweep = 0; sweep < 2; ++sweep) {
    // Drops the first sweep's sizes, so that only the second's are returned.
    passes.clear();
    for (const slot& timed : slots) {
      double cheapest = 0;
      for (int k = 0; k < 5; ++k) {
        const double ns = ns_per_call(timed.epoch(timed.value, trial_passes), trial_passes);
        cheapest = k == 0 ? ns : std::min(cheapest, ns);
      }
      // The floor of 0.01 ns keeps a reading of zero from dividing by zero; the clamp below gives
      // at least one pass and a count that fits an int.
      const double count = epoch_ms * 1e6 / (std::max(cheapest, 0.01) * calls_per_pass);
      passes.push_back(static_cast<int>(std::clamp(std::round(count), 1.0, 1e8)));
    }
  }
  return passes;
}

epoch_times time_rounds(const std::vector<slot>& slots, const std::vector<int>& passes,
                        round_plan plan, const round_progress& keep_going,
                        const std::function<bool()>& stop_now) {
  epoch_times times;
  times.passes = passes;
  times.ns.resize(slots.size());
  const wall_clock::time_point start = wall_clock::now();
  double slowest_round = 0;
  for (unsigned round = 0;; ++round) {
    const double elapsed = seconds_since(start);
    const int done = static_cast<int>(round);
    // Timed plans end before a round that may not fit: at 29.2 s of 30 with a slowest round of 1
    // s, 30.2 is too much. The first round runs regardless.
    const bool more =
        plan.rounds > 0 ? done < plan.rounds : done == 0 || elapsed + slowest_round <= plan.seconds;
    const double fraction = plan.rounds > 0 ? done / static_cast<double>(plan.rounds)
                                            : std::min(elapsed / plan.seconds, 1.0);
    // Ten of 40 rounds done in 5 s leave 0.5 * 30 = 15 s.
    const double left = plan.rounds > 0 ? (done > 0 ? elapsed / done * (plan.rounds - done) : 0)
                                        : std::max(plan.seconds - elapsed, 0.0);
    if (!keep_going(done, more ? fraction : 1.0, more ? left : 0.0)) {
      times.stopped = true;
      break;
    }
    if (!more) {
      break;
    }
    for (const std::size_t index : round_order(slots.size(), 2, round)) {
      // Leaving within a round gives some slots one epoch more than others.
      if (stop_now && stop_now()) {
        times.stopped = true;
        break;
      }
      const slot& timed = slots[index];
      times.ns[index].push_back(
          ns_per_call(timed.epoch(timed.value, passes[index]), passes[index]));
    }
    if (times.stopped) {
      break;
    }
    slowest_round = std::max(slowest_round, seconds_since(start) - elapsed);
  }
  times.seconds = seconds_since(start);
  return times;
}
