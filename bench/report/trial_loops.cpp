/*
 * Defines the directly calling loop and instantiates it for each report routine by storing its
 * address in the table.
 */
#include "bench/report/trial_loops.h"

template <class Word, int (*routine)(Word)>
int time_calls_to(Word x) {
  return elapsed_ms(direct_calls<Word, routine>(x, passes));
}

const per_routine<trial_loop, report_routines> trial_loops = make_per_routine<trial_loop>(
    report_routines{},
    []<class Entry>() { return time_calls_to<typename Entry::word, Entry::routine>; });
