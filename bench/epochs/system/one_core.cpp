#include "bench/epochs/system/one_core.h"

#if defined(__linux__)
#include <sched.h>
#endif

int hold_to_one_core() {
#if defined(__linux__)
  const int core = sched_getcpu();
  if (core < 0) {
    return -1;
  }
  cpu_set_t cores;
  CPU_ZERO(&cores);
  CPU_SET(static_cast<unsigned>(core), &cores);
  // A process's affinity passes to the processes it starts.
  return sched_setaffinity(0, sizeof cores, &cores) == 0 ? core : -1;
#else
  return -1;
#endif
}
