"""What a run of popcount_epochs says, as the tools keep it once read
(epochs_run): each trial's figure, each value's b/a, the crossovers, the
state, the record, every epoch in compact arrays; each made from the
file's entries by its reader here, the one place that names a field."""

from array import array
from typing import Any, Dict, List, NamedTuple, Optional, Tuple

from .errors import ToolError
from .run_files import Interval, interval_of
from .trials import TABLE, TIMED_TRIALS, TRIALS, Trial


class EpochsError(ToolError):
    """A file that is not a run of popcount_epochs: where, and why."""


class Figure(NamedTuple):
    """A trial's figure as the run states it: its cost per call in the
    fastest state, with what the run says of it."""
    trial: str  # routine/value, as the file names it
    routine: str
    algorithm: str
    width: int
    hex: str
    set_bits: int
    ns: float
    interval: Optional[Interval]  # None where unsteady
    unsteady: Optional[str]
    x_call: Optional[float]
    blocks: Optional[int]  # that saw the state
    usable: Optional[int]
    disturbed: Optional[int]
    in_state: Optional[int]
    slower: Optional[float]  # the other usable epochs' median over the figure
    record_change_pct: Optional[float]
    x_instruction: Optional[float]
    cheapest: Optional[float]  # of the usable epochs
    median: Optional[float]


class Ratio(NamedTuple):
    """A value's b/a, the tree's cost over the bit-clearing routine's."""
    width: int
    tree: str
    clearing: str
    hex: str
    set_bits: int
    ratio: float
    interval: Optional[Interval]
    unsteady: Optional[str]
    estimates_ratio: Optional[float]
    agrees: Optional[bool]
    blocks: Optional[int]
    rounds_tree_cheaper: Optional[int]
    rounds: Optional[int]


class Crossover(NamedTuple):
    set_bits: Optional[int]  # None: the tree is not cheaper even on the most set bits
    sure: bool


class State(NamedTuple):
    """The fastest state, the median trial's."""
    share_pct: float
    seen_blocks: int
    blocks: int
    slower: Dict[str, float]  # per algorithm, how much dearer the other epochs were
    seconds_needed: Optional[float]


class Record(NamedTuple):
    """How the run compares with the machine's record."""
    runs: int
    build_runs: int
    since: Optional[str]
    call_alone_change_pct: Optional[float]
    below: bool
    machine_spread_pct: float


class Epochs(NamedTuple):
    """A trial's epochs, by round: ns per call, block, disturbed (0 or 1)."""
    ns: "array[float]"
    block: "array[int]"
    disturbed: bytearray


class Run(NamedTuple):
    name: str
    format: int
    date: str
    executable: str
    cores: int  # the machine's logical cores
    processor: Optional[str]
    host: Optional[str]
    build: Optional[str]
    seed: Optional[int]
    precision_pct: Optional[float]  # asked; None for a run of fixed length, or a format that does not say
    max_seconds: Optional[float]  # the budget, the same
    ended_by: Optional[str]  # why it stopped (ending): None where the format does not say
    instruction_timed: bool
    epoch_ms: float
    rounds: int
    seconds: float
    blocks: int
    placements: Tuple[int, ...]
    evidence: str
    disturbed_epochs: int
    epochs_total: int
    estimate: str  # how a figure is taken, in words
    method: Dict[str, float]
    state: Optional[State]
    record: Optional[Record]
    ratios: Tuple[Ratio, ...]  # in the table's order
    crossovers: Dict[int, Crossover]
    warnings: Tuple[str, ...]
    figures: Tuple[Figure, ...]  # every trial timed, in the run's order, the calls alone last
    epochs: Dict[str, Epochs]  # by trial

    def figure(self, trial: str) -> Figure:
        return next(f for f in self.figures if f.trial == trial)


def slots(instruction_timed: bool) -> List[Tuple[Trial, str]]:
    """The trials a run times, in its order, with each one's algorithm: the
    counting routines on every value, then each width's call alone."""
    table = TIMED_TRIALS if instruction_timed else TRIALS
    found = [(trial, trial.routine.algorithm) for trial in table]
    found += [(Trial(width.call_alone, 0), width.call_alone.algorithm) for width in TABLE]
    return found


def interval_or_none(found: Any) -> Optional[Interval]:
    return None if found is None else interval_of(found)


def figure_of(trial: Trial, algorithm: str, estimate: dict, least: Optional[dict], middle: Optional[dict]) -> Figure:
    return Figure(trial.name, trial.routine.name, algorithm, trial.width, trial.hex, trial.set_bits,
                  estimate["real_time"], interval_or_none(estimate.get("estimate_interval")), estimate.get("unsteady"),
                  estimate.get("x_call"), estimate.get("blocks"), estimate.get("usable_epochs"),
                  estimate.get("disturbed_epochs"), estimate.get("in_state_epochs"), estimate.get("slower"),
                  estimate.get("record_change_pct"), estimate.get("x_instruction"),
                  None if least is None else least["real_time"], None if middle is None else middle["real_time"])


def ratio_of(entry: dict, width: int) -> Ratio:
    return Ratio(width, entry["tree"], entry["clearing"], entry["value"], entry["set_bits"], entry["b_over_a"],
                 interval_or_none(entry.get("b_over_a_interval")), entry.get("unsteady"),
                 entry.get("estimates_ratio"), entry.get("agrees"), entry.get("blocks"),
                 entry.get("rounds_tree_cheaper"), entry.get("rounds"))


def state_of(found: Optional[dict]) -> Optional[State]:
    if found is None:
        return None
    return State(found["share_pct"], found["seen_blocks"], found["blocks"], dict(found.get("slower", {})),
                 found.get("seconds_needed"))


def record_of(found: Optional[dict]) -> Optional[Record]:
    if found is None:
        return None
    return Record(found["runs"], found["build_runs"], found.get("since"), found.get("call_alone_change_pct"),
                  bool(found.get("below")), found.get("machine_spread_pct") or 0.0)
