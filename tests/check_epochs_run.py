"""popcount_epochs, two quick rounds, run as given (under an emulator too),
its results read back line by line: every trial of the trial table in its
order, each figure a number that fits the others. Per value b/a within its
interval, or unsteady, and the rounds counted; per width the crossover the
program states is the one the tools' crossover takes from its ratios; per
trial its cost within its interval, or unsteady, and between its cheapest
and its median epoch, over the call alone's as x call says.

usage: python3 check_epochs_run.py TOOLS_DIR [EMULATOR...] POPCOUNT_EPOCHS [-- OPTION...]
"""

import os
import re
import subprocess
import sys
from typing import Callable, Iterator, List

sys.path.insert(0, sys.argv[1])
from popcount_tools import trials  # noqa: E402
from popcount_tools.crossover import crossover_of_ratios  # noqa: E402

ROUNDS = 2
NUMBER = r"([0-9]+\.[0-9]+)"
INTERVAL = rf"(?:{NUMBER}-{NUMBER}|unsteady: (?:few epochs|few blocks|slow state))"
RATIO = re.compile(rf"^(\S+) +(\S+) +(0x[0-9a-f]+) +([0-9]+) +{NUMBER}[* ] +{INTERVAL} +[0-9]+  ([0-9]+) of ([0-9]+)$")
ANSWER = re.compile(r"^answer: (\S+ is (cheaper from [0-9]+ set bits? on|not cheaper than \S+ on the value with the "
                    r"most set bits) \((sure|not sure)\)(; |$))+")
CROSSOVER = re.compile(r"^  ([0-9]+)-bit: (\S+) is (cheaper from ([0-9]+) set bits? on|not cheaper than (\S+) on "
                       r"the value with the most set bits)")
TRIAL = re.compile(rf"^(\S+) +(0x[0-9a-f]+) +([0-9]*) +{NUMBER} +{INTERVAL} +{NUMBER}[! ] +[0-9]+ % +[0-9]+ +"
                   rf"(?:(?:[-+][0-9]+\.[0-9] %|-) +)?{NUMBER} +{NUMBER} +([0-9]+) of ([0-9]+)$")


def faults(text: str) -> Iterator[str]:
    lines = text.splitlines()
    # A processor without the instruction leaves its trials out, and says so.
    timed = (lambda w: w.counting) if "reference, the processor's own instruction: none" in text else \
        (lambda w: w.timed)
    slots = sum(len(w.values) * len(timed(w)) + 1 for w in trials.TABLE)
    first = rf"^{ROUNDS} rounds in [0-9.]+ s, in {ROUNDS} blocks \(.*\), each round timing all {slots} trials once"
    if not lines or not ANSWER.match(lines[0]):
        yield f'line 1: expected "answer: ..." with each width\'s crossover, found {lines[:1]}'
        return
    if len(lines) < 2 or not re.match(first, lines[1]):
        yield f'line 2: expected "{ROUNDS} rounds in ... s, in {ROUNDS} blocks (...), each round timing all {slots} ' \
              f'trials once", found {lines[1:2]}'
        return
    ratios = [m for m in map(RATIO.match, lines) if m]
    values = [(w, v) for w in trials.TABLE for v in w.values]
    if len(ratios) != len(values):
        yield f"{len(ratios)} lines of b/a, one per value of the table expected: {len(values)}"
        return
    for m, (width, value) in zip(ratios, values):
        clearing, tree = width.counting
        line = m.group(0)
        named = (tree.name, clearing.name, trials.hex_of(value, width.width), trials.set_bits_of(value))
        if (m.group(1), m.group(2), m.group(3), int(m.group(4))) != named:
            yield f"b/a of {clearing.name} on {named[2]} expected, found: {line}"
        ratio = float(m.group(5))
        if m.group(6) is not None and not 0 < float(m.group(6)) <= ratio <= float(m.group(7)):
            yield f"b/a outside its interval: {line}"
        if ratio <= 0:
            yield f"b/a not a ratio: {line}"
        if int(m.group(9)) != ROUNDS or int(m.group(8)) > ROUNDS:
            yield f"rounds with the tree cheaper not out of {ROUNDS}: {line}"
    for width in trials.TABLE:
        stated = [m for m in map(CROSSOVER.match, lines) if m and int(m.group(1)) == width.width]
        if len(stated) != 1 or stated[0].group(2) != width.counting[1].name:
            yield f"no crossover line of {width.width} bits naming {width.counting[1].name}"
            continue
        own = [(int(m.group(4)), float(m.group(5))) for m in ratios if m.group(2) == width.counting[0].name]
        if any(abs(ratio - 1) < 0.0001 for _, ratio in own):
            continue  # a ratio printed as 1.0000 may lie on either side of 1
        expected = crossover_of_ratios(own)
        found = int(stated[0].group(4)) if stated[0].group(4) else None
        if found != expected:
            yield (f"{width.width}-bit crossover stated at {found} set bits, its ratios give {expected}: "
                   f"{stated[0].group(0)}")
    yield from trial_faults([m for m in map(TRIAL.match, lines) if m], timed)


def trial_faults(found: List, timed: Callable) -> Iterator[str]:
    expected = [(r, v) for w in trials.TABLE for v in w.values for r in timed(w)]
    expected += [(w.call_alone, 0) for w in trials.TABLE]
    if len(found) != len(expected):
        yield f"{len(found)} lines of ns per call, one per trial of the table expected: {len(expected)}"
        return
    call_alone_ns = {routine.width: float(m.group(4)) for m, (routine, _) in zip(found, expected)
                     if routine.algorithm == trials.CALL_ALONE}
    # x call comes from the rounds in which neither epoch was disturbed; it
    # is the two figures' ratio where every epoch of both was usable.
    call_alone_whole = {routine.width: m.group(10) == m.group(11) for m, (routine, _) in zip(found, expected)
                        if routine.algorithm == trials.CALL_ALONE}
    for m, (routine, value) in zip(found, expected):
        line = m.group(0)
        bits = "" if routine.algorithm == trials.CALL_ALONE else str(trials.set_bits_of(value))
        if (m.group(1), m.group(2), m.group(3)) != (routine.name, trials.hex_of(value, routine.width), bits):
            yield f"the trial of {routine.name} on {trials.hex_of(value, routine.width)} expected, found: {line}"
            continue
        ns, times_call, cheapest, median = (float(m.group(k)) for k in (4, 7, 8, 9))
        if m.group(5) is not None and not 0 < float(m.group(5)) <= ns <= float(m.group(6)):
            yield f"ns per call outside its interval: {line}"
        if not cheapest <= ns <= median * 1.05 + 0.001 or cheapest > median:
            yield f"ns per call not among the cheaper usable epochs: {line}"
        whole = call_alone_whole[routine.width] and m.group(10) == m.group(11)
        if whole and abs(times_call - ns / call_alone_ns[routine.width]) > 0.006 * times_call + 0.006:
            yield f"x call is not ns per call over the call alone's ({call_alone_ns[routine.width]}): {line}"
        if int(m.group(11)) != ROUNDS or int(m.group(10)) > ROUNDS:
            yield f"usable epochs not out of {ROUNDS}: {line}"


def main() -> int:
    given = sys.argv[2:]
    options = given[given.index("--") + 1:] if "--" in given else []
    command = given[:len(given) - len(options) - (1 if options else 0)] + ["--rounds", str(ROUNDS), "--epoch-ms", "0.2"]
    command += options
    # The figures as a terminal wide enough shows them, a table's row a line.
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                          env={**os.environ, "COLUMNS": "1000"})
    text = done.stdout.decode(errors="replace")
    found = list(faults(text)) if done.returncode == 0 else [f"ended with status {done.returncode}"]
    for fault in found:
        print(f"FAIL: {fault}", file=sys.stderr)
    if found:
        sys.stderr.write(done.stderr.decode(errors="replace") + text)
        return 1
    print(f"ok: {' '.join(command)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
