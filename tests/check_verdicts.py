"""The verdicts of popcount_epochs --versus (verdict_dump, made from
bench/epochs/figures/verdict.cpp and verdicts.h) against the verdicts compare-runs
gives (popcount_tools.verdicts), on ratios and intervals around the
threshold and 1: one definition of the words and the threshold for both,
and here the rules that apply them. An interval that leaves 1 out is a
difference significant at its level, a p-value under it; one that holds
less than 1 - alpha could not be.

usage: python3 check_verdicts.py TOOLS_DIR [EMULATOR...] VERDICT_DUMP
"""

import itertools
import subprocess
import sys

sys.path.insert(0, sys.argv[1])
from popcount_tools import verdicts  # noqa: E402

RATIOS = (0.97, 0.989, 0.99, 0.991, 0.999, 1.0, 1.001, 1.009, 1.01, 1.011, 1.03)
COVERAGES = (0.979, 0.95, 0.94)


def cases():
    """Each ratio with an interval wholly on its side of 1, reaching 1, and
    across it, at each coverage."""
    for ratio, coverage in itertools.product(RATIOS, COVERAGES):
        for low, high in ((ratio * 0.998, ratio * 1.002), (min(ratio, 1.0), max(ratio, 1.0)),
                          (min(ratio, 1.0) - 0.001, max(ratio, 1.0) + 0.001)):
            yield ratio, low, high, coverage


def expected(ratio, low, high, coverage):
    significant = not low <= 1 <= high
    return verdicts.verdict(0.0 if significant else 1.0, ratio, verdicts.THRESHOLD, coverage < 1 - verdicts.ALPHA)


def main() -> int:
    given = list(cases())
    done = subprocess.run(sys.argv[2:] + [repr(x) for case in given for x in case], stdin=subprocess.DEVNULL,
                          capture_output=True)
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode(errors="replace"))
        print(f"FAIL: {sys.argv[-1]} ended with status {done.returncode}", file=sys.stderr)
        return 1
    made = done.stdout.decode().splitlines()
    faults = [(case, cpp, expected(*case)) for case, cpp in itertools.zip_longest(given, made)
              if cpp != expected(*case)]
    for case, cpp, tools in faults:
        print(f"FAIL: B/A {case[0]}, interval {case[1]:.6f}-{case[2]:.6f} at {case[3] * 100:g} %: the program says "
              f"{cpp!r}, compare-runs {tools!r}", file=sys.stderr)
    if not faults:
        print(f"ok: the program's verdicts are compare-runs' ({len(given)} cases)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
