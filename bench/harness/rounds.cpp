#include "bench/harness/rounds.h"

#include <chrono>
#include <random>
#include <utility>

namespace {

// What each engine draws, so that no two of a run's draws share one.
enum class stream : std::uint64_t { groups = 1, rows, sides, placements, starts };

std::uint64_t mixed(std::uint64_t x) {
  // splitmix64's finalizer: every bit of x moves about half the bits out.
  x += 0x9e3779b97f4a7c15;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9;
  x = (x ^ (x >> 27)) * 0x94d049bb133111eb;
  return x ^ (x >> 31);
}

// The engine of one draw of a run: its seed, what it draws and where.
std::mt19937_64 engine(std::uint64_t seed, stream what, std::size_t first, std::size_t second) {
  std::uint64_t key = mixed(seed ^ mixed(static_cast<std::uint64_t>(what)));
  key = mixed(key ^ static_cast<std::uint64_t>(first));
  key = mixed(key ^ static_cast<std::uint64_t>(second));
  return std::mt19937_64(key);
}

// A number below n, every one as likely: the standard's engines give the
// same numbers everywhere, its distributions do not.
std::size_t below(std::mt19937_64& generator, std::size_t n) {
  const std::uint64_t range = static_cast<std::uint64_t>(n);
  // The largest multiple of n up to max(); higher draws are repeated, as their remainders would
  // favour small results. n must not be zero.
  const std::uint64_t limit = std::mt19937_64::max() - std::mt19937_64::max() % range;
  std::uint64_t draw = generator();
  while (draw >= limit) {
    draw = generator();
  }
  return static_cast<std::size_t>(draw % range);
}

// 0 to n - 1 in an order drawn from generator.
std::vector<std::size_t> shuffled(std::size_t n, std::mt19937_64 generator) {
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < n; ++k) {
    order[k] = k;
  }
  for (std::size_t left = n; left > 1; --left) {
    std::swap(order[left - 1], order[below(generator, left)]);
  }
  return order;
}

}  // namespace

std::vector<std::vector<std::size_t>> balanced_orders(std::size_t n) {
  if (n == 0) {
    return {};
  }
  // 0, 1, n - 1, 2, n - 2, ...: each step between neighbours differs from
  // every other modulo n, so that its shifts put each slot after each
  // other once; an odd n needs their mirror images too.
  std::vector<std::size_t> steps = {0};
  for (std::size_t k = 1; steps.size() < n; ++k) {
    steps.push_back(k);
    if (steps.size() < n) {
      steps.push_back(n - k);
    }
  }
  std::vector<std::vector<std::size_t>> rows;
  for (std::size_t shift = 0; shift < n; ++shift) {
    std::vector<std::size_t> row;
    row.reserve(n);
    for (const std::size_t step : steps) {
      row.push_back((step + shift) % n);
    }
    rows.push_back(row);
  }
  if (n % 2 != 0 && n > 1) {
    for (std::size_t shift = 0; shift < n; ++shift) {
      rows.emplace_back(rows[shift].rbegin(), rows[shift].rend());
    }
  }
  return rows;
}

std::vector<epoch_key> round_order(const run_design& design, std::size_t block, std::size_t round) {
  const std::size_t sides = design.sides;
  const std::size_t unit = round / sides;
  const std::size_t turn = round % sides;
  std::vector<std::size_t> first_slot(design.groups.size(), 0);
  std::size_t slots = 0;
  for (std::size_t group = 0; group < design.groups.size(); ++group) {
    first_slot[group] = slots;
    slots += design.groups[group];
  }
  // Which side a slot's epochs start with: drawn once for every `sides`
  // units, turned by one each unit and each round within it, so that
  // every side starts every unit's order once and each unit's first
  // round as often.
  std::mt19937_64 starts = engine(design.seed, stream::sides, block, unit / sides);
  std::vector<std::size_t> start_side(slots);
  for (std::size_t& side : start_side) {
    side = (below(starts, sides) + unit + turn) % sides;
  }
  std::vector<epoch_key> order;
  order.reserve(slots * sides);
  for (const std::size_t group :
       shuffled(design.groups.size(), engine(design.seed, stream::groups, block, unit))) {
    const std::vector<std::vector<std::size_t>> rows = balanced_orders(design.groups[group]);
    const std::vector<std::size_t> cycle =
        shuffled(rows.size(), engine(design.seed, stream::rows, block, group));
    for (const std::size_t place : rows[cycle[unit % rows.size()]]) {
      const std::size_t slot = first_slot[group] + place;
      for (std::size_t k = 0; k < sides; ++k) {
        order.push_back({(start_side[slot] + k) % sides, slot});
      }
    }
  }
  return order;
}

std::size_t placement_of_block(const run_design& design, std::size_t block) {
  const std::size_t count = design.placements;
  return shuffled(count, engine(design.seed, stream::placements, block / count, 0))[block % count];
}

std::size_t started_first(const run_design& design, std::size_t block) {
  std::mt19937_64 starts = engine(design.seed, stream::starts, block / design.sides, 0);
  return (below(starts, design.sides) + block) % design.sides;
}

std::uint64_t drawn_seed() {
  std::random_device entropy;
  const std::uint64_t drawn = (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy();
  // Where the system's source is a fixed sequence, the clock still tells
  // two runs apart.
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return mixed(drawn ^ mixed(now)) & most_seed;
}
