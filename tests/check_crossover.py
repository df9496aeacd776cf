"""popcount_epochs' crossover (bench/epochs/figures/estimate.cpp, through
crossover_hook) against the tools' (popcount_tools.crossover) on the same
figures: the tools' handmade cases, and seeded random ones over each
width's set bits with ratios on 1, a hair either side of it and far off.

usage: python3 check_crossover.py TOOLS_DIR [EMULATOR...] CROSSOVER_HOOK
"""

import math
import random
import subprocess
import sys
from typing import List, Optional, Tuple

sys.path.insert(0, sys.argv[1])
from popcount_tools import trials  # noqa: E402
from popcount_tools.crossover import crossover_of_ratios  # noqa: E402
from tests.test_crossover import CASES  # noqa: E402

Case = List[Tuple[int, float]]
RANDOM_CASES = 500  # per width


def random_cases(seed: int) -> List[Case]:
    rng = random.Random(seed)
    near_one = (1.0, math.nextafter(1.0, 0.0), math.nextafter(1.0, 2.0), 0.9999995, 1.0000005)
    cases = []
    for width in trials.WIDTHS:
        bits = [pair.set_bits for pair in trials.PAIRS if pair.width == width]
        for _ in range(RANDOM_CASES):
            # Mostly the shape a run has, dearer below a point and cheaper
            # above, with stray values on either side.
            point = rng.choice(bits + [max(bits) + 1])
            cases.append([(b, rng.choice(near_one) if rng.random() < 0.2 else
                           rng.uniform(0.2, 0.99) if (b >= point) != (rng.random() < 0.1) else rng.uniform(1.01, 3.0))
                          for b in bits])
    return cases


def text(answer: Optional[int]) -> str:
    return "-1" if answer is None else str(answer)


def main() -> int:
    cases = [ratios for ratios, _ in CASES] + random_cases(29)
    lines = "".join(" ".join(f"{bits}:{ratio!r}" for bits, ratio in case) + "\n" for case in cases)
    done = subprocess.run(sys.argv[2:], input=lines.encode(), capture_output=True)
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode(errors="replace"))
        print(f"FAIL: {sys.argv[-1]} ended with status {done.returncode}", file=sys.stderr)
        return 1
    said = done.stdout.decode().split()
    if len(said) != len(cases):
        print(f"FAIL: {len(said)} answers to {len(cases)} cases", file=sys.stderr)
        return 1
    faults = [(case, answer) for case, answer in zip(cases, said) if answer != text(crossover_of_ratios(case))]
    for case, answer in faults[:10]:
        print(f"FAIL: popcount_epochs says {answer}, the tools {text(crossover_of_ratios(case))}, on {case}",
              file=sys.stderr)
    if faults:
        return 1
    print(f"ok: popcount_epochs and the tools agree on {len(cases)} crossovers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
