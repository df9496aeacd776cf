#include "bench/epochs/epoch_loops.h"

#include <cstdint>

#include "popcount/call_alone.h"
#include "popcount/popcount.h"

template <class Word, int (*routine)(Word)>
timed_span epoch_calls_to(Word x, int pass_count) {
  return direct_calls<Word, routine>(x, pass_count);
}

template timed_span epoch_calls_to<std::uint32_t, popcnt_a>(std::uint32_t, int);
template timed_span epoch_calls_to<std::uint32_t, popcnt_b>(std::uint32_t, int);
template timed_span epoch_calls_to<std::uint64_t, popcnt64_a>(std::uint64_t, int);
template timed_span epoch_calls_to<std::uint64_t, popcnt64_b>(std::uint64_t, int);
template timed_span epoch_calls_to<std::uint32_t, call_alone>(std::uint32_t, int);
template timed_span epoch_calls_to<std::uint64_t, call_alone64>(std::uint64_t, int);
