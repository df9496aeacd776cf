#pragma once

// Every routine of the library: the counting routines the report times, the
// processor's own instruction and the call alone beside them, for the trial
// table, which names them all.
#include "popcount/call_alone.h"
#include "popcount/instruction.h"
#include "popcount/popcount.h"
