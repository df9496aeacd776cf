"""Text that comes from outside a tool (a path, a folder's name, a label,
a message quoting them) as the tool shows it: on one line, valid Unicode,
and with nothing a terminal, a JSON reader or gnuplot would take for more
than text."""

import unicodedata

# Controls, invisible formatting (bidirectional overrides among them), lone
# surrogates and the Unicode line and paragraph separators.
HIDDEN = frozenset(("Cc", "Cf", "Cs", "Zl", "Zp"))


def printable(text: str) -> str:
    """text with every character a terminal would not show as itself written
    as an escape: a byte that was not UTF-8 (decoded by surrogateescape, as
    Python decodes names and arguments) as \\xNN, a control as \\xNN, any
    other as \\uNNNN."""
    if text.isprintable() and text.isascii():
        return text
    return "".join(escaped(character) for character in text)


def escaped(character: str) -> str:
    if unicodedata.category(character) not in HIDDEN:
        return character
    code = ord(character)
    if 0xDC80 <= code <= 0xDCFF:  # surrogateescape's stand-in for the byte code - 0xDC00
        return f"\\x{code - 0xDC00:02x}"
    return f"\\x{code:02x}" if code < 0x100 else f"\\u{code:04x}"
