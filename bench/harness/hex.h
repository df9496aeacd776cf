#pragma once

#include <cstdint>
#include <string>

// A value as the tools and the programs' outputs name it: 0x and all the
// hex digits of a word of width bits, 0x00000011 for 32.
std::string hex_of(std::uint64_t value, int width);
