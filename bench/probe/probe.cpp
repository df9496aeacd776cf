// The placement probe: how much a figure depends on where the timing code
// and the routine land, rather than on the work they do. All the copies of
// a routine's timing code alternate over several rounds in this one
// process, and for each set the probe prints each copy's median
// nanoseconds per call and the spread between its copies, as the tools
// give it: (slowest - fastest) / (slowest + fastest), every copy within +-
// that of the middle; each copy's time taken relative to the others' in
// the same round.
//
//   where the loop starts: each routine on 0 through copies of its timing
//     loop moved 0 to 56 bytes past a 64-byte boundary, built under the
//     loop's placement rules and without them;
//   where the code lies: each routine on every value of the run through
//     copies of its whole timing code at addresses far apart: the direct
//     loop the trials use, the loop through a register that times any
//     other routine, and direct loops each calling a copy of the routine
//     at an address of its own.
//
// usage: placement_probe [ROUNDS [ROUTINE]]   (9 rounds and every routine
// unless given), or placement_probe --version
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "bench/harness/hex.h"
#include "bench/harness/rounds.h"
#include "bench/probe/copies.h"
#include "project_version.h"
#include "trial_table.h"

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Times every copy of every set on x, the copies taking turns in a new
// order every round (round_order, drawn from seed), so that no copy always
// runs first or after the same one. A shared machine changes speed from one moment to the next,
// so each time counts relative to the median of its round, in which every
// copy ran once, within seconds: a copy's figure is the median of its
// relative times, in nanoseconds at the median round's speed. Then prints
// a line per set.
template <class Word, std::size_t set_count>
void probe(const char* label, const char* value, const probe_loops<Word> (&sets)[set_count],
           const char* const (&set_names)[set_count], Word x, int rounds, std::uint64_t seed) {
  constexpr std::size_t slots = set_count * copy_count;
  const run_design design{seed, std::vector<std::size_t>(slots, 1)};
  std::vector<double> relative[set_count][copy_count];
  std::vector<double> round_medians;
  // One untimed run first, so that no copy pays for the processor's warm-up.
  sets[0][0](x);
  for (int round = 0; round < rounds; ++round) {
    std::fprintf(stderr, "\r%s %s: round %d of %d ", label, value, round + 1, rounds);
    double ns[set_count][copy_count];
    std::vector<double> round_ns;
    for (const epoch_key& key : round_order(design, 0, static_cast<std::size_t>(round))) {
      const std::size_t slot = key.slot;
      const std::size_t set = slot % set_count;
      const std::size_t copy = slot / set_count;
      ns[set][copy] = ns_per_call(sets[set][copy](x), probe_passes);
      round_ns.push_back(ns[set][copy]);
    }
    const double round_median = median(round_ns);
    round_medians.push_back(round_median);
    for (std::size_t set = 0; set < set_count; ++set) {
      for (std::size_t copy = 0; copy < copy_count; ++copy) {
        relative[set][copy].push_back(ns[set][copy] / round_median);
      }
    }
  }
  std::fprintf(stderr, "\r%*s\r", 60, "");
  const double typical_ns = median(round_medians);
  for (std::size_t set = 0; set < set_count; ++set) {
    std::printf("%-11s %-18s %-16s", label, value, set_names[set]);
    double fastest = 0;
    double slowest = 0;
    for (std::size_t copy = 0; copy < copy_count; ++copy) {
      const double copy_ns = median(relative[set][copy]) * typical_ns;
      fastest = copy == 0 ? copy_ns : std::min(fastest, copy_ns);
      slowest = copy == 0 ? copy_ns : std::max(slowest, copy_ns);
      std::printf(" %6.3f", copy_ns);
    }
    std::printf("  %5.2f %%\n", (slowest - fastest) / (slowest + fastest) * 100);
  }
  std::fflush(stdout);
}

constexpr const char* shifted_set_names[] = {"placed", "unplaced"};
constexpr const char* moved_set_names[] = {"direct loop", "through register", "routine copies"};

// Probes a counting routine with all its copies: on 0 where its loop
// starts, then on each value of its width where its code lies.
template <class Width, class Entry>
void probe_routine(int rounds, std::uint64_t seed) {
  using word = typename Width::word;
  const probe_loops<word> shifted[] = {of_routine<Entry>(placed_copies),
                                       of_routine<Entry>(unplaced_copies)};
  probe(Entry::label, "0", shifted, shifted_set_names, word{0}, rounds, seed);
  const moved_copies<Entry>& moved = of_routine<Entry>(moved_copies_of_routines);
  const probe_loops<word> moved_sets[] = {moved[0], moved[1], moved[2]};
  for (const word x : Width::values) {
    probe(Entry::label, hex_of(x, Width::bits).c_str(), moved_sets, moved_set_names, x, rounds,
          seed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("placement_probe %.*s\n", static_cast<int>(project_version.size()),
                project_version.data());
    return 0;
  }
  std::vector<const char*> routines;
  for_each_routine(report_routines{}, [&]<class Entry>() { routines.push_back(Entry::label); });
  int rounds = 9;
  const char* only = argc == 3 ? argv[2] : nullptr;
  const auto wanted = [only](const char* label) {
    return only == nullptr || std::strcmp(only, label) == 0;
  };
  if (argc > 3 || (argc >= 2 && (rounds = std::atoi(argv[1])) < 1) ||
      std::none_of(routines.begin(), routines.end(), wanted)) {
    std::fprintf(stderr,
                 "usage: placement_probe [ROUNDS [ROUTINE]] | --version\n  ROUTINE: one of");
    for (const char* label : routines) {
      std::fprintf(stderr, " %s", label);
    }
    std::fprintf(stderr, "\n");
    return 1;
  }
  std::printf(
      "nanoseconds per call, median of %d round%s of %d passes of %d calls (each relative to its\n"
      "round), through copies of the timing code, and the spread between copies:\n"
      "(slowest - fastest) / (slowest + fastest), every copy within +- that of the middle\n",
      rounds, rounds == 1 ? "" : "s", probe_passes, calls_per_pass);
  std::printf(
      "first on 0, the loop moved 0 to 56 bytes past a 64-byte boundary (placed: under the\n"
      "placement rules); then on every value, whole copies far apart: the direct loop, the loop\n"
      "through a register, and direct loops each calling a copy of the routine\n");
  const std::uint64_t seed = drawn_seed();
  std::printf("the copies' order in each round drawn from seed %llu\n",
              static_cast<unsigned long long>(seed));
  std::printf("%-11s %-18s %-16s %s  spread\n", "routine", "value", "copies", "copy 1 ... copy 8");
  for_each_width(trial_widths{}, [&]<class Width>() {
    for_each_routine(reported_of<typename Width::counting>{}, [&]<class Entry>() {
      if (wanted(Entry::label)) {
        probe_routine<Width, Entry>(rounds, seed);
      }
    });
  });
  return 0;
}
