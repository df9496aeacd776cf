"""The JSON read piece by piece: the same document as json.loads gives,
wherever the pieces end (read a few bytes at a time), the lists named to it
handed on item by item, and what a run's file may not hold refused with
the line it is on."""

import io
import json
import unittest
from unittest import mock

from popcount_tools import json_stream

DOCUMENT = {"format": 3, "name": "a \u00e9 \U0001f600 \\\"q\"", "empty": [], "nested": {"a": [1, 2.5e-7, None]},
            "list": [{"k": k, "v": -k * 1.25, "t": k % 2 == 0, "s": "x" * k} for k in range(40)],
            "none": None, "number": 123456789012345678, "last": 1.5}


def read(text: str, streamed=("list", "empty"), chunk: int = 7, most: int = 1 << 20):
    """The document and the items handed on, read chunk bytes at a time."""
    items = []
    with mock.patch.object(json_stream, "CHUNK", chunk):
        found = json_stream.read_object(io.BytesIO(text.encode()).read, "f.json", most, "file",
                                        {key: lambda field, k, item, so_far: items.append((field, k, item))
                                         for key in streamed})
    return found, items


class Pieces(unittest.TestCase):
    def test_the_document_whatever_its_layout_and_wherever_a_read_ends(self):
        for indent in (None, 0, 2):
            text = json.dumps(DOCUMENT, indent=indent, ensure_ascii=indent is None)
            for chunk in (1, 3, 7, 64, 1 << 20):
                with self.subTest(indent=indent, chunk=chunk):
                    found, items = read(text, chunk=chunk)
                    self.assertEqual([item for _, _, item in items], DOCUMENT["list"])
                    self.assertEqual([k for _, k, _ in items], list(range(40)))
                    self.assertEqual(found, {**DOCUMENT, "list": [None] * 40})

    def test_a_list_not_named_and_a_field_named_that_is_no_list_are_read_whole(self):
        found, items = read(json.dumps({"list": 5, "other": [1, 2]}), streamed=("list",))
        self.assertEqual((found, items), ({"list": 5, "other": [1, 2]}, []))

    def test_what_a_file_of_runs_may_not_hold(self):
        cases = [('{"a": 1} x', "line 1: not JSON: more after the end of the document"),
                 ('{"a": 1}\n\n{', "line 3: not JSON: more after the end of the document"),
                 ('{"a": 1', "expected ',' or '}' in the file's object, found the end of the file"),
                 ('[1]', "expected '{', found '['"),
                 ('\ufeff{"a": 1}', "expected '{', found '\\ufeff'"),
                 ('{"a": 1, "a": 2}', 'the field "a" twice'),
                 ('{"list": [{"k": 1, "k": 2}]}', 'the key "k" twice in one object'),
                 ('{"list": [1, 2,]}', "line 1: not JSON: Expecting value"),
                 ('{"a":\n 1e400}', "the number 1e400 is beyond the range"),
                 ('{"a": -1e999}', "the number -1e999 is beyond the range"),
                 ('{"a": 1234567890123456789}', "the number 1234567890123456789... is beyond"),
                 ('{"list": [NaN]}', "NaN is not a number JSON has"),
                 ('{"a": Infinity}', "Infinity is not a number JSON has"),
                 ('{"a": "' + "[" * 5 + '}', "not JSON: Unterminated string"),
                 ('{"a": ' + "[" * 100000 + "]" * 100000 + '}', "nested deeper than any"),
                 ('{"a": 1,\n "b": tru}', "line 2: not JSON: Expecting value")]
        for text, message in cases:
            for chunk in (1, 5, 1 << 20):
                with self.subTest(text=text[:30], chunk=chunk):
                    with self.assertRaises(json_stream.JsonError) as refused:
                        read(text, chunk=chunk)
                    self.assertIn(message, str(refused.exception))
                    self.assertTrue(str(refused.exception).startswith("f.json: "), str(refused.exception))

    def test_a_file_not_utf8_or_past_its_bound_is_refused_as_it_is_read(self):
        with self.assertRaisesRegex(json_stream.JsonError, r"^f.json: not JSON: not UTF-8 text \(invalid"):
            json_stream.read_object(io.BytesIO(b'{"a": "\xff"}').read, "f.json", 100, "file", {})
        taken = []

        def endless(size):
            data = b'{"list": [' if not taken else (b"1, " * size)[:size]
            taken.append(len(data))
            return data
        with mock.patch.object(json_stream, "CHUNK", 1000):
            with self.assertRaisesRegex(json_stream.JsonError, r"^f.json: larger than any file \(10,000 bytes at "):
                json_stream.read_object(endless, "f.json", 10000, "file", {"list": lambda *item: None})
        self.assertLessEqual(sum(taken), 10001)


if __name__ == "__main__":
    unittest.main()
