"""The validator of the tools' JSON Schemas, keyword by keyword, on small
schemas whose verdicts the draft decides; test_formats checks it agrees
with the jsonschema package on the real files and damaged copies of them."""

import json
import os
import tempfile
import unittest
from typing import Any, List, Optional, Tuple
from unittest import mock

from popcount_tools import schema
from popcount_tools.errors import ToolError

DEFS = {"$defs": {"positive": {"type": "number", "exclusiveMinimum": 0},
                  "common": {"required": ["name"], "properties": {"name": {"type": "string"}}}}}


# Each keyword on a case of its own: (schema, document, where it fails and
# a word of why, or None).
KEYWORD_CASES: List[Tuple[Any, Any, Optional[Tuple[str, str]]]] = [
    ({"type": "integer"}, 3, None),
    ({"type": "integer"}, 3.0, None),  # an integer in JSON's sense
    ({"type": "integer"}, 3.5, ("", "expected a whole number, found a number")),
    ({"type": "number"}, True, ("", "found true or false")),
    ({"type": ["string", "null"]}, None, None),
    ({"type": "object"}, [], ("", "expected an object, found a list")),
    ({"const": 1}, 1.0, None),
    ({"const": 1}, True, ("", "expected 1, found true")),
    ({"const": 1}, 99, ("", "expected 1, found 99")),
    ({"enum": ["ns", "us"]}, "s", ("", "expected one of")),
    ({"minimum": 0}, -1, ("", "-1 is under its least, 0")),
    ({"minimum": 0}, "text", None),  # a bound applies to numbers only
    ({"exclusiveMinimum": 0}, 0, ("", "not over its bound")),
    ({"maximum": 64}, 65, ("", "over its most")),
    ({"exclusiveMaximum": 100}, 100, ("", "not under its bound")),
    ({"pattern": "^0x[0-9a-f]{8}$"}, "0x0000000g", ("", "is not of the form")),
    # A pattern is ECMA-262's: $ is the end of the text, not a final
    # new line, and . no line's end at all.
    ({"pattern": "^0x[0-9a-f]{8}$"}, "0x00000000\n", ("", "is not of the form")),
    ({"pattern": "^a.$"}, "a\r", ("", "is not of the form")),
    ({"pattern": "^a[$.]$"}, "a.", None),
    ({"pattern": "^a\\.$"}, "a.", None),
    ({"patternProperties": {"^popcnt_a$": {"type": "integer"}}, "additionalProperties": False},
     {"popcnt_a\n": 1}, ("popcnt_a\n", "not a field this format has")),
    ({"required": ["format"]}, {}, ("", "has no format")),
    ({"properties": {"a": {"type": "string"}}}, {"a": 1}, ("a", "expected a string")),
    ({"additionalProperties": False, "properties": {"a": True}}, {"a": 1, "b": 2},
     ("b", "not a field this format has")),
    ({"patternProperties": {"^(32|64)$": {"type": "integer"}}, "additionalProperties": False},
     {"32": 1, "64": "x"}, ("64", "expected a whole number")),
    ({"items": {"type": "integer"}, "minItems": 2}, [1], ("", "1 entries, where there are 2 at the least")),
    ({"items": {"type": "integer"}}, [1, 2, "3"], ("[2]", "expected a whole number")),
    ({"items": {"type": "number", "exclusiveMinimum": 0}}, [1, 0.5, 0], ("[2]", "not over its bound")),
    ({"items": {"type": "number", "maximum": 2}}, [1, float("nan"), 2], None),
    ({"items": {"type": "boolean"}}, [True, 1], ("[1]", "expected true or false")),
    ({"maxItems": 1}, [1, 2], ("", "at the most")),
    ({"properties": {"x": {"$ref": "#/$defs/positive"}}, **DEFS}, {"x": 0}, ("x", "not over its bound")),
    ({"allOf": [{"$ref": "#/$defs/common"}], "properties": {"n": True}, "unevaluatedProperties": False,
      **DEFS}, {"name": "a", "n": 1}, None),
    ({"allOf": [{"$ref": "#/$defs/common"}], "unevaluatedProperties": False, **DEFS},
     {"name": "a", "other": 1}, ("other", "not a field this format has")),
    ({"oneOf": [{"type": "integer"}, {"type": "string"}]}, 1, None),
    ({"oneOf": [{"type": "number"}, {"type": "integer"}]}, 1, ("", "more than one")),
    # None fits: the form broken deepest is the one named.
    ({"oneOf": [{"type": "integer"}, {"properties": {"a": {"properties": {"b": {"type": "string"}}}}}]},
     {"a": {"b": 1}}, ("a.b", "expected a string")),
    (True, {"anything": [1]}, None),
    (False, 1, ("", "nothing is allowed here")),
]


class Keywords(unittest.TestCase):
    def test_verdicts_and_where(self):
        for rules, document, expected in KEYWORD_CASES:
            with self.subTest(schema=rules, document=document):
                problem = schema.first_problem(document, rules)
                # The check at speed decides as the walk that words it.
                self.assertEqual(schema.checker(rules, rules)(document) is None, expected is not None)
                if expected is None:
                    self.assertIsNone(problem)
                else:
                    self.assertIsNotNone(problem)
                    self.assertEqual(problem[0], expected[0])
                    self.assertIn(expected[1], problem[1])

    def test_every_schema_of_the_formats_uses_only_the_keywords_it_knows(self):
        names = [name[:-len(".schema.json")] for name in os.listdir(schema.FORMATS) if name.endswith(".schema.json")]
        self.assertGreaterEqual(len(names), 6)
        for name in names:
            with self.subTest(schema=name):
                self.assertEqual(schema.load(name)["$schema"], "https://json-schema.org/draft/2020-12/schema")

    def test_a_schema_with_a_keyword_it_does_not_know_or_none_at_all_is_refused(self):
        rules = {"properties": {"if": {"items": {"anyOf": []}}}, "oneOf": [{"not": {}}]}
        with tempfile.TemporaryDirectory() as folder, mock.patch.object(schema, "FORMATS", folder):
            with open(os.path.join(folder, "unknown.schema.json"), "w") as file:
                json.dump(rules, file)
            # A field named like a keyword ("if") is none.
            with self.assertRaisesRegex(ValueError, r"^unknown.schema.json uses anyOf, not, which"):
                schema.load("unknown")
            with self.assertRaisesRegex(ToolError, r"absent.schema.json: cannot read the format's schema: No such"):
                schema.load("absent")


if __name__ == "__main__":
    unittest.main()
