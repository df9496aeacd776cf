"""The property tests of fuzz.py, where Hypothesis is installed (the
tests' own need, Debian: python3-hypothesis, never the tools'); elsewhere
one test, skipped, says so."""

import unittest

try:
    from .fuzz import CommandLines, Readers  # noqa: F401
except ImportError as missing:
    if missing.name != "hypothesis":
        raise

    class Fuzz(unittest.TestCase):
        def test_the_properties(self):
            self.skipTest("Hypothesis is not installed (Debian: apt-get install python3-hypothesis)")


if __name__ == "__main__":
    unittest.main()
