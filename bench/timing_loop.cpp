#include "bench/timing_loop.h"

#include <cstdint>

#include "popcount/popcount.h"

template <class Word, int (*routine)(Word)>
int time_calls_to(Word x) {
  return elapsed_ms(direct_calls<Word, routine>(x, passes));
}

template int time_calls_to<std::uint32_t, popcnt_a>(std::uint32_t);
template int time_calls_to<std::uint32_t, popcnt_b>(std::uint32_t);
template int time_calls_to<std::uint64_t, popcnt64_a>(std::uint64_t);
template int time_calls_to<std::uint64_t, popcnt64_b>(std::uint64_t);

template <class Word>
int time_calls(int (*fn)(Word), Word x) {
  return elapsed_ms(calls_through(fn, x, passes));
}

template int time_calls(int (*)(std::uint32_t), std::uint32_t);
template int time_calls(int (*)(std::uint64_t), std::uint64_t);
