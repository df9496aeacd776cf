"""The one reader of popcount_bench reports, for every tool.

A report is read exactly as the program writes it, as bytes: LF or CR LF
line ends, every line checked one by one, the Shift-JIS headers compared as
bytes. A report that no sound program writes is refused too: a count that
is not the number of ones in its bits, trials out of the program's own
order of values, line ends of two kinds in one report or in one set of
reports, and reports of one set that differ in more than their seconds.
"""

import re
from typing import Iterable, Iterator, List, NamedTuple, Optional, Sequence, Tuple

from . import inputs, json_kinds
from .errors import ToolError
from .trials import TABLE, TRIALS, WIDTHS, hex_of
from .trials import Trial as TableTrial

CALLS = 256_000_000
# The most bytes a report can have, with room to spare: a few dozen lines
# of about 100 bytes at the most.
MOST_BYTES = 64 * 1024
# Seconds beyond which a trial is damage, not a measurement: a day, some
# hundred times the slowest trial under an emulator.
MOST_SECONDS = 86_400

# The values the program times each routine on, in its order: from the trial
# table, as fixed as its headers.
VALUES = {width.width: width.values for width in TABLE}


TITLE = re.compile(rb"[0-9]+ bit\x8a\xc2\x8b\xab\Z")
# Each width's header, as the program writes it.
HEADERS = {32: b"32bit\x89\x89\x8eZ", 64: b"\x82\xb1\x82\xb1\x82\xa9\x82\xe764bit"}
CLOSING = re.compile(rb"a=-?[0-9]+\Z")
BITS = re.compile(rb"[01]+\Z")
COUNT = re.compile(rb"[ 0-9][0-9]\Z")
SECONDS = re.compile(rb" *[0-9]+\.[0-9]{4} sec\Z")


class ReportError(ToolError):
    """A report that is not one the program writes: where, and why."""

    def __init__(self, name: str, line: int, message: str):
        super().__init__(f"{name}: line {line}: {message}")
        self.name = name
        self.line = line
        self.message = message


class Trial(NamedTuple):
    line: int  # its line in the report, from 1
    routine: str
    width: int
    value: int
    set_bits: int
    seconds: float
    seconds_field: bytes  # as written, ":%7.4f sec" without the colon

    @property
    def hex(self) -> str:
        return hex_of(self.value, self.width)


class Report(NamedTuple):
    name: str
    lines: Tuple[bytes, ...]  # without their line ends
    crlf: bool
    trials: Tuple[Trial, ...]  # in the report's order


def trial_lines() -> Iterator[Tuple[int, TableTrial]]:
    """(line, trial) of every trial of the table: after the title, each
    width's blank line, header and trials."""
    line = 1
    for width in WIDTHS:
        line += 2
        for trial in TRIALS:
            if trial.width == width:
                line += 1
                yield line, trial


TRIAL_AT = dict(trial_lines())
HEADER_AT = {min(line for line, trial in TRIAL_AT.items() if trial.width == width) - 1: width for width in WIDTHS}
BLANK_AT = {line - 1 for line in HEADER_AT}
LINES = max(TRIAL_AT) + 1  # the closing line


QUOTED = 80  # a quoted line is cut short after about this many characters


def shown(line: bytes) -> str:
    """A line as a message quotes it: printable ASCII as it is, any other
    byte as \\xNN (the headers' Shift-JIS too), cut short where long."""
    text = ""
    for count, byte in enumerate(line):
        if len(text) >= QUOTED:
            return text + f"... ({len(line) - count} more bytes)"
        text += chr(byte) if 0x20 <= byte < 0x7F and byte != 0x5C else f"\\x{byte:02x}"
    return text


# The first line as a UTF-8 terminal's iconv would have made it.
TITLE_UTF8 = re.compile(rb"[0-9]+ bit\xe7\x92\xb0\xe5\xa2\x83\Z")
UTF8_ADVICE = ("its headers are UTF-8, where popcount_bench writes Shift-JIS (converted for a terminal?); "
               "convert it back with: iconv -f UTF-8 -t SHIFT_JIS")


def read_trial(name: str, number: int, line: bytes) -> Trial:
    trial = TRIAL_AT[number]
    routine, width = trial.routine.name, trial.width
    field = line.split(b":")
    if (len(field) != 4 or field[0] != routine.encode() or not BITS.match(field[1]) or
            len(field[1]) != width or not COUNT.match(field[2]) or not SECONDS.match(field[3])):
        raise ReportError(name, number, f'expected a {routine} trial line, found "{shown(line)}"')
    if field[1] != format(trial.value, f"0{width}b").encode():
        raise ReportError(
            name, number, f"expected the trial on {trial.hex}, the program's value "
            f"{VALUES[width].index(trial.value) + 1} of its {width}-bit table, found one on "
            f"{hex_of(int(field[1], 2), width)}")
    count, ones = int(field[2]), field[1].count(b"1")
    if count != ones:
        raise ReportError(
            name, number,
            f"the count {count} is not the number of ones in the bits, {ones}: the report of a faulty routine")
    seconds = float(field[3][:-4])
    if seconds > MOST_SECONDS:
        raise ReportError(name, number, f"{shown(field[3][:-4].strip())} seconds for one trial, over a day: not a "
                          "measurement")
    return Trial(number, routine, width, trial.value, count, seconds, field[3])


def split_lines(data: bytes) -> List[bytes]:
    """The lines, the last one too where the report was cut inside it."""
    lines = data.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    return lines


def masked(lines: Sequence[bytes], number: int) -> bytes:
    """A line as the reports of one set must share it: a trial without its
    seconds."""
    line = lines[number - 1]
    return line.rsplit(b":", 1)[0] if number in TRIAL_AT else line


def read_report(data: bytes, name: str, first: Optional[Report] = None) -> Report:
    """Checks one report line by line and returns it. In a set, first is the
    report that opened it, which this one must match in its line ends and in
    everything but its seconds."""
    lines, trials = [], []
    crlf = False
    for number, line in enumerate(split_lines(data), start=1):
        ends_crlf = line.endswith(b"\r")
        if ends_crlf:
            line = line[:-1]
        if number == 1:
            crlf = ends_crlf
            if first is not None and crlf != first.crlf:
                raise ReportError(
                    name, 1, f"its lines end in {'CR LF' if crlf else 'LF'}, those of {first.name} in "
                    f"{'LF' if crlf else 'CR LF'}: reports of one set come from one kind of system")
        elif ends_crlf != crlf:
            raise ReportError(
                name, number, f"this line ends in {'CR LF' if ends_crlf else 'LF'}, the report's first line "
                f"in {'CR LF' if crlf else 'LF'}")
        if number > LINES:
            raise ReportError(name, number, f"a report ends at line {LINES}, but this one goes on")
        if number == 1 and TITLE_UTF8.match(line):
            raise ReportError(name, number, UTF8_ADVICE)
        if number == 1 and not TITLE.match(line):
            raise ReportError(name, number, f'not a popcount_bench report: it starts "{shown(line)}"')
        if number in BLANK_AT and line != b"":
            raise ReportError(name, number, f'expected a blank line, found "{shown(line)}"')
        if number in HEADER_AT and line != HEADERS[HEADER_AT[number]]:
            raise ReportError(name, number, f'expected the {HEADER_AT[number]}-bit header, found "{shown(line)}"')
        if number in TRIAL_AT:
            trials.append(read_trial(name, number, line))
        if number == LINES and not CLOSING.match(line):
            raise ReportError(name, number, f'expected the closing line a=N, found "{shown(line)}"')
        lines.append(line)
        if first is not None and masked(lines, number) != masked(first.lines, number):
            raise ReportError(
                name, number, f'differs from {first.name} in more than the seconds: '
                f'"{shown(line)}" against "{shown(first.lines[number - 1])}"')
    if len(lines) < LINES:
        raise ReportError(name, len(lines) + 1, f"the report stops here, short of its {LINES} lines")
    if not data.endswith(b"\n"):
        raise ReportError(name, LINES, "the report stops here, before the end of its last line")
    return Report(name, tuple(lines), crlf, tuple(trials))


def read_set(reports: Iterable[Tuple[bytes, str]]) -> List[Report]:
    """Reads (data, name) reports of one program, in order."""
    read: List[Report] = []
    for data, name in reports:
        read.append(read_report(data, name, read[0] if read else None))
    return read


def bound(head: bytes) -> Tuple[int, str]:
    """How much of an input to read as a report; a JSON file is refused at
    once, with the tool that reads it."""
    if json_kinds.opens_json(head):
        raise inputs.Misplaced(json_kinds.of_head(head).instead_of("a report of popcount_bench"))
    return MOST_BYTES, "report"


def read_files(paths: Sequence[str], stdin_name: str = "standard input",
               seen: Optional[inputs.Seen] = None) -> List[Report]:
    """Reads reports of one set from files, "-" being standard input; seen
    as inputs.read_inputs fills it."""
    return read_set(inputs.read_inputs(paths, bound, stdin_name, seen=seen))
