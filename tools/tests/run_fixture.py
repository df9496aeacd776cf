"""A handmade run of popcount_epochs as its --json file writes it, for
the tests of the tools that read and show one."""

import copy
from typing import Dict, List, Optional, Sequence, Tuple

from popcount_tools import ending
from popcount_tools.epochs_types import slots
from popcount_tools.trials import PAIRS

# A handmade run of popcount_epochs (run_document): 8 blocks of 4 rounds;
# each trial's epochs in block k, round j of it, cost its base times
# (1 + 0.002 j), in its fastest state, in blocks 0 to 5 (0 to 2 for an
# unsteady trial, too few blocks) and 1.5 times that in the others; round
# 3 and round 31 are disturbed, at 3 times. So the state's anchor is the
# 5th cheapest usable epoch, the base (1.002 base for an unsteady trial,
# whose three blocks have three epochs at the base); its limit 1.05 times
# that; the figure 1.002 base, the median of the blocks' medians (each
# block's second cheapest).
RUN_BLOCKS, RUN_BLOCK_ROUNDS = 8, 4
RUN_ROUNDS = RUN_BLOCKS * RUN_BLOCK_ROUNDS
RUN_DISTURBED = (3, 31)
STATE_BLOCKS, UNSTEADY_STATE_BLOCKS = 6, 3
TREE_BASE = {32: 3.2, 64: 4.2}


def run_base(trial) -> float:
    """A trial's base cost, by its algorithm: the tree's the same on every
    value, bit clearing's growing by half a ns a set bit."""
    return {"clearing lowest bit": 1 + 0.5 * trial.set_bits, "pairwise-sum tree": TREE_BASE[trial.width],
            "instruction": 1.0, "call alone": 0.9}[trial.routine.algorithm]


def run_epoch(base: float, round_: int, state_blocks: int) -> float:
    block, step = divmod(round_, RUN_BLOCK_ROUNDS)
    if round_ in RUN_DISTURBED:
        return round(3 * base, 6)
    return round(base * (1 + 0.002 * step) * (1 if block < state_blocks else 1.5), 6)


def in_state_count(state_blocks: int) -> int:
    return sum(1 for r in range(RUN_ROUNDS) if r // RUN_BLOCK_ROUNDS < state_blocks and r not in RUN_DISTURBED)


def trial_entries(family: int, trial, unsteady: Sequence[str]) -> Tuple[List[dict], float]:
    """A trial's entries of benchmarks, its epochs and its aggregates, as
    above, and its figure."""
    common = {"per_family_instance_index": 0, "repetitions": RUN_ROUNDS, "threads": 1, "iterations": 1000,
              "time_unit": "ns"}
    base, name = run_base(trial), trial.name
    blocks = UNSTEADY_STATE_BLOCKS if name in unsteady else STATE_BLOCKS
    epochs = [run_epoch(base, r, blocks) for r in range(RUN_ROUNDS)]
    entries = [{"name": name, "family_index": family, "run_name": name, "real_time": ns, "cpu_time": ns,
                "run_type": "iteration", "repetition_index": r, "block": r // RUN_BLOCK_ROUNDS,
                "placement": r // RUN_BLOCK_ROUNDS, "disturbed": r in RUN_DISTURBED,
                "switches": int(r in RUN_DISTURBED), "waited_ns": 0, "stolen_ns": 0, **common}
               for r, ns in enumerate(epochs)]
    figure = round(1.002 * base, 6)
    usable = sorted(ns for r, ns in enumerate(epochs) if r not in RUN_DISTURBED)
    aggregate = {"family_index": family, "run_name": name, "run_type": "aggregate", "aggregate_unit": "time",
                 **common}
    entries.append({"name": name + "_estimate", "real_time": figure, "cpu_time": figure,
                    "aggregate_name": "estimate",
                    "estimate_interval": {"low": round(figure * 0.99, 6), "high": round(figure * 1.01, 6),
                                          "coverage_pct": 96.88} if name not in unsteady else None,
                    "unsteady": "the fastest state showed in too few blocks" if name in unsteady else None,
                    "x_call": round(base / 0.9, 6), "blocks": blocks, "usable_epochs": len(usable),
                    "disturbed_epochs": len(RUN_DISTURBED), "in_state_epochs": in_state_count(blocks),
                    "slower": 1.494, "record_change_pct": 0.25, "x_instruction": round(base, 6),
                    **aggregate})
    for kind, ns in (("min", usable[0]), ("median", usable[len(usable) // 2])):
        entries.append({"name": f"{name}_{kind}", "real_time": ns, "cpu_time": ns, "aggregate_name": kind,
                        **aggregate})
    return entries, figure


def ratio_entries(figures: Dict[str, Tuple[float, bool]]) -> List[dict]:
    """Per value its b/a from the two figures, +-2 % where both are
    steady."""
    ratios = []
    for pair in PAIRS:
        (tree, tree_steady), (clearing, clearing_steady) = figures[pair.tree.name], figures[pair.clearing.name]
        steady = tree_steady and clearing_steady
        ratio = round(tree / clearing, 6)
        ratios.append({"tree": pair.tree.routine.name, "clearing": pair.clearing.routine.name, "value": pair.hex,
                       "set_bits": pair.set_bits, "b_over_a": ratio,
                       "b_over_a_interval": {"low": round(ratio * 0.98, 6), "high": round(ratio * 1.02, 6),
                                             "coverage_pct": 96.88} if steady else None,
                       "unsteady": None if steady else "the fastest state showed in too few blocks",
                       "estimates_ratio": ratio, "agrees": True, "blocks": STATE_BLOCKS if steady else 3,
                       "rounds_tree_cheaper": RUN_ROUNDS if ratio < 1 else 0, "rounds": RUN_ROUNDS})
    return ratios


def run_document(unsteady: Sequence[str] = (), machine: str = "a processor", host: str = "a host",
                 build: str = "0123456789abcdef", warnings: Sequence[str] = ()) -> dict:
    """A run of popcount_epochs whose every trial is as above, those named
    in unsteady seeing the state in 3 blocks only; each steady figure's
    interval +-1 %, each b/a from the two figures, +-2 % where both are
    steady."""
    benchmarks: List[dict] = []
    figures: Dict[str, Tuple[float, bool]] = {}
    for family, (trial, _) in enumerate(slots(True)):
        entries, figure = trial_entries(family, trial, unsteady)
        benchmarks += entries
        figures[trial.name] = (figure, trial.name not in unsteady)
    ratios = ratio_entries(figures)
    method = {"state_anchor_share": 0.01, "state_anchor_fewest": 5, "state_margin": 0.05, "fewest_state_epochs": 3,
              "fewest_state_blocks": 6, "fewest_usable_epochs": 20, "state_confidence": 0.99,
              "below_record_margin": 0.1}
    stated = {"cpu_time": "not measured", "estimate": "the median over the blocks that saw the state",
              "method": method, "machine": {"processor": machine, "host": host}, "build": build,
              "instruction_timed": True, "epoch_ms": 2, "rounds": RUN_ROUNDS, "seconds": 3.2, "blocks": RUN_BLOCKS,
              "worker_processes": True, "placements": list(range(RUN_BLOCKS)), "seed": 7,
              "precision_pct": 0.5, "max_seconds": 120, "ended_by": "answered",
              "evidence": "context switches",
              "disturbed_epochs": len(RUN_DISTURBED) * len(slots(True)), "epochs": RUN_ROUNDS * len(slots(True)),
              "state": {"share_pct": 68.97, "seen_blocks": STATE_BLOCKS, "blocks": RUN_BLOCKS,
                        "slower": {"clearing lowest bit": 1.494, "pairwise-sum tree": 1.494, "call alone": 1.494},
                        "seconds_needed": None},
              "record": {"runs": 5, "build_runs": 3, "since": "2026-12-19T00:00:00+00:00",
                         "call_alone_change_pct": -0.5, "below": False, "machine_spread_pct": 1.25},
              "ratios": ratios, "crossover": {"32": {"set_bits": 8, "sure": True}, "64": {"set_bits": 8, "sure": True}},
              "warnings": list(warnings)}
    context = {"date": "2026-12-19T10:00:00+00:00", "executable": "/x/popcount_epochs", "num_cpus": 15,
               "library_build_type": "release", "popcount_epochs": stated}
    return {"format": 5, "context": context, "benchmarks": benchmarks}


# How a run ends, as its file states it, and as the tools say it; None: a
# file of the format before the three fields.
ENDINGS = [({"precision_pct": 0.5, "max_seconds": 120, "ended_by": "answered"},
            "every figure answered within +-0.5 %, inside the budget of 120 s"),
           ({"precision_pct": 0.25, "max_seconds": 60.5, "ended_by": "budget"},
            "the budget of 60.5 s spent before every figure was within +-0.25 %"),
           ({"precision_pct": None, "max_seconds": None, "ended_by": "length"}, "a fixed length (--time or --rounds)"),
           (None, None)]


def ended(document: dict, fields: Optional[dict]) -> dict:
    """A file of popcount_epochs, --json or --versus, that says its run
    ended as fields say; where they are None, one of the format before."""
    found = copy.deepcopy(document)
    versus = "block_of_round" in found
    holder = found if versus else found["context"]["popcount_epochs"]
    if fields is None:
        found["format"] = 3 if versus else 4
        for field in ending.FIELDS:
            del holder[field]
    else:
        holder.update(fields)
    return found
