"""popcount_epochs' folders as its design has them: each folder of
bench/epochs includes only folders that do not include it back, directly
or through others, so that the parts stand in one order (bench/epochs/
CMakeLists.txt names it). Fails naming the folders of a cycle.

usage: python3 check_layout.py SOURCE_DIR
"""

import os
import re
import sys
from typing import Dict, List, Set

INCLUDE = re.compile(r'^#include "bench/epochs/([a-z_]+)/[a-z_]+\.h"', re.MULTILINE)


def folder_includes(root: str) -> Dict[str, Set[str]]:
    """Per folder of bench/epochs, the other folders its files include."""
    found: Dict[str, Set[str]] = {}
    base = os.path.join(root, "bench", "epochs")
    for folder in sorted(os.listdir(base)):
        path = os.path.join(base, folder)
        if not os.path.isdir(path):
            continue
        found[folder] = set()
        for name in sorted(os.listdir(path)):
            with open(os.path.join(path, name), encoding="utf-8") as file:
                found[folder] |= set(INCLUDE.findall(file.read())) - {folder}
    return found


def cycle(graph: Dict[str, Set[str]]) -> List[str]:
    """A cycle of folders, each including the next, or none."""
    state: Dict[str, int] = {}  # 1: on the path being walked, 2: done
    path: List[str] = []

    def walk(folder: str) -> List[str]:
        state[folder] = 1
        path.append(folder)
        for other in sorted(graph.get(folder, ())):
            if state.get(other) == 1:
                return path[path.index(other):] + [other]
            if other not in state:
                found = walk(other)
                if found:
                    return found
        path.pop()
        state[folder] = 2
        return []

    for folder in sorted(graph):
        if folder not in state:
            found = walk(folder)
            if found:
                return found
    return []


def main() -> int:
    graph = folder_includes(sys.argv[1])
    found = cycle(graph)
    if found:
        print(f"FAIL: bench/epochs: {' includes '.join(found)}", file=sys.stderr)
        return 1
    print(f"ok: bench/epochs' {len(graph)} folders include one another in one order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
