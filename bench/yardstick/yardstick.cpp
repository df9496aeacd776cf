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

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/trial_values.h"
#include "popcount/routines.h"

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

template <class Word, int (*routine)(Word)>
void register_trial(const char* name, Word x) {
  char value[19];
  std::snprintf(value, sizeof value, "0x%0*" PRIx64, static_cast<int>(2 * sizeof(Word)),
                static_cast<std::uint64_t>(x));
  benchmark::RegisterBenchmark((std::string(name) + "/" + value).c_str(), calls_to<Word, routine>,
                               x);
}

}  // namespace

int main(int argc, char** argv) {
  for (const std::uint32_t x : values32) {
    for_each_routine(routines32{}, [x]<class Entry>() {
      register_trial<typename Entry::word, Entry::routine>(Entry::label, x);
    });
  }
  for (const std::uint64_t x : values64) {
    for_each_routine(routines64{}, [x]<class Entry>() {
      register_trial<typename Entry::word, Entry::routine>(Entry::label, x);
    });
  }
  for_each_routine(floor_routines{}, []<class Entry>() {
    register_trial<typename Entry::word, Entry::routine>(Entry::label, 0);
  });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
