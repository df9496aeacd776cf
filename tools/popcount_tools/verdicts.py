"""What a comparison of two builds calls a difference, for compare-runs and
popcount_epochs --versus alike. Its one source is verdicts.json beside this
module, from which the C++ build makes its header (cmake/verdicts.cmake):
"format": 1, "alpha_pct" (a difference must be significant at this level),
"threshold_pct" (and B/A more than this far from 1) and "verdicts", the
words of the verdicts, which the comparisons' files and texts use."""

import json
import os
import sys
from typing import Tuple

from .errors import ToolError

PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "verdicts.json")
WORDS = ("faster", "slower", "within", "no difference", "too few runs")
LARGEST = 4096  # bytes: far more than a few numbers and words


def read(data: bytes, name: str) -> Tuple[float, float]:
    """alpha and threshold, as fractions, from the file's bytes, checked whole:
    its verdicts must be the ones this package decides between."""
    expected = (f'{name}: expected {{"format": 1, "alpha_pct": PCT, "threshold_pct": PCT, "verdicts": '
                f'{json.dumps(list(WORDS))}}}, each PCT over 0 and under 100')
    if len(data) > LARGEST:
        raise ToolError(expected)
    try:
        document = json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, json.JSONDecodeError):
        raise ToolError(expected) from None
    if not isinstance(document, dict) or sorted(document) != ["alpha_pct", "format", "threshold_pct", "verdicts"]:
        raise ToolError(expected)
    numbers = (document["alpha_pct"], document["threshold_pct"])
    if document["format"] != 1 or document["verdicts"] != list(WORDS) or not all(
            type(number) in (int, float) and 0 < number < 100 for number in numbers):
        raise ToolError(expected)
    return numbers[0] / 100, numbers[1] / 100


def load(path: str = PATH) -> Tuple[float, float]:
    try:
        with open(path, "rb") as file:
            return read(file.read(LARGEST + 1), path)
    except OSError as error:
        raise ToolError(f"{path}: cannot read what a difference is: {error.strerror or error}")


try:
    ALPHA, THRESHOLD = load()
except ToolError as error:
    sys.exit(f"popcount_tools: {error}")
VERDICTS = WORDS


def verdict(p: float, ratio: float, threshold: float, too_few: bool) -> str:
    """faster or slower: significant and past the threshold; within: a
    significant difference no larger than the threshold; no difference: not
    significant."""
    if too_few:
        return "too few runs"
    if p >= ALPHA:
        return "no difference"
    if abs(ratio - 1) > threshold:
        return "slower" if ratio > 1 else "faster"
    return "within"
