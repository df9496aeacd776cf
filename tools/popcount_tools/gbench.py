"""A run folder's reports in Google Benchmark's JSON format, so that its
tools (compare.py) and others that read that format can take them: one
benchmark per trial, named like popcnt_a/0x00000011, one repetition per run,
real time in ns per call."""

import json
from typing import Dict, Sequence

from .report import CALLS, TRIAL_AT, Report
from .stats import ns_per_call

FORMAT = 1  # the file's own fields besides Google Benchmark's; see docs/formats.md

CPU_TIME_NOTE = ("popcount_bench measures wall-clock time only: each cpu_time repeats its real_time and was "
                 "not measured")


def benchmark_json(reports: Sequence[Report], facts: Dict) -> str:
    context = {
        "date": facts.get("date"),
        "host_name": facts.get("host"),
        "executable": facts.get("benchmark"),
        "num_cpus": facts.get("logical_cores"),
        "load_avg": facts.get("load_average") or [],
        "library_build_type": "release",
        "popcount_bench": {
            "cpu_time": CPU_TIME_NOTE,
            "cpu_model": facts.get("cpu_model"),
            "compiler": facts.get("compiler"),
            "governor": facts.get("governor"),
            "kernel": facts.get("kernel"),
            "pinned_cpu": facts.get("pinned_cpu"),
        },
    }
    benchmarks = []
    for index, trial in enumerate(reports[0].trials):
        name = TRIAL_AT[trial.line].name
        for run, report in enumerate(reports):
            ns = ns_per_call(report.trials[index].seconds)
            benchmarks.append({
                "name": name, "family_index": index, "per_family_instance_index": 0, "run_name": name,
                "run_type": "iteration", "repetitions": len(reports), "repetition_index": run, "threads": 1,
                "iterations": CALLS, "real_time": ns, "cpu_time": ns, "time_unit": "ns",
            })
    return json.dumps({"format": FORMAT, "context": context, "benchmarks": benchmarks}, indent=2) + "\n"
