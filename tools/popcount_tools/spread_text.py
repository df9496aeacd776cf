"""run-spread's figures as text: per trial and per value each run's figure
and their spread, per width each run's crossover, and on demand how each
estimator fares over all the trials."""

import statistics
from typing import Sequence

from .estimators import RATIO_ESTIMATORS, TRIAL_ESTIMATORS, Figure, crossovers, ratio_figures, trial_figures
from .names import printable
from .run_files import Run
from .wording import TRIAL_COLUMN


def summary_line(figures: Sequence[Figure]) -> str:
    spreads = [f.spread for f in figures]
    worst = max(figures, key=lambda f: f.spread)
    within = sum(1 for s in spreads if s <= 1)
    return (f"median +-{statistics.median(spreads):5.2f} %, worst +-{worst.spread:5.2f} % ({worst.label}), "
            f"within +-1 %: {within} of {len(figures)}")


def text(runs: Sequence[Run], candidates: bool = False) -> str:
    out = [f"{len(runs)} runs: " + ", ".join(printable(run.name) for run in runs) + "\n",
           "spread: (max - min) / (max + min)\n\n"]
    columns = "".join(f" {'run ' + str(k + 1):>8}" for k in range(len(runs)))
    stated = trial_figures(runs, TRIAL_ESTIMATORS["stated"])
    trials = stated or trial_figures(runs, TRIAL_ESTIMATORS["min"])
    assert trials is not None
    out.append(f"ns per call, {'as each run states it' if stated else 'each run' + chr(39) + 's cheapest figure'}\n")
    out.append(f"{'trial':<{TRIAL_COLUMN}} {'bits':>4}{columns} {'spread':>8}\n")
    for figure in trials:
        values = "".join(f" {value:8.3f}" for value in figure.per_run)
        out.append(f"{figure.label:<{TRIAL_COLUMN}} {figure.set_bits:4d}{values} {figure.spread:7.2f}%\n")
    ratio_name = "stated" if all(run.ratios for run in runs) else "ratio of min"
    ratios = ratio_figures(runs, RATIO_ESTIMATORS[ratio_name])
    assert ratios is not None
    how = "as each run states it" if ratio_name == "stated" else "the ratio of their cheapest figures"
    out.append(f"\nb/a, the tree over the bit-clearing routine ({how})\n")
    out.append(f"{'value':<{TRIAL_COLUMN}} {'bits':>4}{columns} {'spread':>8}\n")
    for figure in ratios:
        values = "".join(f" {value:8.4f}" for value in figure.per_run)
        out.append(f"{figure.label:<{TRIAL_COLUMN}} {figure.set_bits:4d}{values} {figure.spread:7.2f}%\n")
    out.append("\ncrossover, each run's: the fewest set bits from which the tree is cheaper on every value\n")
    for width, per_run in crossovers(ratios, len(runs)).items():
        words = " ".join("none" if bits is None else str(bits) for bits in per_run)
        out.append(f"  {width}-bit: {words}\n")
    if candidates:
        out.append("\ncandidates, the spread over trials (values for b/a)\n")
        for name, trial_estimator in TRIAL_ESTIMATORS.items():
            figures = trial_figures(runs, trial_estimator)
            if figures is not None:
                out.append(f"  ns per call, {name:<26} {summary_line(figures)}\n")
        for name, pair_estimator in RATIO_ESTIMATORS.items():
            figures = ratio_figures(runs, pair_estimator)
            if figures is not None:
                out.append(f"  b/a, {name:<34} {summary_line(figures)}\n")
    return "".join(out)
