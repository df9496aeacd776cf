#pragma once

// The routines under test are pure: told the called function and its
// argument, an optimiser may inline the call, hoist it out of the timing
// loop, merge the 256 calls of a pass into one or drop them because every
// result is discarded. Passing both through opaque() on every call hides
// them, so each call must be made for real, as an indirect call with the
// value loaded anew, at any optimisation level and through link-time
// optimisation.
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
