"""A large JSON file read piece by piece, in bounded memory: its top-level
object field by field, and the items of the lists named to it one at a
time, each handed on as it is read and then let go, so that a file of a
quarter of a gigabyte costs what its largest item costs, not what it all
does. Every other field is read whole.

What it takes is what run_files.parse takes: UTF-8 JSON, every number
finite and every whole number of at most 18 digits; besides, no object
with a key twice (which of two values would count is not said), and
nothing after the document."""

import codecs
import json
from typing import Any, Callable, Dict, List, Optional, Tuple

from .errors import ToolError

CHUNK = 1 << 20  # bytes read at a time, doubled while one value outgrows them


class JsonError(ToolError):
    """A file that is not the JSON it should be: where, and why."""


def finite(text: str) -> float:
    value = float(text)
    if value in (float("inf"), float("-inf")):
        raise ValueError(f"the number {text[:40]} is beyond the range of any run's")
    return value


def bounded(text: str) -> int:
    if len(text.lstrip("-")) > 18:
        raise ValueError(f"the number {text[:40]}... is beyond the range of any run's")
    return int(text)


def refuse_constant(text: str) -> None:
    raise ValueError(f"{text} is not a number JSON has")


def once_each(pairs: List[Tuple[str, Any]]) -> dict:
    found = dict(pairs)
    if len(found) != len(pairs):
        seen = set()
        twice = next(key for key, _ in pairs if key in seen or seen.add(key))  # type: ignore[func-returns-value]
        raise ValueError(f"the key {json.dumps(twice)[:60]} twice in one object")
    return found


DECODER = json.JSONDecoder(parse_float=finite, parse_int=bounded, parse_constant=refuse_constant,
                           object_pairs_hook=once_each)
SPACE = " \t\n\r"
ENDS_TOKEN = SPACE + ',:[]{}"'


# An item handed on: its list's field, its place in the list, the item,
# and the fields of the top-level object read so far.
Take = Callable[[str, int, Any, Dict[str, Any]], None]


class Source:
    """The text of a file as it is read: a window that moves on as values
    are taken from it."""

    def __init__(self, read: Callable[[int], bytes], name: str, most: int, what: str):
        self.read, self.name, self.most, self.what = read, name, most, what
        self.decoder = codecs.getincrementaldecoder("utf-8")("strict")
        self.text, self.at, self.taken, self.ended = "", 0, 0, False
        self.line = 1  # of the window's first character
        self.largest = 0  # the longest value read so far: the next is read with as much room

    def more(self, at_least: int = 0) -> None:
        """Reads on, at least at_least bytes (a chunk unless given) where the
        file has them, and never past its bound."""
        if self.ended:
            return
        data = self.read(min(max(at_least, CHUNK), self.most + 1 - self.taken))
        self.taken += len(data)
        if self.taken > self.most:
            raise JsonError(f"{self.name}: larger than any {self.what} ({self.most:,} bytes at most): not a "
                            f"{self.what}")
        try:
            text = self.decoder.decode(data, final=not data)
        except UnicodeDecodeError as error:
            raise JsonError(f"{self.name}: not JSON: not UTF-8 text ({error.reason} near byte "
                            f"{self.taken - len(data) + max(error.start, 0)})")
        self.line += self.text.count("\n", 0, self.at)
        self.text = self.text[self.at:] + text
        self.at = 0
        self.ended = not data

    def skip_space(self) -> str:
        """The next character past white space, '' at the end of the file."""
        while True:
            while self.at < len(self.text) and self.text[self.at] in SPACE:
                self.at += 1
            if self.at < len(self.text) or self.ended:
                return self.text[self.at:self.at + 1]
            self.more()

    def expect(self, characters: str, where: str) -> str:
        found = self.skip_space()
        if not found or found not in characters:
            words = " or ".join(repr(c) for c in characters)
            self.fail(f"expected {words}{' in ' + where if where else ''}, found "
                      f"{repr(found) if found else 'the end of the file'}")
        self.at += 1
        return found

    def fail(self, what: str, at: Optional[int] = None) -> None:
        line = self.line + self.text.count("\n", 0, self.at if at is None else at)
        raise JsonError(f"{self.name}: line {line}: not JSON: {what}")

    def value(self) -> Any:
        """The next value, read whole: the window grows until it holds it."""
        self.skip_space()
        if len(self.text) - self.at < self.largest and not self.ended:
            self.more(self.largest + self.largest // 4)
        while True:
            try:
                found, end = DECODER.raw_decode(self.text, self.at)
            except json.JSONDecodeError as error:
                if self.ended or not self.cut_short(error):
                    self.fail(error.msg, error.pos)
            except RecursionError:
                raise JsonError(f"{self.name}: not a {self.what}: nested deeper than any")
            except ValueError as error:
                raise JsonError(f"{self.name}: not a {self.what}: {error}")
            else:
                # A number that ends the window may go on in the file.
                if end < len(self.text) or self.ended:
                    self.largest = max(self.largest, end - self.at)
                    self.at = end
                    return found
            self.more(len(self.text) - self.at)

    def cut_short(self, error: json.JSONDecodeError) -> bool:
        """Whether an error may be only the window's end, where the value
        goes on in the file: a string not ended, or the window ending in
        the word or number the error is at."""
        if error.msg.startswith("Unterminated string"):
            return True
        rest = self.text[error.pos:]
        return not any(character in rest for character in ENDS_TOKEN)


def read_object(read: Callable[[int], bytes], name: str, most: int, what: str, streamed: Dict[str, Take]) -> dict:
    """The top-level object of a file, read through read(n) (at most most
    bytes): each field whose name is in streamed a list whose items go to
    its take, one at a time, and stand in the result as a list of as many
    Nones; every other field as it is."""
    source = Source(read, name, most, what)
    source.more()
    found: Dict[str, Any] = {}
    source.expect("{", "")
    if source.skip_space() == "}":
        source.at += 1
    else:
        while True:
            if source.skip_space() != '"':
                source.fail("expected a field's name in double quotes")
            key = source.value()
            if key in found:
                raise JsonError(f"{name}: not a {what}: the field {json.dumps(key)[:60]} twice")
            source.expect(":", "")
            if key in streamed and source.skip_space() == "[":
                found[key] = read_list(source, key, streamed[key], found)
            else:
                found[key] = source.value()
            if source.expect(",}", "the file's object") == "}":
                break
    if source.skip_space():
        source.fail("more after the end of the document")
    return found


def read_list(source: Source, key: str, take: Take, so_far: Dict[str, Any]) -> List[None]:
    source.at += 1
    count = 0
    if source.skip_space() == "]":
        source.at += 1
        return []
    while True:
        take(key, count, source.value(), so_far)
        count += 1
        if source.expect(",]", key) == "]":
            return [None] * count
