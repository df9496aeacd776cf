"""What the tools' command lines share: their messages, their options and
how they write a file, whole or not at all."""

import argparse
import os
import sys
import tempfile
from typing import NoReturn


def say(tool: str, message: str) -> None:
    """A message on standard error, a report's bytes in it as they are."""
    sys.stderr.flush()
    sys.stderr.buffer.write(f"{tool}: {message}\n".encode("utf-8", "surrogateescape"))
    sys.stderr.buffer.flush()


def fail(tool: str, message: str) -> NoReturn:
    say(tool, message)
    sys.exit(1)


class Parser(argparse.ArgumentParser):
    """Options as the tools take them: no abbreviations, the usage text of the
    tool's own --help, and status 1 with a one-line message on a mistake."""

    def __init__(self, prog: str, usage: str):
        super().__init__(prog=prog, add_help=False, allow_abbrev=False)
        self.help_text = usage
        self.add_argument("-h", "--help", action="store_true")

    def error(self, message: str) -> NoReturn:
        fail(self.prog, f"{message} (see --help)")

    def parse(self, argv=None) -> argparse.Namespace:
        options = self.parse_args(argv)
        if options.help:
            sys.stdout.write(self.help_text)
            sys.exit(0)
        return options


def write_whole(path: str, data: bytes) -> None:
    """Writes data to path through a file of its own beside it, which takes
    the name only once it is whole: path is never seen partial."""
    folder = os.path.dirname(os.path.abspath(path))
    handle, partial = tempfile.mkstemp(dir=folder, prefix=f".{os.path.basename(path)}.", suffix=".partial")
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(data)
        # mkstemp makes a private file; the result gets the usual mode.
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(partial, 0o666 & ~umask)
        os.replace(partial, path)
    except BaseException:
        os.unlink(partial)
        raise
