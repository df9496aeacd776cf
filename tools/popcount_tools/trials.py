"""The trial table: the routines popcount_bench times and the values it
times them on, in the report's order. Its one source is trials.json beside
this module, from which the C++ build makes its header
(cmake/trial_table.cmake) and which every tool and test reads through this
module; it travels with the package, so that the tools find it wherever
they are installed.

trials.json holds "format": 1 and "widths": per width, its "width" in
bits, its "routines" and its "values". A routine is its "label" (its own
name, as the report prints it) and its "algorithm": "clearing lowest bit"
and "pairwise-sum tree" count, and the report times each of them on every
value, in this order; "instruction" counts with the processor's own
instruction, which popcount_epochs alone times on every value beside them,
where the target has it; "call alone" only returns its argument: the cost
of the call itself, which popcount_epochs times beside them. A value
is 0x and all its hex digits; the values come in the order of their set
bits, none with fewer than the one before it, and none twice. A label is a
C++ function's name, none of C++'s own words, and no label comes twice.

The build checks its table with this very reader when it is configured
(cmake/trial_table.cmake runs python3 -c "import popcount_tools.trials"),
so that it makes its programs of no table the tools would refuse.
"""

import json
import os
import re
import sys
from typing import Dict, List, NamedTuple, Tuple

from .errors import ToolError

PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "trials.json")
FORMAT = 1
LARGEST = 64 * 1024  # bytes: far more than any table of a few routines and values

CLEARING = "clearing lowest bit"
TREE = "pairwise-sum tree"
INSTRUCTION = "instruction"
CALL_ALONE = "call alone"
COUNTING = (CLEARING, TREE)  # the report's counting routines of a width, in its order
ALGORITHMS = COUNTING + (INSTRUCTION, CALL_ALONE)

LABEL = re.compile(r"[a-z_][a-z0-9_]*\Z")  # a C++ function's name, as the report's labels are
# The words C++20 keeps for itself, which name no function.
CPP_KEYWORDS = frozenset("""
    alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t class
    compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype
    default delete do double dynamic_cast else enum explicit export extern false float for friend goto if inline
    int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected public
    register reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch
    template this thread_local throw true try typedef typeid typename union unsigned using virtual void volatile
    wchar_t while xor xor_eq""".split())


class TableError(ToolError):
    """A trial table that is not one: where, and why."""


class Routine(NamedTuple):
    name: str  # its label, as the report prints it
    width: int
    algorithm: str  # one of ALGORITHMS

    @property
    def clearing(self) -> bool:
        return self.algorithm == CLEARING


class Width(NamedTuple):
    width: int
    routines: Tuple[Routine, ...]  # the report's counting routines in its order, the instruction, the call alone
    values: Tuple[int, ...]

    @property
    def counting(self) -> Tuple[Routine, ...]:
        """The report's counting routines, in its order."""
        return tuple(r for r in self.routines if r.algorithm in COUNTING)

    @property
    def timed(self) -> Tuple[Routine, ...]:
        """Every counting routine popcount_epochs times on each value: the
        report's, then the instruction where the table has one."""
        return tuple(r for r in self.routines if r.algorithm != CALL_ALONE)

    @property
    def call_alone(self) -> Routine:
        return next(r for r in self.routines if r.algorithm == CALL_ALONE)


def hex_of(value: int, width: int) -> str:
    """A value as the table, the programs' outputs and the tools name it: 0x
    and all the hex digits of its width."""
    return f"0x{value:0{width // 4}x}"


def set_bits_of(value: int) -> int:
    return bin(value).count("1")


def read_width(entry: object, where: str) -> Width:
    if not isinstance(entry, dict) or sorted(entry) != ["routines", "values", "width"]:
        raise TableError(f'{where}: expected an object of "width", "routines" and "values"')
    width = entry["width"]
    if type(width) is not int or width not in (8, 16, 32, 64):
        raise TableError(f"{where}.width: expected 8, 16, 32 or 64, found {width!r}")
    routines: List[Routine] = []
    if not isinstance(entry["routines"], list):
        raise TableError(f"{where}.routines: expected a list")
    for k, routine in enumerate(entry["routines"]):
        if (not isinstance(routine, dict) or sorted(routine) != ["algorithm", "label"]
                or not isinstance(routine["label"], str) or not LABEL.match(routine["label"])):
            raise TableError(f'{where}.routines[{k}]: expected {{"label": a C++ name, "algorithm": ...}}')
        if routine["label"] in CPP_KEYWORDS:
            raise TableError(f"{where}.routines[{k}].label: {routine['label']} is a word of C++'s own, no "
                             "function's name")
        if routine["algorithm"] not in ALGORITHMS:
            raise TableError(f"{where}.routines[{k}].algorithm: expected one of "
                             f"{', '.join(ALGORITHMS)}, found {routine['algorithm']!r}")
        routines.append(Routine(routine["label"], width, routine["algorithm"]))
    kinds = tuple(r.algorithm for r in routines)
    if kinds not in (COUNTING + (CALL_ALONE,), COUNTING + (INSTRUCTION, CALL_ALONE)):
        raise TableError(f"{where}.routines: expected a {CLEARING} routine, a {TREE} routine, perhaps an "
                         f"{INSTRUCTION} routine, and a {CALL_ALONE} routine, in this order: the report "
                         "times the first two, and popcount_epochs pairs them on every value and times the "
                         "others beside them")
    digits = re.compile(rf"0x[0-9a-f]{{{width // 4}}}\Z")
    values = entry["values"]
    if not isinstance(values, list) or not values:
        raise TableError(f"{where}.values: expected a list of values")
    for k, value in enumerate(values):
        if not isinstance(value, str) or not digits.match(value):
            raise TableError(f"{where}.values[{k}]: expected 0x and {width // 4} lower-case hex digits, "
                             f"found {value!r}")
    numbers = tuple(int(value, 16) for value in values)
    bits = [set_bits_of(n) for n in numbers]
    for k in range(1, len(bits)):
        if numbers[k] in numbers[:k]:
            raise TableError(f"{where}.values[{k}]: {values[k]} comes twice, as values[{numbers.index(numbers[k])}]")
        if bits[k] < bits[k - 1]:
            raise TableError(f"{where}.values[{k}]: {values[k]} has fewer set bits than the value before it")
    return Width(width, tuple(routines), numbers)


def read(data: bytes, name: str) -> Tuple[Width, ...]:
    """A table from the bytes of its file, checked whole before it is used."""
    if len(data) > LARGEST:
        raise TableError(f"{name}: {len(data)} bytes, more than a trial table's {LARGEST}")
    try:
        document = json.loads(data.decode("utf-8"))
    except UnicodeDecodeError as error:
        raise TableError(f"{name}: not UTF-8 text: {error.reason} at byte {error.start}") from None
    except json.JSONDecodeError as error:
        raise TableError(f"{name}: line {error.lineno}: not JSON: {error.msg}") from None
    if not isinstance(document, dict) or document.get("format") != FORMAT or sorted(document) != ["format", "widths"]:
        raise TableError(f'{name}: expected an object of "format": {FORMAT} and "widths"')
    if not isinstance(document["widths"], list) or not document["widths"]:
        raise TableError(f"{name}: widths: expected a list of widths")
    widths = tuple(read_width(entry, f"{name}: widths[{k}]") for k, entry in enumerate(document["widths"]))
    for k in range(1, len(widths)):
        if widths[k].width <= widths[k - 1].width:
            raise TableError(f"{name}: widths[{k}].width: {widths[k].width} after {widths[k - 1].width}: expected "
                             "each width once, the narrowest first")
    seen: Dict[str, str] = {}
    for w, width in enumerate(widths):
        for r, routine in enumerate(width.routines):
            where = f"widths[{w}].routines[{r}]"
            if routine.name in seen:
                raise TableError(f"{name}: {where}.label: {routine.name} comes twice, as {seen[routine.name]}'s")
            seen[routine.name] = where
    return widths


def load(path: str = PATH) -> Tuple[Width, ...]:
    try:
        with open(path, "rb") as file:
            data = file.read(LARGEST + 1)
    except OSError as error:
        raise TableError(f"{path}: cannot read the trial table: {error.strerror or error}") from None
    return read(data, path)


def load_or_exit() -> Tuple[Width, ...]:
    """The package's own table. Without it no tool can read a report, so a
    damaged one ends the program at once, with the reason and no traceback."""
    try:
        return load()
    except TableError as error:
        sys.exit(f"popcount_tools: {error}")


TABLE: Tuple[Width, ...] = load_or_exit()


class Trial(NamedTuple):
    """One trial of the table: a counting routine on one of its width's
    values."""
    routine: Routine
    value: int

    @property
    def width(self) -> int:
        return self.routine.width

    @property
    def hex(self) -> str:
        return hex_of(self.value, self.routine.width)

    @property
    def set_bits(self) -> int:
        return set_bits_of(self.value)

    @property
    def name(self) -> str:
        """As Google Benchmark's JSON names it (popcount_epochs', the
        yardstick's, repeat-runs' benchmark.json): routine/0x..."""
        return f"{self.routine.name}/{self.hex}"


class Pair(NamedTuple):
    """A value's two trials, the bit-clearing routine's and the tree's, whose
    b/a the tools and popcount_epochs take."""
    clearing: Trial
    tree: Trial

    @property
    def width(self) -> int:
        return self.clearing.width

    @property
    def hex(self) -> str:
        return self.clearing.hex

    @property
    def set_bits(self) -> int:
        return self.clearing.set_bits


# The counting routines and their trials, in the report's order: per width,
# on each value the bit-clearing routine first, then the tree.
ROUTINES: Tuple[Routine, ...] = tuple(routine for width in TABLE for routine in width.counting)
BY_NAME: Dict[str, Routine] = {routine.name: routine for routine in ROUTINES}
WIDTHS: Tuple[int, ...] = tuple(width.width for width in TABLE)
PAIRS: Tuple[Pair, ...] = tuple(Pair(Trial(width.counting[0], value), Trial(width.counting[1], value))
                                for width in TABLE for value in width.values)
TRIALS: Tuple[Trial, ...] = tuple(trial for pair in PAIRS for trial in pair)
# What popcount_epochs times on each value besides: the report's trials with
# the processor's own instruction's, where the table has one (and the
# processor runs it), in the program's order.
TIMED_TRIALS: Tuple[Trial, ...] = tuple(Trial(routine, value) for width in TABLE for value in width.values
                                        for routine in width.timed)


def of_width(width: int) -> Tuple[Routine, Routine]:
    """A width's bit-clearing routine and its tree."""
    clearing, tree = next(w for w in TABLE if w.width == width).counting
    return clearing, tree
