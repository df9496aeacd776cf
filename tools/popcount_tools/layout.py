"""Where the package finds what it reads besides its own modules, and its
version, in the two places it runs from.

In the source tree, the repository around tools/: the version is the one
project(VERSION) gives in CMakeLists.txt, the formats' schemas are
docs/formats, and the programs are the release build's, build/release.
Installed (cmake --install), installed.json beside these modules, which the
installation writes: {"format": 1, "version": ..., "formats": ...,
"programs": ...}, each folder relative to this one. The trial table,
trials.json, is one of the package's files in both.
"""

import json
import os
import re
import sys
from typing import NamedTuple

HERE = os.path.dirname(os.path.abspath(__file__))
INSTALLED = os.path.join(HERE, "installed.json")
SOURCE_TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
LARGEST = 4096  # bytes: far more than either file's few lines say
PROJECT_VERSION = re.compile(r"^project\(\s*popcount_bench\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)\b", re.MULTILINE)
UNKNOWN = "(version unknown: neither an installation's installed.json nor the source tree's CMakeLists.txt)"


class Layout(NamedTuple):
    version: str
    formats: str  # the folder of docs/formats' schemas
    programs: str  # where popcount_bench is, unless a tool is told otherwise
    installed: bool


def read_small(path: str) -> str:
    with open(path, encoding="utf-8") as file:
        return file.read(LARGEST)


def installed(text: str) -> Layout:
    document = json.loads(text)
    if (not isinstance(document, dict) or document.get("format") != 1
            or not all(isinstance(document.get(key), str) for key in ("version", "formats", "programs"))):
        raise ValueError('expected {"format": 1, "version", "formats", "programs"}')
    return Layout(document["version"], os.path.normpath(os.path.join(HERE, document["formats"])),
                  os.path.normpath(os.path.join(HERE, document["programs"])), True)


def source_version(cmake_lists: str) -> str:
    match = PROJECT_VERSION.search(cmake_lists)
    return match.group(1) if match else UNKNOWN


def source() -> Layout:
    try:
        version = source_version(read_small(os.path.join(SOURCE_TOP, "CMakeLists.txt")))
    except OSError:
        version = UNKNOWN
    return Layout(version, os.path.join(SOURCE_TOP, "docs", "formats"), os.path.join(SOURCE_TOP, "build", "release"),
                  False)


def find() -> Layout:
    """The installation's layout where there is one, else the source tree's;
    a damaged installed.json ends the program at once, as a damaged trial
    table does."""
    if not os.path.exists(INSTALLED):
        return source()
    try:
        return installed(read_small(INSTALLED))
    except (OSError, UnicodeDecodeError, ValueError) as error:
        sys.exit(f"popcount_tools: {INSTALLED}: not the installation's layout: {error}")


LAYOUT = find()
