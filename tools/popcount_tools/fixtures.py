"""Reports for the tests, made from the program's own report in
tests/fixtures: the one generator every test of the tools takes its runs
from."""

import os
import random
import re
import subprocess
import sys
import tempfile
import unittest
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


RUNS = os.path.join(FIXTURES, "runs")  # three handmade runs whose figures check_summary works out
STANDIN = os.path.join(FIXTURES, "standin_bench.sh")


def edit(data: bytes, number: int, old: bytes, new: bytes) -> bytes:
    """The report with line number's first old replaced by new."""
    lines = data.split(b"\n")
    assert old in lines[number - 1], (number, old)
    lines[number - 1] = lines[number - 1].replace(old, new, 1)
    return b"\n".join(lines)


def swap(data: bytes, first: int, second: int) -> bytes:
    lines = data.split(b"\n")
    lines[first - 1], lines[second - 1] = lines[second - 1], lines[first - 1]
    return b"\n".join(lines)


def crlf(data: bytes) -> bytes:
    return re.sub(b"\n", b"\r\n", data)


def tool(name: str, *arguments: str, **options):
    """Runs tools/NAME as a user does; its status, standard output and
    standard error."""
    options.setdefault("stdin", subprocess.DEVNULL)
    options.setdefault("stdout", subprocess.PIPE)
    options.setdefault("stderr", subprocess.PIPE)
    done = subprocess.run([sys.executable, os.path.join(TOOLS, name), *arguments], **options)
    return done.returncode, done.stdout or b"", done.stderr or b""


class Folder(unittest.TestCase):
    """A test with a folder of its own."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def path(self, *names: str) -> str:
        return os.path.join(self.dir, *names)

    def write(self, name: str, data: bytes) -> str:
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def read(self, *names: str) -> bytes:
        with open(self.path(*names), "rb") as file:
            return file.read()

    def assertNoTraceback(self, err: bytes):
        self.assertNotIn(b"Traceback", err)
        self.assertNotIn(b"Exception ignored", err)
