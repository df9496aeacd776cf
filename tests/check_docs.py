"""The docs as a user reads them: every command of the README and of docs/
(its studies/ too) is run, every output a page shows is what its command
prints today, every file a page quotes or a folder ships as a command's
output is what it holds and what that command prints, every link leads to
a file there and, into a page, to one of its headings, and docs/tools.md is
what the tools' --help says.

A command runs as written, from a scratch copy of the repository's top
(its docs copied, everything else linked), the commands of one block one
after the other; `a && b` runs a, then b. A command that still runs after
its time (the benchmark itself takes minutes) has shown that it starts as
written, and is stopped. The build's own commands (cmake) run at the top
of the repository itself, in full; a workflow, and a cross preset's
configure or build, is checked to be one that CI runs rather than run here
(the release workflow runs this very test); an install goes into a scratch
folder (DESTDIR). The README stays under 200 lines, a front door.

What a page shows: a plain block right after a block of commands is what
the last of them prints on standard output, and it runs to its end; a
plain block after the comment <!-- the lines of PATH --> is lines of that
file, from anywhere in it. A line "..." stands for any lines, none too; the rest must be the
output's lines, in order and in full. A command that measures (runs a
benchmark) prints other figures in every run: there every number is
masked and runs of blanks count as one, so that the page's figures are its
own run's and its form is today's (an interval and "unsteady", which
stands in its place, alike). Every comparison.txt in docs/ is what
compare-runs --paired prints of the a/ and b/ beside it.

usage: check_docs.py ROOT [--write]
  --write  write docs/tools.md anew from the tools' --help
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
from typing import List, NamedTuple, Optional

ROOT = os.path.abspath(sys.argv.pop(1)) if __name__ == "__main__" and len(sys.argv) > 1 else os.getcwd()
WRITE = __name__ == "__main__" and "--write" in sys.argv
if WRITE:
    sys.argv.remove("--write")

# Seconds after which a command still running has started as written; a
# run the page makes a file with for the next command (--max-time 10) has
# ended by then.
STARTED_AFTER = 15
# Seconds for a command whose output a page shows, among them a run of
# popcount_epochs until answered, which takes 120 s at most.
SHOWN_LIMIT = 180
BUILD_LIMIT = 900
README_LINES = 200  # it stays a front door: the detail is in docs/
TOOLS = ("repeat-runs", "summarize-runs", "plot-report", "compare-runs", "run-spread")
FENCE = re.compile(r"^```(\w*)\n(.*?)^```\n", re.MULTILINE | re.DOTALL)
QUOTED_FILE = re.compile(r"<!-- the lines of (\S+) -->\s*\Z")
ELIDED = "..."
MEASURES = re.compile(r"\b(popcount_bench|popcount_epochs|placement_probe|yardstick|repeat-runs)\b|--run\b")
ASSIGNMENTS = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*=\S*\s+)+")
NUMBER = re.compile(r"(?<![0-9A-Za-z_.])[0-9]+(\.[0-9]+)?(?![0-9A-Za-z_])")


def documents():
    """The README and every page under docs/, its folders' (studies/) too."""
    paths = [os.path.join(ROOT, "README.md")]
    for folder, _, names in sorted(os.walk(os.path.join(ROOT, "docs"))):
        paths += sorted(os.path.join(folder, name) for name in names if name.endswith(".md"))
    return paths


class Block(NamedTuple):
    commands: List[str]  # a block of commands, a && b split in two
    shown: Optional[str]  # what its last command prints, where the page shows it


def fences(text):
    """Each fenced block: its language, its text, and the page's text since
    the block before it."""
    end = 0
    for match in FENCE.finditer(text):
        yield match.group(1), match.group(2), text[end:match.start()]
        end = match.end()


def read_page(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def blocks(path) -> List[Block]:
    found: List[Block] = []
    for language, body, before in fences(read_page(path)):
        if language == "sh":
            lines = body.replace("\\\n", " ").strip().split("\n")
            found.append(Block([part.strip() for line in lines for part in line.split(" && ") if part.strip()], None))
        elif not language and found and found[-1].shown is None and not before.strip() and before.count("\n") < 3:
            found[-1] = found[-1]._replace(shown=body)
    return found


def quoted_files(path):
    """Each plain block that shows lines of a file: (the file, the lines)."""
    for language, body, before in fences(read_page(path)):
        match = QUOTED_FILE.search(before)
        if not language and match:
            yield match.group(1), body


LINK = re.compile(r"\]\(([^)\s]+)\)")
EXTERNAL = re.compile(r"^[a-z]+:")


def anchors(path):
    """The anchors a page's headings give, as GitHub makes them."""
    found, seen = set(), {}
    text = FENCE.sub("", read_page(path))
    for heading in re.findall(r"^#+ (.*)$", text, re.MULTILINE):
        slug = re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")
        found.add(f"{slug}-{seen[slug]}" if slug in seen else slug)
        seen[slug] = seen.get(slug, 0) + 1
    return found


def links(path):
    """Each link of a page outside its code blocks: (the link, the file it
    leads to, the anchor in it or None)."""
    for link in LINK.findall(FENCE.sub("", read_page(path))):
        if EXTERNAL.match(link):
            continue
        target, _, anchor = link.partition("#")
        led = os.path.normpath(os.path.join(os.path.dirname(path), target)) if target else path
        yield link, led, anchor or None


# After the numbers are masked: an interval, its absence (unsteady, with
# its cause) and a figure marked (a trailing ! or *, which the weather may
# set) are each one figure that varies.
FIGURE = re.compile(r"#-#|\bunsteady(: (few epochs|few blocks|slow state|blocks differ|ratio moves))?|#[!*]")


def masked(line: str) -> str:
    return " ".join(FIGURE.sub("#", NUMBER.sub("#", line)).split())


def difference(shown: str, printed: str, measures: bool) -> Optional[str]:
    """Where shown is not printed, in words; None where it is."""
    want, have = shown.splitlines(), printed.splitlines()
    if measures:
        want, have = [line if line == ELIDED else masked(line) for line in want], [masked(line) for line in have]
    parts: List[List[str]] = [[]]
    for line in want:
        if line == ELIDED:
            parts.append([])
        else:
            parts[-1].append(line)
    at = 0
    for k, part in enumerate(parts):
        first, last = k == 0, k == len(parts) - 1
        starts = [at] if first else range(at, len(have) - len(part) + 1)
        found = next((start for start in starts if have[start:start + len(part)] == part
                      and (not last or start + len(part) == len(have))), None)
        if found is None:
            return unmatched(part, have, starts)
        at = found + len(part)
    return None


def unmatched(part: List[str], have: List[str], starts) -> str:
    """The first line of part that is not printed, where most of it is."""
    def matched(start: int) -> int:
        return next((k for k, line in enumerate(part) if start + k >= len(have) or have[start + k] != line),
                    len(part))
    best = max(starts, key=matched, default=0)
    k = matched(best)
    if k == len(part):
        return f"printed after {part[-1]!r}: {have[best + k:best + k + 3]}"
    printed = have[best + k] if best + k < len(have) else "(the end)"
    return f"shown {part[k]!r}, printed {printed!r}"


def help_text(name):
    environment = dict(os.environ, COLUMNS="100")
    done = subprocess.run([sys.executable, os.path.join(ROOT, "tools", name), "--help"], capture_output=True,
                          env=environment, check=True)
    # Python before 3.10 names the options' heading otherwise.
    return done.stdout.decode().replace("\noptional arguments:\n", "\noptions:\n")


def tools_md():
    parts = ["# The tools\n\n",
             "Each tool's `--help`, as it prints it; `python3 tests/check_docs.py . --write` writes this page\n"
             "anew, and a test fails where it differs from what the tools say. Every tool takes `--version`,\n"
             "ends with status 2 on a usage error and 1 on a failure, and takes `-` for standard input where\n"
             "it reads a report and for standard output where it writes a file.\n"]
    for name in TOOLS:
        parts.append(f"\n## {name}\n\n```\n{help_text(name)}```\n")
    epochs = os.path.join(ROOT, "build", "release", "popcount_epochs")
    done = subprocess.run([os.environ.get("POPCOUNT_EPOCHS", epochs), "--help"], capture_output=True, check=True)
    parts.append("\n## popcount_epochs\n\nA program, not a tool ([epochs.md](epochs.md)).\n\n"
                 f"```\n{done.stdout.decode()}```\n")
    return "".join(parts)


def presets():
    with open(os.path.join(ROOT, "CMakePresets.json")) as file:
        return json.load(file)


def workflows():
    with open(os.path.join(ROOT, ".ci", "run")) as file:
        ci = file.read()
    return {p["name"] for p in presets()["workflowPresets"] if f"cmake --workflow --preset {p['name']}" in ci}


def cross_presets():
    """The configure and build presets of a build for another system."""
    found = presets()
    cross = {p["name"] for p in found["configurePresets"] if "toolchainFile" in p}
    return cross | {p["name"] for p in found["buildPresets"] if p.get("configurePreset") in cross}


def scratch(folder):
    for name in os.listdir(ROOT):
        if name == "docs":
            shutil.copytree(os.path.join(ROOT, name), os.path.join(folder, name))
        elif not name.startswith("."):
            os.symlink(os.path.join(ROOT, name), os.path.join(folder, name))


def run(command, cwd, limit, env=None):
    """The command's status, standard output and standard error; None for
    the status where it still ran after limit seconds."""
    process = subprocess.Popen(["bash", "-o", "pipefail", "-c", command], cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
                               env=dict(os.environ, **(env or {})))
    try:
        out, err = process.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGTERM)
        process.communicate()
        return None, b"", b""
    return process.returncode, out, err


def paired_comparisons():
    """Every comparison.txt in docs/, and the command that prints it."""
    for folder, _, names in os.walk(os.path.join(ROOT, "docs")):
        if "comparison.txt" in names:
            sets = [os.path.relpath(os.path.join(folder, side), ROOT) for side in ("a", "b")]
            yield os.path.join(folder, "comparison.txt"), f"tools/compare-runs --paired {sets[0]} {sets[1]}"


class Docs(unittest.TestCase):
    def test_tools_md_is_what_the_tools_say(self):
        with open(os.path.join(ROOT, "docs", "tools.md"), encoding="utf-8") as file:
            self.assertEqual(file.read(), tools_md(), "docs/tools.md differs from --help: write it with --write")

    def test_every_command_runs_as_written_and_prints_what_its_page_shows(self):
        ci, cross = workflows(), cross_presets()
        for path in documents():
            for block in blocks(path):
                with tempfile.TemporaryDirectory() as folder:
                    scratch(folder)
                    for k, command in enumerate(block.commands):
                        with self.subTest(document=os.path.relpath(path, ROOT), command=command):
                            shown = block.shown if k == len(block.commands) - 1 else None
                            preset = re.search(r"--preset (\S+)", command)
                            # Variables set for the command alone, as VAR=value cmake ...
                            bare = ASSIGNMENTS.sub("", command)
                            if bare.startswith("cmake") and preset and (
                                    "--workflow" in command or preset.group(1) in cross):
                                self.assertIn(preset.group(1), ci, "a workflow CI does not run")
                                continue
                            if bare.startswith("cmake"):
                                status, out, err = run(command, ROOT, BUILD_LIMIT,
                                                       {"DESTDIR": os.path.join(folder, "installed")})
                            else:
                                status, out, err = run(command, folder, STARTED_AFTER if shown is None else
                                                       SHOWN_LIMIT)
                            self.assertIn(status, (0, None) if shown is None else (0,),
                                          err.decode(errors="replace")[-2000:])
                            if shown is not None:
                                self.assertIsNone(difference(shown, out.decode(errors="replace"),
                                                             bool(MEASURES.search(command))))

    def test_the_readme_stays_a_front_door(self):
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as file:
            lines = len(file.read().splitlines())
        self.assertLess(lines, README_LINES, "README.md is no front door any more: move detail into docs/")

    def test_every_file_a_page_quotes_holds_those_lines(self):
        for path in documents():
            for name, lines in quoted_files(path):
                with self.subTest(document=os.path.relpath(path, ROOT), file=name):
                    with open(os.path.join(ROOT, name), "rb") as file:
                        quoted = f"{ELIDED}\n{lines}{ELIDED}\n"  # lines from anywhere in the file
                        self.assertIsNone(difference(quoted, file.read().decode(errors="replace"), False))

    def test_every_link_leads_to_a_file_and_a_heading_there(self):
        for path in documents():
            for link, led, anchor in links(path):
                with self.subTest(document=os.path.relpath(path, ROOT), link=link):
                    self.assertTrue(os.path.exists(led), f"{link}: no such file")
                    if anchor is not None:
                        self.assertIn(anchor, anchors(led), f"{link}: no such heading")

    def test_every_shipped_comparison_is_what_compare_runs_prints(self):
        found = list(paired_comparisons())
        self.assertTrue(found)
        for path, command in found:
            with self.subTest(file=os.path.relpath(path, ROOT)):
                status, out, err = run(command, ROOT, SHOWN_LIMIT)
                self.assertEqual(status, 0, err.decode(errors="replace"))
                with open(path, "rb") as file:
                    self.assertEqual(file.read().decode(), out.decode(), f"{path} is not what {command} prints")


if __name__ == "__main__":
    if WRITE:
        with open(os.path.join(ROOT, "docs", "tools.md"), "w", encoding="utf-8") as file:
            file.write(tools_md())
        sys.exit(0)
    unittest.main()
