// The yardstick: the report's trials as a Google Benchmark program would
// time them, each routine called directly on each value of the report's
// table, one call an iteration, for comparison with popcount_epochs on the
// same machine. Its benchmarks carry the names popcount_epochs gives its
// trials (popcnt_a/0x00000011), so that one tool reads both.
//
// Run it as Google Benchmark's users do against noise, with repetitions in
// random interleaving, for example
//   yardstick --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//             --benchmark_min_time=0.08 --benchmark_out=run.json
#include <benchmark/benchmark.h>

#include <string>

#include "bench/harness/hex.h"
#include "trial_table.h"

namespace {

template <class Word, int (*routine)(Word)>
void calls_to(benchmark::State& state, Word x) {
  for (auto _ : state) {
    // The value goes in anew and the result out through Google Benchmark's
    // own barrier, so that every call is made.
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(routine(x));
  }
}

template <class Entry>
void register_trial(typename Entry::word x) {
  const std::string name = std::string(Entry::label) + "/" + hex_of(x, Entry::width);
  benchmark::RegisterBenchmark(name.c_str(), calls_to<typename Entry::word, Entry::routine>, x);
}

}  // namespace

int main(int argc, char** argv) {
  for_each_width(trial_widths{}, []<class Width>() {
    for (const typename Width::word x : Width::values) {
      for_each_routine(reported_of<typename Width::counting>{},
                       [x]<class Entry>() { register_trial<Entry>(x); });
    }
  });
  for_each_routine(call_alone_routines{}, []<class Entry>() { register_trial<Entry>(0); });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
