// The trial table as the programs are made from it, one line per fact, for
// check_table.py to hold against the table the tools read:
//   width BITS VALUE...
//   routine LABEL BITS ALGORITHM [report]   (in the table's order: the
//                                   counting routines, then the call alone;
//                                   report: one the report times)
#include <cstdio>

#include "bench/harness/hex.h"
#include "trial_table.h"

namespace {

const char* name_of(algorithm kind) {
  switch (kind) {
    case algorithm::clearing_lowest_bit:
      return "clearing lowest bit";
    case algorithm::pairwise_sum_tree:
      return "pairwise-sum tree";
    case algorithm::instruction:
      return "instruction";
    case algorithm::call_alone:
      return "call alone";
  }
  return "?";
}

}  // namespace

int main() {
  const auto print_routine = []<class Entry>() {
    std::printf("routine %s %d %s%s\n", Entry::label, Entry::width, name_of(Entry::kind),
                in_report(Entry::kind) ? " report" : "");
  };
  for_each_width(trial_widths{}, [&]<class Width>() {
    std::printf("width %d", Width::bits);
    for (const typename Width::word x : Width::values) {
      std::printf(" %s", hex_of(x, Width::bits).c_str());
    }
    std::printf("\n");
    for_each_routine(typename Width::counting{}, print_routine);
    for_each_routine(typename Width::call_alone{}, print_routine);
  });
  return 0;
}
