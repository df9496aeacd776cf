#pragma once

#include <cstdint>

// The values each routine is timed on, in the order of the report: counts
// 0, 1 (lowest and highest bit), then doubling up to every bit set.
constexpr std::uint32_t values32[] = {0x00000000, 0x00000001, 0x80000000, 0x00000011,
                                      0x00001111, 0x11111111, 0x55555555, 0xFFFFFFFF};
constexpr std::uint64_t values64[] = {0x0000000000000000, 0x0000000000000001, 0x0000000100000001,
                                      0x0001000100010001, 0x0101010101010101, 0x1111111111111111,
                                      0x5555555555555555, 0xFFFFFFFFFFFFFFFF};
