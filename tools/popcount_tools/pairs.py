"""compare-runs --run's runs: two programs run in adjacent pairs, each
into a folder of runs of its own, only whole pairs kept."""

import os
from typing import Callable, Dict, List, Optional

from . import compare, report
from .bench_process import RunFailed
from .errors import ToolError
from .runs import run_into


def run_pairs(benches: Dict[str, str], pairs: int, cpu: Optional[int], folder: str,
              show: Callable[[str, int, int], None], done: Callable[[], None]) -> Dict[str, List[report.Report]]:
    """Runs A and B in turn, pair by pair, the order alternating (A B, B A,
    ...), into folder/a and folder/b; show(label, runs done, trials done) as
    they go, done() after each run. Only whole pairs are kept: where a run
    fails or a signal comes, the pair's first run goes too, and the error
    says how many pairs are kept. A and B must print the same table, as the
    first pair shows."""
    reports: Dict[str, List[report.Report]] = {"a": [], "b": []}
    pair = 1
    try:
        for pair in range(1, pairs + 1):
            order = ("a", "b") if pair % 2 else ("b", "a")
            for turn, side in enumerate(order):
                first = reports[side][0] if reports[side] else None
                label = f"pair {pair} of {pairs}, {side.upper()}"

                def shown(trials: int, label: str = label, runs_done: int = 2 * (pair - 1) + turn) -> None:
                    show(label, runs_done, trials)
                try:
                    reports[side].append(run_into(benches[side], cpu, os.path.join(folder, side), pair,
                                                  f"pair {pair}, {side.upper()}", first, shown))
                finally:
                    done()
            if pair == 1:
                # Programs that print different tables cannot be compared:
                # said now, not after every pair.
                try:
                    compare.check_same_table(reports["a"][0], reports["b"][0])
                except ToolError as error:
                    raise RunFailed(str(error))
    except BaseException:
        for side in reports:
            if len(reports[side]) == pair:
                os.unlink(os.path.join(folder, side, f"run-{pair}.txt"))
                reports[side].pop()
        raise
    return reports
