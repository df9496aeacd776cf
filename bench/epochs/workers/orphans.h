#pragma once

// Whatever a worker starts ends with the run, even a process that left the
// worker's process group and session (setsid): the leader takes in every
// such process whose parent ends (Linux's child subreaper), and ends them
// all once its workers have gone. Elsewhere only the workers' process
// groups are ended.
void take_in_orphans();
void end_orphans();
