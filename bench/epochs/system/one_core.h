#pragma once

// Holds this process, and every process it starts from now on, to the
// core it runs on now, where it may run on more than one; returns that
// core, or -1 where the system cannot hold a process to a core (macOS) or
// does not say which it runs on.
int hold_to_one_core();

// Holds this process, and every process it starts from now on, to core;
// false where the system cannot (not Linux) or that core is not one it
// may run on.
bool hold_to_core(int core);
constexpr bool cores_held =
#if defined(__linux__)
    true;
#else
    false;
#endif
