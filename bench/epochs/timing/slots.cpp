/*
 * Builds the flat list of slots that a round times, and tells from neighbours in that list which
 * slots belong together. slot_groups compares adjacent slots only, so it relies on report_slots
 * pushing a value's routines one after another and the calls alone at the end.
 */
#include "bench/epochs/timing/slots.h"

#include "bench/harness/hex.h"
#include "trial_table.h"

std::vector<slot> report_slots() {
  std::vector<slot> slots;
  for_each_width(trial_widths{}, [&slots]<class Width>() {
    for (const typename Width::word x : Width::values) {
      for_each_routine(typename Width::counting{}, [&slots, x]<class Entry>() {
        if (Entry::kind != algorithm::instruction || instruction_timed()) {
          slots.push_back({of_routine<Entry>(epoch_loops), x});
        }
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

std::vector<std::size_t> slot_groups(const std::vector<slot>& slots) {
  std::vector<std::size_t> sizes;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    // Testing k > 0 first keeps slots[k - 1] in range and makes the first slot open a group, so
    // sizes.back() exists below. Three routines on each of two values, then two calls alone, give
    // 3, 3, 2.
    const bool same = k > 0 && is_call_alone(slots[k]) == is_call_alone(slots[k - 1]) &&
                      (is_call_alone(slots[k]) || (slots[k].width == slots[k - 1].width &&
                                                   slots[k].value == slots[k - 1].value));
    if (same) {
      ++sizes.back();
    } else {
      sizes.push_back(1);
    }
  }
  return sizes;
}

bool instruction_timed() { return instruction_built && instruction_present(); }
