"""What a JSON file of this project's programs is, and which tool reads it:
by its first bytes, for a tool that expects a report, or by its document,
for one that expects another kind of JSON file; each kind in one set of
words."""

from typing import Any, NamedTuple


class Kind(NamedTuple):
    what: str
    reader: str  # what reads it, as a user runs it; "" where none of the tools does

    def instead_of(self, expected: str) -> str:
        """This kind, given where expected was."""
        return f"{self.what}, not {expected}" + (f" ({self.reader} reads it)" if self.reader else "")


EPOCHS = Kind("a JSON file of popcount_epochs --json", "plot-report, summarize-runs or run-spread")
VERSUS = Kind("a JSON file of popcount_epochs --versus", "compare-runs --versus")
GOOGLE_BENCHMARK = Kind("a Google Benchmark JSON file", "run-spread")
OTHER = Kind("a JSON file", "")

# A key that only that kind has, in the order they are tried: the programs
# write these among a file's first.
MARKS = ((b'"block_of_round"', VERSUS), (b'"popcount_epochs"', EPOCHS), (b'"benchmarks"', GOOGLE_BENCHMARK),
         (b'"context"', GOOGLE_BENCHMARK))


def opens_json(head: bytes) -> bool:
    """Whether a file's first bytes open a JSON object or list."""
    return head.lstrip()[:1] in (b"{", b"[")


def of_head(head: bytes) -> Kind:
    """What a file that opens as a JSON object is, by its first bytes."""
    return next((kind for mark, kind in MARKS if mark in head), OTHER)


def of_document(document: Any) -> Kind:
    """What a JSON document is, by the keys that only each kind has."""
    if not isinstance(document, dict):
        return OTHER
    if "benchmarks" in document:
        context = document.get("context")
        return EPOCHS if isinstance(context, dict) and "popcount_epochs" in context else GOOGLE_BENCHMARK
    return VERSUS if "block_of_round" in document else OTHER
