#pragma once

// The routines under test are pure: knowing which function a pointer holds
// and the value it is called with, an optimiser may inline the call, hoist
// it out of the timing loop, merge the 256 calls of a pass into one or drop
// them all because every result is discarded. A call through a pointer it
// cannot see into may have any effect, so it must make every such call for
// real, with the value passed anew, at any optimisation level and through
// link-time optimisation.
//
// With GCC and Clang an empty asm statement that claims to change the value
// in its register costs no instruction. Other compilers get a volatile
// round trip, which they may not elide either.
template <class T>
inline T opaque(T value) {
#if defined(__GNUC__)
  asm volatile("" : "+r"(value));
  return value;
#else
  T volatile copy = value;
  return copy;
#endif
}
