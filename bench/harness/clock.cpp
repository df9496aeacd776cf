#include "bench/harness/clock.h"

namespace {

const wall_clock::time_point program_start = wall_clock::now();

}  // namespace

int clock_ms(wall_clock::time_point reading) {
  // duration_cast truncates, so a reading counts whole milliseconds.
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(reading - program_start).count());
}
