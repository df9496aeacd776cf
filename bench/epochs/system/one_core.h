#pragma once

// Holds this process, and every process it starts from now on, to the
// core it runs on now, where it may run on more than one; returns that
// core, or -1 where the system cannot hold a process to a core (macOS) or
// does not say which it runs on.
int hold_to_one_core();
