"""A folder of runs, one rule for every tool that reads reports: a folder
stands for its measured runs, run-K.txt as repeat-runs names them, or
where it has none for its derived reports, estimate-K.txt as a set of
popcount_epochs --report is named, in the order of K. A folder of both
mixes measured runs with derived ones, and is refused."""

import glob
import os
import re
from typing import Dict, List, Optional, Sequence, Tuple

from .errors import ToolError
from .outputs import STDIO

# The rule as every tool's --help says it.
RULE = """\
A folder given for reports stands for its runs (run-K.txt), or where it
has none for its derived reports (estimate-K.txt), in the order of K; a
folder of both kinds is refused."""

KINDS = ("run", "estimate")
# A measured run, or a derived one: K its number.
RUN_NUMBER = re.compile(r"(?:run|estimate)-(\d+)\.txt$")


def number_of(path: str) -> Optional[int]:
    """K of a run-K.txt or an estimate-K.txt; None for another name."""
    found = RUN_NUMBER.search(os.path.basename(path))
    return int(found.group(1)) if found else None


def numbered_reports(folder: str) -> List[Tuple[int, str]]:
    """The reports a folder stands for, with their numbers, by K."""
    found: Dict[str, List[Tuple[int, str]]] = {}
    for kind in KINDS:
        paths = glob.glob(os.path.join(glob.escape(folder), f"{kind}-*.txt"))
        found[kind] = sorted((number, path) for path in paths for number in [number_of(path)] if number is not None)
    if found["run"] and found["estimate"]:
        raise ToolError(f"{folder}: holds both runs (run-K.txt) and derived reports (estimate-K.txt): give the "
                        "reports of one kind")
    numbered = found["run"] or found["estimate"]
    if not numbered:
        raise ToolError(f"{folder}: no runs (run-K.txt) or derived reports (estimate-K.txt) in the folder")
    return numbered


def reports_of(paths: Sequence[str]) -> List[str]:
    """The paths given for reports, each folder among them in place of the
    reports it stands for."""
    found: List[str] = []
    for path in paths:
        if path != STDIO and os.path.isdir(path):
            found += [report for _, report in numbered_reports(path)]
        else:
            found.append(path)
    return found
