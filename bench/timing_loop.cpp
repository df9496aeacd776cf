#include "bench/timing_loop.h"

#include <cstdint>

template <class Word>
int time_calls(int (*fn)(Word), Word x) {
  return timed_calls_ms(fn, x);
}

template int time_calls(int (*)(std::uint32_t), std::uint32_t);
template int time_calls(int (*)(std::uint64_t), std::uint64_t);
