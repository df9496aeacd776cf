/*
 * Builds the table of moved timing copies, handing each report routine copy_count indices to
 * expand.
 */
#include "bench/probe/copy_code.h"

const per_routine<moved_copies, report_routines> moved_copies_of_routines =
    make_per_routine<moved_copies>(report_routines{}, []<class Entry>() {
      return moved_copies_of<Entry>(std::make_index_sequence<copy_count>());
    });
