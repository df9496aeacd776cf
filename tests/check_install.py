"""The programs and the tools as cmake --install leaves them: installed into
a scratch prefix and run from there with nothing but PATH, in a folder far
from the source tree, under each Python 3 the machine has first on PATH
(the one that runs this, and /usr/bin's). Every tool and program says the
project's version; repeat-runs finds the installed popcount_bench by
itself (a stand-in put in its place, so that its runs take a second);
every tool reads what the runs leave; run-spread checks popcount_epochs'
JSON against the schemas installed with the tools, plot-report draws a
run's page, summarize-runs writes its summary and compare-runs compares two
runs from there.

usage: check_install.py CMAKE BUILD_DIR PROJECT_VERSION SOURCE_DIR
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CMAKE, BUILD, VERSION, SOURCE = (sys.argv.pop(1) for _ in range(4)) if __name__ == "__main__" else ("",) * 4
TOOLS = ("repeat-runs", "summarize-runs", "plot-report", "compare-runs", "run-spread")
STANDIN = os.path.join(SOURCE, "tests", "fixtures", "standin_bench.sh")


def pythons():
    """The folders of each Python 3 to run the tools under, the first one
    on PATH taken from the one running this."""
    folders = [os.path.dirname(sys.executable)]
    if os.path.exists("/usr/bin/python3") and os.path.realpath("/usr/bin/python3") != os.path.realpath(
            shutil.which("python3", path=folders[0]) or ""):
        folders.append("/usr/bin")
    return folders


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.prefix = os.path.join(cls.folder.name, "prefix")
        done = subprocess.run([CMAKE, "--install", BUILD, "--prefix", cls.prefix], capture_output=True)
        assert done.returncode == 0, done.stdout + done.stderr
        cls.bin = os.path.join(cls.prefix, "bin")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def run_in(self, work, python, *command):
        """command, run as a user runs it: from PATH, in work; the source
        tree's tools leave no compiled modules in it."""
        environment = {"PATH": os.pathsep.join([self.bin, python, "/usr/bin", "/bin"]), "LC_ALL": "C.UTF-8"}
        if command[0].startswith(SOURCE):
            environment["PYTHONDONTWRITEBYTECODE"] = "1"
        return subprocess.run(list(command), cwd=work, env=environment, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=300)

    def ok(self, work, python, *command):
        done = self.run_in(work, python, *command)
        self.assertEqual(done.returncode, 0, f"{command}: {done.stderr.decode(errors='replace')}")
        return done.stdout.decode()

    def test_every_tool_and_program_says_the_project_s_version_installed_and_in_the_source_tree(self):
        work = self.folder.name
        for python in pythons():
            for tool in TOOLS:
                with self.subTest(tool=tool, python=python):
                    self.assertEqual(self.ok(work, python, tool, "--version"), f"{tool} (popcount-bench) {VERSION}\n")
                    source_tool = os.path.join(SOURCE, "tools", tool)
                    self.assertEqual(self.ok(work, python, source_tool, "--version"),
                                     f"{tool} (popcount-bench) {VERSION}\n")
        self.assertEqual(self.ok(work, pythons()[0], "popcount_epochs", "--version"), f"popcount_epochs {VERSION}\n")

    def test_the_package_is_installed_without_its_tests(self):
        package = os.path.join(self.prefix, "lib", "popcount-bench", "popcount_tools")
        names = os.listdir(package)
        self.assertIn("trials.json", names)
        self.assertIn("context.schema.json", os.listdir(os.path.join(package, "formats")))
        self.assertEqual([name for name in names if name.startswith("test_") or name == "fixtures.py"], [])

    def test_every_tool_runs_from_path_on_what_the_installed_programs_leave(self):
        bench = os.path.join(self.bin, "popcount_bench")
        for python in pythons():
            with self.subTest(python=python), tempfile.TemporaryDirectory() as work:
                # The installed program's place, taken by a stand-in that
                # needs nothing from the tool's environment.
                os.makedirs(os.path.join(work, "state"))
                os.replace(bench, bench + ".real")
                with open(bench, "w") as file:
                    file.write(f"#!/bin/sh\nSTANDIN_STATE='{work}/state' exec bash '{STANDIN}'\n")
                os.chmod(bench, 0o755)
                try:
                    self.ok(work, python, "repeat-runs", "-n", "3", "-d", "runs")
                finally:
                    os.replace(bench + ".real", bench)
                with open(os.path.join(work, "runs", "context.json")) as file:
                    self.assertEqual(json.load(file)["benchmark"], bench)
                runs = [f"runs/run-{k}.txt" for k in (1, 2, 3)]
                self.assertIn("crossover", self.ok(work, python, "summarize-runs", *runs))
                if shutil.which("gnuplot"):
                    self.ok(work, python, "plot-report", "-o", "chart.svg", *runs)
                    with open(os.path.join(work, "chart.svg")) as file:
                        self.assertIn("logical cores", file.read())  # the context beside the runs, read
                self.assertIn("B/A HL", self.ok(work, python, "compare-runs", "--a", *runs[:2], "--b", runs[2]))
                self.assertIn("spread", self.ok(work, python, "run-spread", *runs))
                for k in (1, 2):
                    self.ok(work, python, "popcount_epochs", "--rounds", "2", "--epoch-ms", "0.2", "--json",
                            f"epochs-{k}.json", "--report", f"estimate-{k}.txt")
                self.assertIn("as each run states it", self.ok(work, python, "run-spread", "epochs-1.json",
                                                               "epochs-2.json"))
                # A run's page, its summary (checked against its installed
                # schema) and a baseline, from the installed program's runs.
                self.ok(work, python, "plot-report", "-o", "run.html", "epochs-1.json")
                with open(os.path.join(work, "run.html")) as file:
                    self.assertIn("The answer", file.read())
                self.assertIn('"summary_of"', self.ok(work, python, "summarize-runs", "--json", "epochs-1.json"))
                self.assertIn("--versus PROGRAM is the sharper tool",
                              self.ok(work, python, "compare-runs", "epochs-1.json", "epochs-2.json"))


if __name__ == "__main__":
    unittest.main()
