"""The one kind of error the tools' library raises: what went wrong, in
words a user reads, naming the file or program at fault. Only the command
lines print it (as TOOL: message) and end with status 1."""


class ToolError(Exception):
    """A failure the user can act on: a file that cannot be read or written,
    a damaged report, a run that failed, gnuplot missing."""


class Stopped(Exception):
    """A signal (Ctrl-C, SIGTERM, SIGHUP) asked the work to stop."""
