"""Every JSON file the tools (and popcount_epochs) write against its JSON
Schema in docs/formats, on real outputs, and benchmark.json field by field
against the reports it came from."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

from . import gbench, report
from .fixtures import FIXTURES, TOOLS, noisy_runs, write_runs

SCHEMAS = os.path.join(TOOLS, "..", "docs", "formats")
STANDIN = os.path.join(FIXTURES, "standin_bench.sh")

try:
    import jsonschema
except ImportError:  # the tests' own need (Debian: python3-jsonschema), never the tools'
    jsonschema = None


def schema(name):
    with open(os.path.join(SCHEMAS, f"{name}.schema.json")) as file:
        return json.load(file)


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
        jsonschema.Draft202012Validator.check_schema(schema(name))
        jsonschema.validate(document, schema(name), cls=jsonschema.Draft202012Validator)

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
        done = subprocess.run([os.environ["POPCOUNT_EPOCHS"], "--rounds", "2", "--epoch-ms", "0.2", "--json", "-"],
                              capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.valid("epochs", json.loads(done.stdout))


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
