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

bool hold_to_core(int core) {
#if defined(__linux__)
  if (core < 0 || core >= CPU_SETSIZE) {
    return false;
  }
  cpu_set_t cores;
  CPU_ZERO(&cores);
  CPU_SET(static_cast<unsigned>(core), &cores);
  return sched_setaffinity(0, sizeof cores, &cores) == 0;
#else
  (void)core;
  return false;
#endif
}
