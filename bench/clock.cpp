#include "bench/clock.h"

#include <chrono>

namespace {

const std::chrono::steady_clock::time_point program_start = std::chrono::steady_clock::now();

}  // namespace

int clock_ms() {
  const auto since_start = std::chrono::steady_clock::now() - program_start;
  // duration_cast truncates, so a reading counts whole milliseconds.
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count());
}
