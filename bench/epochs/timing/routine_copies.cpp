// The routines' copies for the placements past the first, built with the
// routines' own options: the same algorithm compiled the same way as in the
// routines' files, so the same machine code, each copy on a 64-byte
// boundary of its own.
#include <utility>

#include "bench/epochs/timing/epoch_loops.h"
#include "bench/harness/routine_code.h"

template <class Entry, unsigned placement>
int routine_copy(typename Entry::word x) {
  return code_of<Entry>()(x);
}

// Outside the anonymous namespace: a table whose type names it there would
// be this file's alone, and a compiler may drop it, and the copies with it.
template <class Entry>
using entry_copies = std::array<int (*)(typename Entry::word), placement_count - 1>;

namespace {

template <class Entry, std::size_t... placement>
constexpr entry_copies<Entry> copies_of(std::index_sequence<placement...> /*placements*/) {
  return {routine_copy<Entry, placement + 1>...};
}

}  // namespace

// Every copy's address, which makes each copy here, with this file's
// options; the loops call them by name, so nothing reads the table itself.
extern const per_routine<entry_copies, all_routines> routine_copies;
const per_routine<entry_copies, all_routines> routine_copies =
    make_per_routine<entry_copies>(all_routines{}, []<class Entry>() {
      return copies_of<Entry>(std::make_index_sequence<placement_count - 1>());
    });
