"""The tools' command lines, one convention for all: options as argparse
describes them (usage and help generated from one description, --version,
status 2 on a usage error), and the one place that prints an error, as
"TOOL: message", and ends the tool: status 1 for a failure, a closed
standard output ending it quietly, as cat ends, and no traceback."""

import argparse
import os
import re
import signal
import sys
import time
from typing import Callable, Dict, List, NoReturn, Optional, Tuple

from .errors import Stopped, ToolError
from .launch import UNUSABLE
from .layout import LAYOUT
from .names import printable


def to_stderr(text: str) -> None:
    """Writes to standard error straight through, unbuffered: where it is
    full or closed the text is lost, as there is no place left to say so,
    and nothing is left over to fail again as the tool ends."""
    data = text.encode("utf-8")
    try:
        while data:
            data = data[os.write(2, data):]
    except OSError:
        pass


def say(tool: str, message: str) -> None:
    """A message on standard error, on one line whatever names it quotes."""
    to_stderr(f"{tool}: {printable(message)}\n")


# What argparse takes for a negative number, not an option.
NEGATIVE_NUMBER = re.compile(r"-\d+$|-\d*\.\d+$")


class Parser(argparse.ArgumentParser):
    """A tool's options: no abbreviations, --version, and a mistake answered
    with one line and status 2, an unknown option named as unknown."""

    def __init__(self, prog: str, description: str, epilog: str = ""):
        super().__init__(prog=prog, description=description, epilog=epilog, allow_abbrev=False,
                         formatter_class=argparse.RawDescriptionHelpFormatter)
        self.add_argument("--version", action="version", version=f"{prog} (popcount-bench) {LAYOUT.version}")

    def parse_args(self, args=None, namespace=None):
        arguments = sys.argv[1:] if args is None else list(args)
        unknown = self.unknown_option(arguments)
        if unknown:
            self.error(f"{unknown}: unknown option")
        return super().parse_args(arguments, namespace)

    def unknown_option(self, arguments: List[str]) -> Optional[str]:
        """The first argument that argparse would take for an option and that
        is none of the tool's, which argparse itself would name only after
        what is missing."""
        for argument in arguments:
            if argument == "--":
                break
            # As argparse reads them: "-", a negative number or a name with
            # a space are no options; a short option may carry its value.
            if not argument.startswith("-") or argument == "-" or " " in argument or \
                    NEGATIVE_NUMBER.match(argument):
                continue
            name = argument.split("=", 1)[0] if argument.startswith("--") else argument[:2]
            if name not in self._option_string_actions:
                return argument.split("=", 1)[0]
        return None

    def error(self, message: str) -> NoReturn:
        say(self.prog, f"{message} (see --help)")
        sys.exit(2)

    def _print_message(self, message, file=None) -> None:
        # argparse would pass over a failed write of --help or --version; the
        # tool must say it failed.
        if message:
            if file is sys.stdout:
                sys.stdout.write(message)
            else:
                to_stderr(message)

    def refuse_unless(self, condition: bool, options, given: Dict[str, str], mode: str) -> None:
        """Refuses the options given (their flag: their dest) that were set,
        unless condition: they apply to another mode only."""
        if condition:
            return
        for flag, dest in given.items():
            if getattr(options, dest) is not None:
                self.error(f"{flag} applies {mode} only")


# Digits 0 to 9 only: int() and str.isdigit() take the digits of every script.
WHOLE_NUMBER = re.compile(r"[0-9]+")


def count(what: str) -> Callable[[str], int]:
    """An option's type: a whole number of what, 1 or more."""
    def parse(text: str) -> int:
        if not WHOLE_NUMBER.fullmatch(text) or int(text) == 0:
            raise argparse.ArgumentTypeError(f"{text}: the number of {what} must be 1 or more")
        return int(text)
    return parse


def core(text: str) -> int:
    if not WHOLE_NUMBER.fullmatch(text):
        raise argparse.ArgumentTypeError(f"{text}: a core is given by its number")
    return int(text)


def stop_on_signal(number, frame) -> NoReturn:
    raise Stopped()


def run(tool: str, body: Callable[[Optional[List[str]]], None], argv: Optional[List[str]] = None) -> NoReturn:
    """Runs a tool's body and ends the tool: the one place where its errors
    become a message and a status."""
    for name in ("SIGTERM", "SIGHUP"):
        if hasattr(signal, name):
            signal.signal(getattr(signal, name), stop_on_signal)
    status = 0
    try:
        try:
            body(argv)
        except SystemExit as done:  # --help, --version or a usage error
            status = done.code if isinstance(done.code, int) else (0 if done.code is None else 2)
        sys.stdout.flush()
    except ToolError as error:
        say(tool, str(error))
        status = 1
    except (KeyboardInterrupt, Stopped):
        say(tool, "stopped")
        status = 1
    except BrokenPipeError:
        # The reader of standard output went away: the tool ends quietly,
        # by the signal that ends cat, where there is one.
        quiet_stdout()
        if hasattr(signal, "SIGPIPE"):
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
            os.kill(os.getpid(), signal.SIGPIPE)
        status = 1
    except OSError as error:
        # The library names the file of every failure it expects; a write to
        # standard output is the one without a name.
        if error.filename is None:
            quiet_stdout()
            why = f"it is {UNUSABLE[1]}" if 1 in UNUSABLE else error.strerror or str(error)
            say(tool, f"standard output: cannot write: {why}")
        else:
            say(tool, f"{error.filename}: {error.strerror or error}")
        status = 1
    except Exception as error:  # a fault of the tool itself, never of its input
        say(tool, f"internal error, please report it: {type(error).__name__}: {error}")
        status = 1
    leave_signals()
    sys.exit(status)


def leave_signals() -> None:
    """The work is done: a signal from here on ends the tool as it ends any
    program, with no handler left to raise as Python ends; one ignored
    before the tool started stays ignored."""
    taken = {"SIGINT": signal.default_int_handler, "SIGTERM": stop_on_signal, "SIGHUP": stop_on_signal}
    for name, handler in taken.items():
        number = getattr(signal, name, None)
        if number is not None and signal.getsignal(number) is handler:
            signal.signal(number, signal.SIG_DFL)


def quiet_stdout() -> None:
    """Standard output is a closed pipe: what is still buffered goes nowhere,
    so that leaving does not fail on it again."""
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
    except (OSError, ValueError):
        pass


class Progress:
    """Work in steps on standard error, with the time left: on a terminal one
    line redrawn as the time left changes, elsewhere a line as each step
    begins."""

    def __init__(self, steps: int):
        self.steps = steps
        self.started = time.monotonic()
        self.terminal = os.isatty(2)
        self.shown: Optional[Tuple[str, str]] = None
        self.width = 0

    def show(self, label: str, done: int, step_words: str = "") -> None:
        elapsed = time.monotonic() - self.started
        if done > 0:
            left = round(elapsed * (self.steps - done) / done)
            left_words = f"{left // 60} min {left % 60:02d} s left"
        else:
            left_words = "time left not known yet"
        line = f"{label}{', ' + step_words if step_words else ''}, {left_words}"
        if self.terminal:
            to_stderr("\r" + line.ljust(self.width))
            self.width = len(line)
        elif (label, step_words) != self.shown:
            self.shown = (label, step_words)
            to_stderr(line + "\n")

    def clear(self) -> None:
        if self.terminal and self.width:
            to_stderr("\r" + " " * self.width + "\r")
            self.width = 0
