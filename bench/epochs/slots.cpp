/*
 * Flattens the compile-time trial table into a run-time list of slots, whose indexes the timing
 * code uses to name them.
 */
#include "bench/epochs/slots.h"

#include "bench/harness/hex.h"
#include "trial_table.h"

std::vector<slot> report_slots() {
  std::vector<slot> slots;
  for_each_width(trial_widths{}, [&slots]<class Width>() {
    static_assert(length_of<typename Width::counting> == 2, "a value's slots are a pair");
    // Values are the outer loop and routines the inner one, which keeps a value's two routines
    // next to each other.
    for (const typename Width::word x : Width::values) {
      for_each_routine(typename Width::counting{}, [&slots, x]<class Entry>() {
        slots.push_back({of_routine<Entry>(epoch_loops), x});
      });
    }
  });
  for_each_routine(call_alone_routines{}, [&slots]<class Entry>() {
    slots.push_back({of_routine<Entry>(epoch_loops), 0});
  });
  return slots;
}

std::string trial_name(const slot& timed) {
  return std::string(timed.routine) + "/" + hex_of(timed.value, timed.width);
}
