/*
 * Pairs each routine of the trial table with its timing loop and a single untimed call, behind
 * function pointers of one type, so that callers can run routines of different word widths from
 * one table.
 */
#include "bench/epochs/epoch_loops.h"

template <class Word, int (*routine)(Word)>
timed_span epoch_calls_to(Word x, int pass_count) {
  return direct_calls<Word, routine>(x, pass_count);
}

namespace {

// The value is narrowed to Word before the timed loop starts.
template <class Word, int (*routine)(Word)>
timed_span epoch_of(std::uint64_t value, int pass_count) {
  return epoch_calls_to<Word, routine>(static_cast<Word>(value), pass_count);
}

template <class Word, int (*routine)(Word)>
int count_of(std::uint64_t value) {
  return routine(static_cast<Word>(value));
}

}  // namespace

// Made here, so that each loop is built under this file's placement
// options.
const per_routine<epoch_loop_of, all_routines> epoch_loops =
    make_per_routine<epoch_loop_of>(all_routines{}, []<class Entry>() {
      using word = typename Entry::word;
      return epoch_loop{Entry::label, Entry::width, Entry::kind == algorithm::call_alone,
                        epoch_of<word, Entry::routine>, count_of<word, Entry::routine>};
    });
