"""Where the package looks for its version, schemas and programs: in an
installation what its installed.json says, relative to the package; in the
source tree the version of CMakeLists.txt's project()."""

import json
import os
import tempfile
import unittest
from unittest import mock

from popcount_tools import layout


class Layouts(unittest.TestCase):
    def test_an_installation_s_folders_are_relative_to_the_package(self):
        found = layout.installed(json.dumps({"format": 1, "version": "2.3", "formats": "formats",
                                             "programs": "../../../bin"}))
        self.assertEqual(found, layout.Layout("2.3", os.path.join(layout.HERE, "formats"),
                                              os.path.normpath(os.path.join(layout.HERE, "..", "..", "..", "bin")),
                                              True))

    def test_the_source_tree_s_version_is_project_s(self):
        cases = [("project(popcount_bench VERSION 1.2 LANGUAGES CXX)\n", "1.2"),
                 ("# project(popcount_bench VERSION 9.9)\nproject(popcount_bench\n  VERSION 3.0.1)\n", "3.0.1"),
                 ("project(popcount_bench LANGUAGES CXX)\n", layout.UNKNOWN),
                 ("project(other VERSION 1.0)\n", layout.UNKNOWN)]
        for text, version in cases:
            with self.subTest(text=text):
                self.assertEqual(layout.source_version(text), version)

    def test_without_installed_json_the_source_tree_and_a_damaged_one_ends_the_program(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "installed.json")
            with mock.patch.object(layout, "INSTALLED", path):
                self.assertFalse(layout.find().installed)
                for text in ("{", '{"format": 2, "version": "1", "formats": "f", "programs": "p"}',
                             '{"format": 1, "version": 1, "formats": "f", "programs": "p"}', "[]"):
                    with self.subTest(text=text):
                        with open(path, "w") as file:
                            file.write(text)
                        with self.assertRaisesRegex(SystemExit, "installed.json: not the installation's layout"):
                            layout.find()


if __name__ == "__main__":
    unittest.main()
