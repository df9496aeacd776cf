"""The project's layout as its design has it, so that it holds from one
change to the next:

- each folder of bench/epochs includes only folders that do not include it
  back, directly or through others, so that the parts stand in one order
  (bench/epochs/CMakeLists.txt names it);
- no source file in bench/, popcount/ or tools/ is over MOST_FILE_LINES
  lines, and no function there over MOST_FUNCTION_LINES (a function from
  the first line of its head to its closing brace or its last statement),
  so that each reads in one sitting.

Fails naming the folders of a cycle, each file too long and each function
too long with its line.

usage: python3 check_layout.py SOURCE_DIR
"""

import ast
import os
import re
import sys
from typing import Dict, Iterator, List, NamedTuple, Set, Tuple

INCLUDE = re.compile(r'^#include "bench/epochs/([a-z_]+)/[a-z_]+\.h"', re.MULTILINE)
MOST_FILE_LINES = 400
MOST_FUNCTION_LINES = 60
SOURCE_FOLDERS = ("bench", "popcount", "tools")
CPP_SUFFIXES = (".cpp", ".h")


def folder_includes(root: str) -> Dict[str, Set[str]]:
    """Per folder of bench/epochs, the other folders its files include."""
    found: Dict[str, Set[str]] = {}
    base = os.path.join(root, "bench", "epochs")
    for folder in sorted(os.listdir(base)):
        path = os.path.join(base, folder)
        if not os.path.isdir(path):
            continue
        found[folder] = set()
        for name in sorted(os.listdir(path)):
            with open(os.path.join(path, name), encoding="utf-8") as file:
                found[folder] |= set(INCLUDE.findall(file.read())) - {folder}
    return found


def cycle(graph: Dict[str, Set[str]]) -> List[str]:
    """A cycle of folders, each including the next, or none."""
    state: Dict[str, int] = {}  # 1: on the path being walked, 2: done
    path: List[str] = []

    def walk(folder: str) -> List[str]:
        state[folder] = 1
        path.append(folder)
        for other in sorted(graph.get(folder, ())):
            if state.get(other) == 1:
                return path[path.index(other):] + [other]
            if other not in state:
                found = walk(other)
                if found:
                    return found
        path.pop()
        state[folder] = 2
        return []

    for folder in sorted(graph):
        if folder not in state:
            found = walk(folder)
            if found:
                return found
    return []


class Function(NamedTuple):
    name: str
    first: int  # the line its head begins on, from 1
    last: int  # the line of its closing brace, or of its last statement

    @property
    def lines(self) -> int:
        return self.last - self.first + 1


def python_functions(text: str) -> List[Function]:
    """Every function and method of a Python source, nested ones too."""
    return [Function(node.name, node.lineno, node.end_lineno or node.lineno)
            for node in ast.walk(ast.parse(text))
            if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef))]


class Token(NamedTuple):
    text: str
    line: int


IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
# A number, its digit separators (1'000) and its exponent's sign with it.
NUMBER = re.compile(r"\.?[0-9](?:[eEpP][+-]|[A-Za-z0-9_.]|'(?=[A-Za-z0-9]))*")
RAW_PREFIXES = ("R", "LR", "uR", "UR", "u8R")
LITERAL_PREFIXES = ("L", "u", "U", "u8")


def cpp_tokens(text: str) -> Iterator[Token]:
    """The tokens of a C++ source that tell its blocks apart, comments,
    literals and preprocessor lines left out: identifiers, numbers and every
    other character on its own."""
    at, line, line_start = 0, 1, True
    while at < len(text):
        c = text[at]
        if c == "\n":
            at, line, line_start = at + 1, line + 1, True
            continue
        if c in " \t\r\f\v":
            at += 1
            continue
        if c == "#" and line_start:
            while at < len(text) and (text[at] != "\n" or text[at - 1] == "\\"):
                line += text[at] == "\n"
                at += 1
            continue
        line_start = False
        if text.startswith("//", at):
            at = text.find("\n", at)
            at = len(text) if at < 0 else at
            continue
        if text.startswith("/*", at):
            end = text.find("*/", at + 2)
            end = len(text) if end < 0 else end + 2
            line += text.count("\n", at, end)
            at = end
            continue
        word = IDENTIFIER.match(text, at)
        if word:
            name = word.group()
            rest = word.end()
            if name in RAW_PREFIXES and text.startswith('"', rest):
                delimiter = text[rest + 1:text.index("(", rest)]
                end = text.index(")" + delimiter + '"', rest) + len(delimiter) + 2
                line += text.count("\n", at, end)
                at = end
                continue
            if name not in LITERAL_PREFIXES or rest >= len(text) or text[rest] not in "'\"":
                yield Token(name, line)
                at = rest
                continue
            at = rest
            c = text[at]
        if c in "'\"":
            at += 1
            while at < len(text) and text[at] != c:
                at += 2 if text[at] == "\\" else 1
            at += 1
            yield Token(c, line)
            continue
        number = NUMBER.match(text, at)
        if number:
            yield Token(number.group(), line)
            at = number.end()
            continue
        yield Token(c, line)
        at += 1


class Unreadable(Exception):
    """A source whose braces or parentheses do not pair."""


def kind_of(head: List[Token], enclosing: str) -> str:
    """What a block whose head is head opens, in a block of kind enclosing:
    a namespace, a class (struct, union, enum), a function or anything else
    (an initializer, a statement's block, a lambda in a function)."""
    words = [token.text for token in head]
    if enclosing not in ("namespace", "class"):
        return "other"
    if words[:1] in (["namespace"], ["extern"], ["inline"]) and "(" not in words:
        return "namespace"
    depth = 0
    called = False  # a parenthesis at the head's own level: a function's parameters
    for k, word in enumerate(words):
        if word in ("<", "(", "["):
            called = called or (word == "(" and depth == 0)
            depth += 1
        elif word in (">", ")", "]") and words[k - 1:k] != ["-"]:
            depth -= 1
        elif depth == 0 and word in ("struct", "class", "union", "enum") and not called:
            return "class"
        elif depth == 0 and word == "=" and words[k - 1:k] != ["operator"]:
            return "function" if words[k + 1:k + 2] == ["["] else "other"
    return "function" if called else "other"


def function_name(head: List[Token]) -> str:
    """The name before a function's parameters, or a lambda's variable."""
    words = [token.text for token in head]
    depth = 0
    for k, word in enumerate(words):
        if depth == 0 and word in ("(", "=") and k > 0 and IDENTIFIER.fullmatch(words[k - 1]):
            return words[k - 1]
        if word in ("<", "(", "["):
            depth += 1
        elif word in (">", ")", "]") and words[k - 1:k] != ["-"]:
            depth -= 1
    return "?"


def cpp_functions(text: str) -> List[Function]:
    """Every function defined in a C++ source, at namespace level or in a
    class: from the first line of its head (its template, its return type)
    to its closing brace. What is defined inside a function is its own."""
    found: List[Function] = []
    blocks: List[Tuple[str, Token, str]] = []  # each open block's kind, first token and name
    head: List[Token] = []
    parentheses = 0
    for token in cpp_tokens(text):
        if token.text in "()":
            parentheses += 1 if token.text == "(" else -1
        if token.text == "{":
            kind = kind_of(head, blocks[-1][0] if blocks else "namespace")
            blocks.append((kind, head[0] if head else token, function_name(head)))
            head = []
        elif token.text == "}":
            if not blocks:
                raise Unreadable(f"line {token.line}: a closing brace that opens nothing")
            kind, first, name = blocks.pop()
            if kind == "function" and all(k != "function" for k, _, _ in blocks):
                found.append(Function(name, first.line, token.line))
            head = []
        elif token.text == ";" and parentheses == 0:
            head = []
        else:
            head.append(token)
    if blocks or parentheses:
        raise Unreadable("its braces or parentheses do not pair")
    return found


def first_line(path: str) -> bytes:
    with open(path, "rb") as file:
        return file.readline()


def is_python(path: str) -> bool:
    """A Python source: NAME.py, or a script that python runs."""
    if path.endswith(".py"):
        return True
    line = first_line(path)
    return not os.path.splitext(path)[1] and line.startswith(b"#!") and b"python" in line


def source_files(root: str) -> Iterator[str]:
    """The sources of bench/, popcount/ and tools/, as paths from root: C++,
    Python and shell, scripts by their first line; no hidden folder."""
    for folder in SOURCE_FOLDERS:
        for where, folders, names in os.walk(os.path.join(root, folder)):
            folders[:] = sorted(name for name in folders if not name.startswith((".", "__pycache__")))
            for name in sorted(names):
                path = os.path.join(where, name)
                if path.endswith(CPP_SUFFIXES + (".py", ".sh")) or first_line(path).startswith(b"#!"):
                    yield os.path.relpath(path, root)


def long_parts(root: str) -> List[str]:
    """Each file over MOST_FILE_LINES lines and each function over
    MOST_FUNCTION_LINES, or what cannot be read, a line each."""
    faults = []
    for path in source_files(root):
        with open(os.path.join(root, path), encoding="utf-8") as file:
            text = file.read()
        lines = text.count("\n") + (not text.endswith("\n") and text != "")
        if lines > MOST_FILE_LINES:
            faults.append(f"{path}: {lines} lines, over {MOST_FILE_LINES}")
        try:
            functions = (python_functions(text) if is_python(os.path.join(root, path))
                         else cpp_functions(text) if path.endswith(CPP_SUFFIXES) else [])
        except (SyntaxError, Unreadable, ValueError) as error:
            faults.append(f"{path}: cannot be read for its functions: {error}")
            continue
        for function in functions:
            if function.lines > MOST_FUNCTION_LINES:
                faults.append(f"{path}:{function.first}: {function.name} is {function.lines} lines, "
                              f"over {MOST_FUNCTION_LINES}")
    return faults


def main() -> int:
    root = sys.argv[1]
    graph = folder_includes(root)
    found = cycle(graph)
    faults = [f"bench/epochs: {' includes '.join(found)}"] if found else []
    faults += long_parts(root)
    for fault in faults:
        print(f"FAIL: {fault}", file=sys.stderr)
    if faults:
        return 1
    print(f"ok: bench/epochs' {len(graph)} folders include one another in one order; no source file "
          f"over {MOST_FILE_LINES} lines, no function over {MOST_FUNCTION_LINES}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
