/*
 * Sizes, runs and gathers the timed epochs. passes_for fixes how many passes each slot's epoch
 * takes; the server and time_blocks must be given the same counts, since keep_round divides each
 * span by them. time_blocks asks the rule, then hands a round's order to the block's server;
 * serve_sides splits it by side, and the records come back in the order asked, which is how
 * keep_round matches them to slots. A stop or a failure travels up in the batch and ends the
 * measurement, with the rounds kept before it still in the result.
 */
#include "bench/epochs/timing/measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>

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
    // Only the second sweep's counts survive: the first's are dropped here as the second begins.
    passes.clear();
    for (const slot& timed : slots) {
      double cheapest = 0;
      for (int k = 0; k < 5; ++k) {
        const double ns = ns_per_call(timed.epoch[0](timed.value, trial_passes), trial_passes);
        cheapest = k == 0 ? ns : std::min(cheapest, ns);
      }
      // Nanoseconds asked over nanoseconds a pass: for 1 ms epochs at 2 ns a call, 1e6 / (2 *
      // calls_per_pass). The floor of 0.01 ns keeps a span read as zero from dividing by zero, and
      // the clamp comes before the cast so that the count fits an int.
      const double count = epoch_ms * 1e6 / (std::max(cheapest, 0.01) * calls_per_pass);
      passes.push_back(static_cast<int>(std::clamp(std::round(count), 1.0, 1e8)));
    }
  }
  return passes;
}

epoch_record time_epoch(const slot& timed, std::size_t placement, int passes,
                        account_reader read_account) {
  const thread_account before = read_account();
  const timed_span span = timed.epoch[placement](timed.value, passes);
  const thread_account after = read_account();
  const auto span_ns = static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(span.end - span.start).count());
  return {span_ns, evidence_between(before, after, span_ns)};
}

epoch_server epochs_here(const std::vector<slot>& slots, const std::vector<int>& passes,
                         account_reader read_account, const std::function<bool()>& stop_now) {
  // slots is held by reference and must outlive the server; passes is copied.
  return [&slots, passes, read_account, stop_now](std::size_t placement,
                                                  const std::vector<std::size_t>& order) {
    epoch_batch batch;
    batch.records.reserve(order.size());
    for (const std::size_t index : order) {
      if (stop_now && stop_now()) {
        batch.stopped = true;
        break;
      }
      batch.records.push_back(time_epoch(slots[index], placement, passes[index], read_account));
    }
    return batch;
  };
}

block_server serve_sides(const std::vector<epoch_server>& sides) {
  return [sides](std::size_t placement, const std::vector<epoch_key>& order) {
    epoch_batch all;
    all.records.reserve(order.size());
    for (std::size_t start = 0; start < order.size();) {
      const std::size_t side = order[start].side;
      std::vector<std::size_t> stretch;
      // The entry at start always matches its own side, so each turn of the outer loop moves on:
      // sides A B B A make stretches of 1, 2 and 1.
      for (; start < order.size() && order[start].side == side; ++start) {
        stretch.push_back(order[start].slot);
      }
      epoch_batch part = sides[side](placement, stretch);
      // The earlier stretches are dropped along with this one's records: a round comes back whole
      // or with none.
      if (part.stopped || !part.failure.empty()) {
        part.records.clear();
        return part;
      }
      all.records.insert(all.records.end(), part.records.begin(), part.records.end());
    }
    return all;
  };
}

namespace {

// A round's records kept in the measurement, each side's epoch of each
// slot in its nanoseconds per call, and which side began each slot.
void keep_round(epoch_times& times, int block, const std::vector<epoch_key>& order,
                const std::vector<epoch_record>& records) {
  // The rounds kept so far, read before the loop adds to the list. A slot whose list is still this
  // long has not been met in this round: with 3 rounds kept, its first epoch makes the list 4
  // long, and the other side's epoch then leaves it alone.
  const std::size_t first_round = times.first_side.empty() ? 0 : times.first_side[0].size();
  for (std::size_t k = 0; k < order.size(); ++k) {
    const auto [side, slot] = order[k];
    times.sides[side].ns[slot].push_back(
        static_cast<double>(records[k].span_ns) /
        (static_cast<double>(times.passes[slot]) * calls_per_pass));
    times.sides[side].evidence[slot].push_back(records[k].evidence);
    if (times.first_side[slot].size() == first_round) {
      times.first_side[slot].push_back(static_cast<unsigned char>(side));
    }
  }
  times.block_of.push_back(block);
}

// Whether a batch ended the measurement, failed or stopped, kept so.
bool ended(epoch_times& times, const epoch_batch& batch) {
  times.stopped = batch.stopped;
  times.failure = batch.failure;
  return batch.stopped || !batch.failure.empty();
}

// What a measurement keeps while its blocks run: when it began, the
// longest round yet and the rounds kept.
struct measure_clock {
  wall_clock::time_point begun;
  double slowest_round = 0;
  int rounds = 0;
};

// One block: its warm-up round, left out, then its rounds for as long as
// the rule says, at its placement.
void time_block(const run_design& design, std::size_t block, const measure_rule& rule,
                const block_server& server, const round_progress& keep_going, epoch_times& times,
                measure_clock& clock) {
  const std::size_t placement = times.placement_of.back();
  // The warm-up runs in the same order as the block's first kept round; its records are dropped,
  // but a stop or failure in it still ends the measurement.
  if (ended(times, server(placement, round_order(design, block, 0)))) {
    return;
  }
  for (std::size_t done_here = 0;; ++done_here) {
    const double elapsed = seconds_since(clock.begun);
    const measure_step step =
        rule.step({block, done_here, clock.rounds, elapsed, clock.slowest_round});
    // Called before step.another is looked at, so keep_going also sees the step that ends the
    // block.
    if (!keep_going(clock.rounds, step)) {
      times.stopped = true;
      return;
    }
    if (!step.another) {
      return;
    }
    const std::vector<epoch_key> order = round_order(design, block, done_here);
    const wall_clock::time_point asked = wall_clock::now();
    const epoch_batch batch = server(placement, order);
    if (ended(times, batch)) {
      return;
    }
    times.rounds_seconds += seconds_since(asked);
    keep_round(times, static_cast<int>(block), order, batch.records);
    ++clock.rounds;
    clock.slowest_round = std::max(clock.slowest_round, seconds_since(clock.begun) - elapsed);
  }
}

}  // namespace

epoch_times time_blocks(const run_design& design, const std::vector<slot>& slots,
                        const std::vector<int>& passes, const measure_rule& rule,
                        const block_starter& start, const round_progress& keep_going) {
  epoch_times times;
  times.passes = passes;
  times.seed = design.seed;
  times.sides.resize(design.sides, {std::vector<std::vector<double>>(slots.size()),
                                    std::vector<std::vector<epoch_evidence>>(slots.size())});
  times.first_side.resize(slots.size());
  measure_clock clock{wall_clock::now()};
  for (std::size_t block = 0; !times.stopped && times.failure.empty(); ++block) {
    if (block > 0 && rule.ends_before) {
      times.ended_by = rule.ends_before(times, seconds_since(clock.begun));
      if (times.ended_by != run_end::length) {
        break;
      }
    }
    // Checked after ends_before, so the rule also looks once the last block is in: with 3 blocks
    // it is asked before blocks 1, 2 and 3, and that last look may still name another end than
    // length.
    if (block == rule.blocks) {
      break;
    }
    // Pushed before time_block runs, which reads its placement from the back of this list.
    times.placement_of.push_back(placement_of_block(design, block));
    times.started_first.push_back(started_first(design, block));
    time_block(design, block, rule, start(static_cast<int>(block)), keep_going, times, clock);
  }
  times.seconds = seconds_since(clock.begun);
  if (times.stopped) {
    times.ended_by = run_end::stopped;
  } else if (!times.failure.empty()) {
    times.ended_by = run_end::failed;
  }
  return times;
}
