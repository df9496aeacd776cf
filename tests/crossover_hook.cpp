// popcount_epochs' crossover on figures given, for check_crossover.py to
// hold against the tools' own: on standard input a case a line, a
// SET_BITS:RATIO for each value in the table's order; on standard output
// the crossover of each, in set bits (-1: none), a line each.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/epochs/figures/estimate.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream pairs(line);
    std::vector<int> set_bits;
    std::vector<ratio_estimate> ratios;
    int bits = 0;
    char colon = 0;
    double ratio = 0;
    while (pairs >> bits >> colon >> ratio) {
      set_bits.push_back(bits);
      // Only the ratio decides where the crossover lies; its interval
      // decides only how sure it is.
      ratios.push_back({{ratio, {ratio, ratio, 1.0}, unsteady_cause::none, 1, 1}, 0, 0});
    }
    std::cout << crossover_of(set_bits, ratios).set_bits << '\n';
  }
  return 0;
}
