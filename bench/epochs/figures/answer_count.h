#pragma once

#include <cstddef>
#include <string>
#include <vector>

// How far a run's figures answer what it asks: one build's each trial's ns
// per call and each value's b/a; two builds' each trial's B/A. A figure is
// answered where it has an interval (estimate.h) that lies within
// precision of its value either side (a share: 0.005 for +-0.5 %), its own
// interval, before any comparison with the record widens it.
struct answer_count {
  std::size_t asked = 0;
  std::vector<std::string> waiting;  // the figures not answered, in the slots' order
  // How many times the blocks so far the figures waited for would take,
  // were their intervals to narrow as the root of the blocks: the widest
  // half width over the precision, squared; an unsteady figure asks twice
  // the blocks. 1 where none waits.
  double blocks_factor = 1;
};
