"""Reports for the tests, made from the program's own report in
tests/fixtures: the one generator every test of the tools takes its runs
from."""

import os
import random
from typing import Callable, Dict, List, Sequence

from . import report

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fixtures")
TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def fixture(name: str) -> bytes:
    with open(os.path.join(FIXTURES, name), "rb") as file:
        return file.read()


GOOD = fixture("report.txt")
TRIAL_LINES = sorted(report.TRIAL_AT)
BASE = {t.line: t.seconds for t in report.read_report(GOOD, "report.txt").trials}


def report_bytes(seconds_by_line: Dict[int, float]) -> bytes:
    """The program's report with trial line L taking seconds_by_line[L]."""
    lines = GOOD.split(b"\n")
    for line, seconds in seconds_by_line.items():
        head = lines[line - 1].rsplit(b":", 1)[0]
        lines[line - 1] = head + b":" + f"{seconds:7.4f} sec".encode()
    return b"\n".join(lines)


def runs_of(seconds_by_line: Dict[int, Sequence[float]]) -> List[report.Report]:
    """Reports made from the program's report, trial line L of run k taking
    seconds_by_line[L][k]; every other trial as in the report."""
    count = len(next(iter(seconds_by_line.values())))
    return report.read_set([(report_bytes({line: seconds[run] for line, seconds in seconds_by_line.items()}),
                             f"run-{run + 1}.txt") for run in range(count)])


def noisy_seconds(count: int, seed: int, scale: Callable[[str, int], float] = lambda routine, value: 1.0,
                  noise: float = 0.004):
    """count runs' seconds of every trial line, each within +-noise (0.4 %)
    of the report's (times scale) by a fixed seed."""
    rng = random.Random(seed)
    seconds = {}
    for line in TRIAL_LINES:
        routine, width, index = report.TRIAL_AT[line]
        value = (report.VALUES32 if width == 32 else report.VALUES64)[index]
        seconds[line] = [round(BASE[line] * scale(routine, value) * (1 + rng.uniform(-noise, noise)), 4)
                         for _ in range(count)]
    return seconds


def noisy_runs(count: int, seed: int, scale: Callable[[str, int], float] = lambda routine, value: 1.0,
               noise: float = 0.004):
    return runs_of(noisy_seconds(count, seed, scale, noise))


def write_runs(folder: str, reports: Sequence[report.Report], numbers: Sequence[int] = ()) -> List[str]:
    """The reports as folder/run-K.txt (K from numbers, else 1, 2, ...), as
    repeat-runs leaves them; their paths."""
    os.makedirs(folder, exist_ok=True)
    paths = []
    for k, read in enumerate(reports):
        path = os.path.join(folder, f"run-{numbers[k] if numbers else k + 1}.txt")
        with open(path, "wb") as file:
            file.write(b"".join(line + b"\n" for line in read.lines))
        paths.append(path)
    return paths
