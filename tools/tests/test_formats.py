"""Every JSON file the tools (and popcount_epochs) write against its JSON
Schema in docs/formats, on real outputs; every JSON file shipped in docs/
against its schema; the tools' own validator agreeing with the jsonschema
package on them and on damaged copies; and benchmark.json field by field
against the reports it came from."""

import io
import json
import os
import random
import subprocess
import sys
import tempfile
import unittest

from popcount_tools import earlier_formats, gbench, report, run_exports, run_files, schema, trials, versus
from popcount_tools.epochs_run import read_run as epochs_read
from .fixtures import (FIXTURES, TOOLS, damaged, epochs_document, gbench_document, noisy_runs, versus_document,
                       write_runs)
from .run_fixture import run_document

DOCS = os.path.join(TOOLS, "..", "docs")
# A file the tools write, by its name; any other is known by what it holds,
# as run-spread knows a file of runs.
SCHEMA_BY_NAME = {"context.json": "context", "summary.json": "summary", "comparison.json": "comparison",
                  "benchmark.json": "benchmark", "versus.json": "versus"}

STANDIN = os.path.join(FIXTURES, "standin_bench.sh")

try:
    import jsonschema
except ImportError:  # the tests' own need (Debian: python3-jsonschema), never the tools'
    jsonschema = None


def tool(name, *arguments, env=None):
    done = subprocess.run([sys.executable, os.path.join(TOOLS, name), *arguments], stdin=subprocess.DEVNULL,
                          capture_output=True, env=env)
    assert done.returncode == 0, done.stderr
    return done.stdout


@unittest.skipIf(jsonschema is None, "jsonschema is not installed (Debian: apt-get install python3-jsonschema)")
class Schemas(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        work = cls.folder.name
        os.mkdir(os.path.join(work, "state"))
        environment = dict(os.environ, STANDIN_STATE=os.path.join(work, "state"))
        tool("repeat-runs", "-n", "2", "-d", os.path.join(work, "runs"), STANDIN, env=environment)
        cls.runs = os.path.join(work, "runs")
        write_runs(os.path.join(work, "a"), noisy_runs(3, 1))
        write_runs(os.path.join(work, "b"), noisy_runs(3, 2))
        cls.comparison = json.loads(tool("compare-runs", "--json", os.path.join(work, "a"), os.path.join(work, "b")))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def valid(self, name, document):
        jsonschema.Draft202012Validator.check_schema(rules_of(name, document))
        jsonschema.validate(document, rules_of(name, document), cls=jsonschema.Draft202012Validator)

    def load(self, name):
        with open(os.path.join(self.runs, name)) as file:
            return json.load(file)

    def test_a_run_folders_files(self):
        for name in ("summary", "context", "benchmark"):
            with self.subTest(file=name):
                self.valid(name, self.load(f"{name}.json"))

    def test_the_comparison(self):
        self.valid("comparison", self.comparison)

    def test_a_schema_refuses_what_the_format_has_not(self):
        summary = self.load("summary.json")
        summary["trials"][0]["runs_for_1pct"] = {"runs": None, "state": "estimated"}
        with self.assertRaises(jsonschema.ValidationError):
            self.valid("summary", summary)

    @unittest.skipUnless(os.environ.get("POPCOUNT_EPOCHS"), "POPCOUNT_EPOCHS names no popcount_epochs")
    def test_popcount_epochs_json(self):
        run = epochs_run()
        self.valid("epochs", run)
        self.valid("epochs", epochs_run("--estimates-only"))
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "run.json")
            with open(path, "w") as file:
                json.dump(run, file)
            self.valid("run-summary", json.loads(tool("summarize-runs", "--json", path)))

    @unittest.skipUnless(os.environ.get("POPCOUNT_EPOCHS") and os.name == "posix",
                         "POPCOUNT_EPOCHS names no popcount_epochs that runs --versus")
    def test_popcount_epochs_versus_json(self):
        document = epochs_run("--versus", os.environ["POPCOUNT_EPOCHS"])
        self.valid("versus", document)
        # Its figures are what its epochs give, as compare-runs makes them again.
        versus.read_versus(json.dumps(document).encode(), "versus.json")

    def test_the_tools_validator_agrees_with_jsonschema_on_every_file_and_damaged_copies(self):
        times = {trial.name: 2.0 + k / 10 for k, trial in enumerate(trials.TRIALS)}
        documents = [(name, self.load(f"{name}.json")) for name in ("summary", "context", "benchmark")]
        summary = run_exports.summary(epochs_read(io.BytesIO(json.dumps(run_document()).encode()).read, "r.json"))
        documents += [("comparison", self.comparison), ("epochs", epochs_document([times, times], times)),
                      ("run-summary", summary),
                      ("versus", versus_document({"popcnt_b/0x00000000": None})),
                      ("google-benchmark", gbench_document({trial: [ns] for trial, ns in times.items()}))]
        if os.environ.get("POPCOUNT_EPOCHS"):
            documents.append(("epochs", epochs_run()))
        # The damaged copies hold no text with a new line, where the two
        # differ on purpose: jsonschema matches a pattern by Python's
        # re.search, whose $ also matches before a final new line; the
        # tools' validator, as ECMA-262 has it, does not (test_schema).
        rng = random.Random(27)
        for name, document in documents:
            rules = rules_of(name, document)
            validator = jsonschema.Draft202012Validator(rules)
            with self.subTest(schema=name):
                self.assertTrue(validator.is_valid(document))
                self.assertIsNone(schema.first_problem(document, rules))
                for _ in range(60):
                    copy = damaged(document, rng)
                    verdict = schema.walk(copy, rules, rules, "")[0]
                    self.assertEqual(verdict is None, validator.is_valid(copy), verdict)
                    self.assertEqual(schema.checker(rules, rules)(copy) is None, verdict is not None, verdict)


def shipped_json():
    """Every JSON file under docs/ but the schemas: (its path from docs/, its
    content)."""
    for folder, _, names in os.walk(DOCS):
        for name in sorted(names):
            if name.endswith(".json") and not name.endswith(".schema.json"):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as file:
                    yield os.path.relpath(path, DOCS), json.load(file)


class Shipped(unittest.TestCase):
    """What docs/ ships is what formats.md says of it."""

    def test_every_json_file_keeps_its_schema(self):
        files = list(shipped_json())
        self.assertTrue(files)
        for path, document in files:
            with self.subTest(file=path):
                name = SCHEMA_BY_NAME.get(os.path.basename(path)) or run_files.schema_of(document, path)[0]
                self.assertIsNone(schema.first_problem(document, rules_of(name, document)))
                if jsonschema is not None:
                    jsonschema.validate(document, rules_of(name, document), cls=jsonschema.Draft202012Validator)

    @unittest.skipIf(jsonschema is None, "jsonschema is not installed (Debian: apt-get install python3-jsonschema)")
    def test_every_schema_is_one(self):
        for name in sorted(os.listdir(os.path.join(DOCS, "formats"))):
            with self.subTest(schema=name):
                jsonschema.Draft202012Validator.check_schema(schema.load(name[:-len(".schema.json")]))


def rules_of(name, document):
    """The schema of the format a file states, where the tools read more
    than one."""
    return earlier_formats.rules_for(name, document) if name in earlier_formats.BY_SCHEMA else schema.load(name)


def epochs_run(*options):
    done = subprocess.run([os.environ["POPCOUNT_EPOCHS"], "--rounds", "2", "--epoch-ms", "0.2", "--json", "-",
                           *options], capture_output=True)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


class BenchmarkJson(unittest.TestCase):
    def test_every_field_is_the_reports(self):
        reports = noisy_runs(3, 5)
        document = json.loads(gbench.benchmark_json(reports, {"date": "2026-12-19T00:00:00", "host": "h",
                                                              "benchmark": "/b", "logical_cores": 2}))
        entries = document["benchmarks"]
        self.assertEqual(len(entries), 32 * 3)
        for k, entry in enumerate(entries):
            trial_index, run = divmod(k, 3)
            trial = reports[run].trials[trial_index]
            expected = {
                "name": f"{trial.routine}/{trial.hex}", "family_index": trial_index,
                "per_family_instance_index": 0, "run_name": f"{trial.routine}/{trial.hex}",
                "run_type": "iteration", "repetitions": 3, "repetition_index": run, "threads": 1,
                "iterations": report.CALLS, "real_time": trial.seconds * 1e9 / report.CALLS,
                "cpu_time": trial.seconds * 1e9 / report.CALLS, "time_unit": "ns"}
            self.assertEqual(entry, expected)
        self.assertEqual(document["context"]["host_name"], "h")
        self.assertEqual(document["context"]["num_cpus"], 2)


if __name__ == "__main__":
    unittest.main()
