"""The docs as a user reads them: every command of the README and of docs/
is run, and docs/tools.md is what the tools' --help says.

A command runs as written, from a scratch copy of the repository's top
(its docs copied, everything else linked), the commands of one block one
after the other; `a && b` runs a, then b. A command that still runs after
its time (the benchmark itself takes minutes) has shown that it starts as
written, and is stopped. The build's own commands (cmake) run at the top
of the repository itself, in full; a workflow, and a build of a cross
preset, is checked to be one that CI runs rather than run here (the
release workflow runs this very test).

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

ROOT = os.path.abspath(sys.argv.pop(1)) if __name__ == "__main__" and len(sys.argv) > 1 else os.getcwd()
WRITE = __name__ == "__main__" and "--write" in sys.argv
if WRITE:
    sys.argv.remove("--write")

STARTED_AFTER = 10  # seconds; a command still running then has started as written
BUILD_LIMIT = 900
TOOLS = ("repeat-runs", "summarize-runs", "plot-report", "compare-runs", "run-spread")
BLOCK = re.compile(r"^```sh\n(.*?)^```", re.MULTILINE | re.DOTALL)


def documents():
    paths = [os.path.join(ROOT, "README.md")]
    docs = os.path.join(ROOT, "docs")
    paths += sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    return paths


def commands(path):
    """Each block's commands, a && b split in two."""
    with open(path, encoding="utf-8") as file:
        text = file.read()
    for block in BLOCK.findall(text):
        lines = block.replace("\\\n", " ").strip().split("\n")
        yield [part.strip() for line in lines for part in line.split(" && ") if part.strip()]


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


def workflows():
    with open(os.path.join(ROOT, "CMakePresets.json")) as file:
        presets = json.load(file)
    with open(os.path.join(ROOT, ".ci", "run")) as file:
        ci = file.read()
    return {p["name"] for p in presets["workflowPresets"] if f"cmake --workflow --preset {p['name']}" in ci}


def scratch(folder):
    for name in os.listdir(ROOT):
        if name == "docs":
            shutil.copytree(os.path.join(ROOT, name), os.path.join(folder, name))
        elif not name.startswith("."):
            os.symlink(os.path.join(ROOT, name), os.path.join(folder, name))


def run(command, cwd, limit):
    """The command's status, or None where it still ran after limit seconds."""
    process = subprocess.Popen(["bash", "-o", "pipefail", "-c", command], cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    try:
        _, err = process.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGTERM)
        process.communicate()
        return None, b""
    return process.returncode, err


class Docs(unittest.TestCase):
    def test_tools_md_is_what_the_tools_say(self):
        with open(os.path.join(ROOT, "docs", "tools.md"), encoding="utf-8") as file:
            self.assertEqual(file.read(), tools_md(), "docs/tools.md differs from --help: write it with --write")

    def test_every_command_runs_as_written(self):
        ci = workflows()
        for path in documents():
            for block in commands(path):
                with tempfile.TemporaryDirectory() as folder:
                    scratch(folder)
                    for command in block:
                        with self.subTest(document=os.path.relpath(path, ROOT), command=command):
                            preset = re.search(r"--preset (\S+)", command)
                            if command.startswith("cmake") and preset and (
                                    "--workflow" in command or preset.group(1) != "release"):
                                self.assertIn(preset.group(1), ci, "a workflow CI does not run")
                                continue
                            if command.startswith("cmake"):
                                status, err = run(command, ROOT, BUILD_LIMIT)
                            else:
                                status, err = run(command, folder, STARTED_AFTER)
                            self.assertIn(status, (0, None), err.decode(errors="replace")[-2000:])


if __name__ == "__main__":
    if WRITE:
        with open(os.path.join(ROOT, "docs", "tools.md"), "w", encoding="utf-8") as file:
            file.write(tools_md())
        sys.exit(0)
    unittest.main()
