"""The files a tool is given, each known by what it holds as it is read
(once: standard input too): a report of popcount_bench, or a JSON file of
popcount_epochs, of one build's run (--json) or of two builds' (--versus
--json), read in bounded memory by its own reader (epochs_run, versus),
both ready for whichever the file turns out to be; or a run's summary
(summarize-runs --json), which baseline reads."""

from typing import Callable, List, Sequence, Tuple, Union

from . import epochs_run, inputs, json_stream, report, versus
from .errors import ToolError
from . import json_kinds
from .json_kinds import opens_json
from .run_files import JSON_BYTES

# A run of one build, of two, or a run's summary (summarize-runs --json),
# which is small: its document as it is, checked by its reader.
AnyRun = Union[epochs_run.Run, versus.Versus, dict]
SUMMARY_MARK = "summary_of"
WHAT = "JSON file of popcount_epochs"
EXPECTED = "a report of popcount_bench or a run of popcount_epochs"


def chained(head: bytes, read: Callable[[int], bytes]) -> Callable[[int], bytes]:
    """A reader that gives head first, then what read gives."""
    left = [head]

    def read_on(size: int) -> bytes:
        if left[0]:
            taken, left[0] = left[0][:size], left[0][size:]
            return taken
        return read(size)
    return read_on


def read_json(read: Callable[[int], bytes], name: str, weather: bool = False) -> AnyRun:
    """The run in a JSON file, of whichever kind it is."""
    one = epochs_run.Reader(name, weather)
    two = versus.Reader(name)
    try:
        document = json_stream.read_object(read, name, JSON_BYTES, WHAT, {**two.takes, **one.takes})
    except json_stream.JsonError as error:
        raise ToolError(str(error))
    if SUMMARY_MARK in document:
        return document
    if "benchmarks" in document or "context" in document:
        return one.finish(document)
    if "trials" in document or "block_of_round" in document:
        return two.finish(document)
    raise ToolError(f"{name}: neither a run of popcount_epochs --json (it has benchmarks) nor of --versus --json "
                    "(it has trials)")


def read_inputs(paths: Sequence[str], seen: inputs.Seen,
                weather: bool = False) -> Tuple[List[report.Report], List[AnyRun]]:
    """The reports and the runs among the files, each read once."""
    reports: List[Tuple[bytes, str]] = []
    runs: List[AnyRun] = []
    for path in paths:
        with inputs.open_input(path, "report", seen) as (read, name):
            head = read(inputs.HEAD)
            whole = chained(head, read)
            if opens_json(head):
                if head.lstrip()[:1] != b"{":
                    raise ToolError(f"{name}: {json_kinds.OTHER.instead_of(EXPECTED)}")
                runs.append(read_json(whole, name, weather))
            else:
                reports.append((inputs.read_bounded(whole, name, report.bound), name))
        if reports and runs:
            raise ToolError(f"{name}: a report among JSON files of popcount_epochs, or one among reports: give "
                            "files of one kind")
    return report.read_set(reports), runs
