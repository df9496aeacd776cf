// Copies of the counting routines, built with the routines' own options:
// the same algorithm compiled the same way as in the routines' file, so
// the same machine code, each copy on a 64-byte boundary of its own.
#include <cstdint>
#include <utility>

#include "bench/probe/copy_code.h"

template <class Word, int (*code)(Word), unsigned copy>
int routine_copy(Word x) {
  return code(x);
}

namespace {

template <class Entry, std::size_t... copy>
constexpr routine_copies<Entry> routine_copies_of(std::index_sequence<copy...> /*copies*/) {
  return {routine_copy<typename Entry::word, code_of<Entry>(), copy>...};
}

}  // namespace

const per_routine<routine_copies, report_routines> routine_copies_of_routines =
    make_per_routine<routine_copies>(report_routines{}, []<class Entry>() {
      return routine_copies_of<Entry>(std::make_index_sequence<copy_count>());
    });
