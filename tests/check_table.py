"""The trial table as the C++ programs are made from it (table_dump, made
from trials.json by cmake/trial_table.cmake) against the table the tools
and the tests read (popcount_tools.trials): fact by fact, in order.

usage: python3 check_table.py TOOLS_DIR [EMULATOR...] TABLE_DUMP
"""

import subprocess
import sys

sys.path.insert(0, sys.argv[1])
from popcount_tools import trials  # noqa: E402


def expected():
    for width in trials.TABLE:
        yield " ".join(["width", str(width.width)] + [trials.hex_of(v, width.width) for v in width.values])
        for routine in width.routines:
            reported = " report" if routine in width.counting else ""
            yield f"routine {routine.name} {routine.width} {routine.algorithm}{reported}"


def main() -> int:
    done = subprocess.run(sys.argv[2:], stdin=subprocess.DEVNULL, capture_output=True)
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode(errors="replace"))
        print(f"FAIL: {sys.argv[-1]} ended with status {done.returncode}", file=sys.stderr)
        return 1
    made = done.stdout.decode().splitlines()
    wanted = list(expected())
    if made == wanted:
        print(f"ok: the C++ table is the tools' table ({len(wanted)} facts)")
        return 0
    for k in range(max(len(made), len(wanted))):
        cpp = made[k] if k < len(made) else "(nothing)"
        tools = wanted[k] if k < len(wanted) else "(nothing)"
        if cpp != tools:
            print(f"FAIL: fact {k + 1}: the C++ table says \"{cpp}\", the tools' table \"{tools}\"", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
