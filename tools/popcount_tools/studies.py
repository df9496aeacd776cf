"""The studies of popcount_epochs' figures (tools/benchmarks/): runs of the
program pinned to one core, each run's JSON kept under a name of its own
once it is whole, the machine's load beside it, and busy loops that make the
conditions a shared machine puts a run under. Nothing here prints or ends
the tool: a failure is a ToolError, a signal Stopped."""

import os
import subprocess
import sys
import time
from typing import Callable, List, Optional, Sequence

from . import outputs, spread
from .errors import ToolError

Show = Callable[[float], None]  # the fraction of the run done so far


def load_average() -> Optional[float]:
    try:
        return os.getloadavg()[0]
    except (AttributeError, OSError):
        return None


def run_epochs(program: str, arguments: Sequence[str], cpu: int, json_path: str, show: Show) -> spread.Run:
    """One run of popcount_epochs on core cpu, its JSON saved as json_path
    once the run has ended well and the file reads as a run."""
    partial = os.path.join(os.path.dirname(json_path) or ".", "." + os.path.basename(json_path) + ".partial")
    command = [program, *arguments, "--json", partial]
    try:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, preexec_fn=lambda: os.sched_setaffinity(0, {cpu}))
    except (OSError, subprocess.SubprocessError) as error:
        raise ToolError(f"cannot start {program} on core {cpu}: {error}")
    try:
        assert process.stderr is not None
        errors = []
        for line in process.stderr:
            text = line.decode(errors="replace").strip()
            if "% done" in text:
                show(float(text.split("% done")[0].rsplit(" ", 2)[-2]) / 100)
            else:
                errors.append(text)
        status = process.wait()
        if status != 0:
            raise ToolError(f"{program} {'was stopped by signal ' + str(-status) if status < 0 else 'ended with status ' + str(status)}"
                            + (f": {errors[-1]}" if errors else ""))
        with open(partial, "rb") as file:
            data = file.read()
        run = spread.read_run(data, json_path)
        os.replace(partial, json_path)
        return run
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        if os.path.exists(partial):
            os.unlink(partial)


class BusyLoops:
    """Processes that keep cores busy, at the lowest priority, for as long
    as the block runs: with cores, each pinned to its core."""

    def __init__(self, cores: Sequence[int], nice: int = 19):
        self.cores = list(cores)
        self.nice = nice
        self.processes: List[subprocess.Popen] = []

    def __enter__(self) -> "BusyLoops":
        for core in self.cores:
            def pin(core: int = core) -> None:
                os.sched_setaffinity(0, {core})
                os.nice(self.nice)
            self.processes.append(subprocess.Popen([sys.executable, "-c", "while True: pass"],
                                                   stdin=subprocess.DEVNULL, preexec_fn=pin))
        return self

    def __exit__(self, *exception) -> None:
        for process in self.processes:
            process.kill()
        for process in self.processes:
            process.wait()
        self.processes.clear()


def prepare(folder: str) -> None:
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as error:
        raise ToolError(f"{folder}: cannot make the folder: {outputs.reason(error)}")


def wait_a_little() -> None:
    time.sleep(1)
