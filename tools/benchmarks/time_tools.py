#!/usr/bin/env python3
"""Times every tool on many runs: 200 reports a side, and 200 against 10,
as users who keep their runs collect them, each trial's runs spread by
+-5 % as on a shared machine; and compare-runs on the sizes of its exact
tests (up to 60 runs in all: 20 + 20, 30 + 30, 40 + 20, 59 + 1), on 60 + 60
and on 1000 + 1000, paired too. Prints each tool's wall-clock seconds, the
median of three (one where it takes over 5 s; none past 300 s).

usage: python3 tools/benchmarks/time_tools.py [TOOLS_DIR]
  TOOLS_DIR  the tools to time (this checkout's unless given), so that an
             older checkout can be timed on the same reports
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
from tests.fixtures import noisy_runs, write_runs  # noqa: E402


LIMIT = 300


def timed(command):
    seconds = []
    for _ in range(3):
        start = time.monotonic()
        try:
            done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=LIMIT)
        except subprocess.TimeoutExpired:
            return None, f"over {LIMIT} s"
        seconds.append(time.monotonic() - start)
        if done.returncode != 0:
            return None, done.stderr.decode(errors="replace").strip().splitlines()[-1:]
        if seconds[-1] > 5:
            break
    return statistics.median(seconds), None


def main():
    tools = sys.argv[1] if len(sys.argv) > 1 else HERE
    with tempfile.TemporaryDirectory() as work:
        sides = {"a200": (200, 1, 1.0), "b200": (200, 2, 1.01), "b10": (10, 3, 1.01)}
        sizes = ((20, 20), (30, 30), (40, 20), (59, 1), (60, 60), (1000, 1000))
        for a, b in sizes:
            sides.setdefault(f"a{a}", (a, 4, 1.0))
            sides.setdefault(f"b{b}", (b, 5, 1.01))
        for name, (count, seed, scale) in sides.items():
            write_runs(os.path.join(work, name), noisy_runs(count, seed, lambda routine, value, s=scale: s, 0.05))
        a200 = [os.path.join(work, "a200", f"run-{k}.txt") for k in range(1, 201)]
        exact = []
        for a, b in sizes:
            folders = [os.path.join(work, f"a{a}"), os.path.join(work, f"b{b}")]
            exact.append((f"compare-runs, {a} against {b}", ["compare-runs", *folders]))
            if a == b:
                exact.append((f"compare-runs --paired, {a} pairs", ["compare-runs", "--paired", *folders]))
        cases = [
            ("summarize-runs, 200 runs", ["summarize-runs", *a200]),
            ("summarize-runs --json, 200 runs", ["summarize-runs", "--json", *a200]),
            ("plot-report, 200 runs", ["plot-report", "-o", os.path.join(work, "chart.png"), *a200]),
            ("compare-runs, 200 against 200", ["compare-runs", os.path.join(work, "a200"), os.path.join(work, "b200")]),
            ("compare-runs, 200 against 10", ["compare-runs", os.path.join(work, "a200"), os.path.join(work, "b10")]),
            ("compare-runs --paired, 200 pairs",
             ["compare-runs", "--paired", os.path.join(work, "a200"), os.path.join(work, "b200")]),
            ("run-spread, 200 runs", ["run-spread", *a200]),
            *exact,
        ]
        print(f"tools: {tools}\n{'case':<36} {'seconds':>8}")
        for label, (tool, *arguments) in cases:
            if not os.path.exists(os.path.join(tools, tool)):
                print(f"{label:<36} {'(none)':>8}")
                continue
            seconds, error = timed([sys.executable, os.path.join(tools, tool), *arguments])
            print(f"{label:<36} {seconds:8.2f}" if error is None else f"{label:<36} {error}", flush=True)


if __name__ == "__main__":
    main()
