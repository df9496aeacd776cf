"""A comparison of two sets of reports as text and as JSON."""

import json

from . import compare
from .wording import plural, routine_and_value

VERDICT_WORDS = {"within": "within {threshold}"}


def verdict_words(verdict: str, threshold: float) -> str:
    return VERDICT_WORDS.get(verdict, verdict).format(threshold=f"{threshold * 100:g} %")


def runs_to_decide(paired: bool) -> int:
    count = 1
    while (compare.smallest_p(count) if paired else compare.smallest_p(count, count)) >= compare.ALPHA:
        count += 1
    return count


def text(c: compare.Comparison, a_name: str, b_name: str) -> str:
    out = [f"A: {a_name}, {plural(c.a_runs, 'run', 'runs')}\n", f"B: {b_name}, {plural(c.b_runs, 'run', 'runs')}\n"]
    exact = "exact" if (c.a_runs if c.paired else c.a_runs + c.b_runs) <= compare.EXACT_UP_TO else \
        "normal approximation"
    if c.paired:
        out.append(f"{plural(c.a_runs, 'pair', 'pairs')} run side by side: Wilcoxon signed-rank test on the pairs' "
                   f"log ratios ({exact})\nB/A HL: the Hodges-Lehmann estimate from the pairs\n")
    else:
        out.append(f"two sets run apart: Mann-Whitney U test ({exact})\n"
                   "B/A HL: the Hodges-Lehmann estimate from every B run over every A run\n")
    coverage = c.trials[0].coverage
    threshold = f"{c.threshold * 100:g} %"
    out.append(f"interval: B/A's {coverage * 100:.1f} % interval"
               f"{'' if coverage >= 1 - compare.ALPHA else ' (under 95 %: too few runs)'}\n"
               f"verdict: faster or slower where p < {compare.ALPHA} and B/A is more than {threshold} away from 1; "
               f"within {threshold}\n  where p < {compare.ALPHA} but B/A is closer to 1; no difference where "
               f"p >= {compare.ALPHA}\n\n")
    out.append(f"{routine_and_value('routine', 'value')} {'bits':>4} {'A median s':>10} {'B median s':>10} "
               f"{'B/A HL':>6} {'interval':>13} {'p':>7}  verdict\n")
    for t in c.trials:
        out.append(f"{routine_and_value(t.routine, t.hex)} {t.set_bits:4d} {t.a_median:10.4f} {t.b_median:10.4f} "
                   f"{t.ratio:6.3f} {t.ratio_interval[0]:6.3f}-{t.ratio_interval[1]:.3f} {t.p:7.4f}  "
                   f"{verdict_words(t.verdict, c.threshold)}\n")
    means = ", ".join(f"{name} {mean:.3f}" for name, mean in c.geometric_means.items() if name != "all")
    out.append(f"\ngeometric mean of B/A: {means}; all {c.geometric_means['all']:.3f}\n")
    words = {side: ", ".join(f"{width}-bit from {'none' if bits is None else bits}" for width, bits in cross.items())
             for side, cross in c.crossovers.items()}
    out.append(f"crossover, the fewest set bits from which the tree is cheaper: A {words['a']}; B {words['b']}\n")
    if c.too_few:
        need = runs_to_decide(c.paired)
        runs = plural(c.a_runs, 'pair', 'pairs') if c.paired else f'{c.a_runs} and {c.b_runs} runs'
        out.append(f"\nNo verdicts: with {runs} no p-value can come under {compare.ALPHA} (the smallest is "
                   f"{c.smallest_p:.3f});\n"
                   f"take at least {plural(need, 'pair', 'pairs') if c.paired else f'{need} runs a side'}.\n")
    else:
        counts = {v: sum(1 for t in c.trials if t.verdict == v) for v in compare.VERDICTS}
        out.append(f"\nB is faster on {plural(counts['faster'], 'trial', 'trials')}, slower on {counts['slower']}, "
                   f"within {threshold} on "
                   f"{counts['within']}, and no different on {counts['no difference']}.\n")
        if (c.a_runs if c.paired else min(c.a_runs, c.b_runs)) < 9:
            out.append("Fewer than 9 runs a side show only large, steady differences.\n")
    return "".join(out)


FORMAT = 1  # of comparison.json; docs/formats.md defines every field


def interval(low: float, high: float, coverage: float) -> dict:
    return {"low": round(low, 6), "high": round(high, 6), "coverage_pct": round(coverage * 100, 2)}


def json_data(c: compare.Comparison, a_name: str, b_name: str) -> dict:
    """comparison.json's content."""
    return {
        "format": FORMAT,
        "a": {"name": a_name, "runs": c.a_runs,
              "crossover": {str(width): {"set_bits": bits} for width, bits in c.crossovers["a"].items()}},
        "b": {"name": b_name, "runs": c.b_runs,
              "crossover": {str(width): {"set_bits": bits} for width, bits in c.crossovers["b"].items()}},
        "paired": c.paired, "test": "wilcoxon signed-rank" if c.paired else "mann-whitney u",
        "ratio_estimate": "hodges-lehmann",
        "alpha_pct": round(compare.ALPHA * 100, 6), "threshold_pct": round(c.threshold * 100, 6),
        "smallest_p": c.smallest_p, "too_few_runs": c.too_few,
        "trials": [{"routine": t.routine, "value": t.hex, "set_bits": t.set_bits,
                    "a_median_s": t.a_median, "b_median_s": t.b_median, "ratio": round(t.ratio, 6),
                    "ratio_interval": interval(t.ratio_interval[0], t.ratio_interval[1], t.coverage),
                    "p_value": round(t.p, 6), "verdict": t.verdict}
                   for t in c.trials],
        "geometric_mean": {name: round(mean, 6) for name, mean in c.geometric_means.items()},
    }


def json_text(c: compare.Comparison, a_name: str, b_name: str) -> str:
    return json.dumps(json_data(c, a_name, b_name), indent=2) + "\n"
