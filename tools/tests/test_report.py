"""The reader against a real report's damaged copies: every check it makes
has a case here that only that check refuses."""

import re
import unittest

from popcount_tools import report

from .fixtures import GOOD


def edit_line(number: int, old: bytes, new: bytes):
    def edit(data: bytes) -> bytes:
        lines = data.split(b"\n")
        assert old in lines[number - 1], (number, old)
        lines[number - 1] = lines[number - 1].replace(old, new, 1)
        return b"\n".join(lines)
    return edit


def swap_lines(a: int, b: int):
    def edit(data: bytes) -> bytes:
        lines = data.split(b"\n")
        lines[a - 1], lines[b - 1] = lines[b - 1], lines[a - 1]
        return b"\n".join(lines)
    return edit


# Damaged copies of the report: what is done to it, and the line and message
# the reader must refuse it with.
DAMAGE = [
    ("not a report", edit_line(1, b"bit", b"bits"), 1, 'not a popcount_bench report: it starts "64 bits'),
    ("no word size", edit_line(1, b"64 ", b""), 1, "not a popcount_bench report"),
    ("no blank line 2", edit_line(2, b"", b"x"), 2, 'expected a blank line, found "x"'),
    ("32-bit header", edit_line(3, b"32bit", b"64bit"), 3, "expected the 32-bit header"),
    ("routine", edit_line(4, b"popcnt_a", b"popcnt_b"), 4, "expected a popcnt_a trial line"),
    ("routine of the other width", edit_line(22, b"popcnt64_a", b"popcnt_a"), 22, "expected a popcnt64_a trial"),
    ("a bit that is no digit", edit_line(5, b":0", b":2"), 5, "expected a popcnt_b trial line"),
    ("a bit short", edit_line(25, b":0", b":"), 25, "expected a popcnt64_b trial line"),
    ("a bit too many", edit_line(6, b":0", b":00"), 6, "expected a popcnt_a trial line"),
    ("count of three digits", edit_line(37, b":64:", b":064:"), 37, "expected a popcnt64_b trial line"),
    ("count not a number", edit_line(13, b": 4:", b": x:"), 13, "expected a popcnt_b trial line"),
    ("seconds of 3 places", edit_line(9, b"0 sec", b" sec"), 9, "expected a popcnt_b trial line"),
    ("seconds without sec", edit_line(10, b" sec", b" s"), 10, "expected a popcnt_a trial line"),
    ("seconds not a number", edit_line(11, b": ", b": -"), 11, "expected a popcnt_b trial line"),
    ("a fifth field", edit_line(12, b" sec", b" sec:"), 12, "expected a popcnt_a trial line"),
    ("seconds over a day", edit_line(14, b" 1.2830", b" 86400.0001"), 14,
     "86400.0001 seconds for one trial, over a day: not a measurement"),
    ("seconds of 400 digits", edit_line(15, b": 0.", b": 1" + b"0" * 400 + b"."), 15,
     "1" + "0" * 79 + "... (326 more bytes) seconds for one trial, over a day"),
    ("another value", edit_line(25, b":0000", b":1000"), 25,
     "expected the trial on 0x0000000000000001, the program's value 2 of its 64-bit table, found one on "
     "0x8000000000000001"),
    ("a flipped bit", edit_line(13, b"popcnt_b:0", b"popcnt_b:1"), 13,
     "expected the trial on 0x00001111, the program's value 5 of its 32-bit table, found one on 0x80001111"),
    ("two trials swapped", swap_lines(22, 24), 22, "expected the trial on 0x0000000000000000"),
    ("a count not the ones", edit_line(13, b": 4:", b": 3:"), 13,
     "the count 3 is not the number of ones in the bits, 4: the report of a faulty routine"),
    ("no blank line 20", edit_line(20, b"", b" "), 20, 'expected a blank line, found " "'),
    ("64-bit header", edit_line(21, b"64bit", b"32bit"), 21, "expected the 64-bit header"),
    ("closing line", edit_line(38, b"a=", b"b="), 38, 'expected the closing line a=N, found "b=0"'),
    ("closing line's number", edit_line(38, b"=0", b"=0x"), 38, "expected the closing line a=N"),
    ("a line too many", lambda data: data + b"a=0\n", 39, "a report ends at line 38, but this one goes on"),
    ("a CR LF line", edit_line(5, b" sec", b" sec\r"), 5, "this line ends in CR LF, the report's first line in LF"),
    ("an LF line", lambda data: data.replace(b"\n", b"\r\n").replace(b" sec\r\n", b" sec\n", 1), 4,
     "this line ends in LF, the report's first line in CR LF"),
    ("its last line cut", lambda data: data[:-1], 38, "the report stops here, before the end of its last line"),
    ("empty", lambda data: b"", 1, "the report stops here, short of its 38 lines"),
]


class ReadReport(unittest.TestCase):
    def test_a_day_and_no_time_at_all_are_measurements(self):
        for seconds in (b"86400.0000", b" 0.0000"):
            with self.subTest(seconds=seconds):
                read = report.read_report(edit_line(14, b" 1.2830", b" " + seconds)(GOOD), "report.txt")
                self.assertEqual(read.trials[10].seconds, float(seconds))

    def test_reads_the_program_s_report(self):
        read = report.read_report(GOOD, "report.txt")
        self.assertFalse(read.crlf)
        self.assertEqual(len(read.trials), 32)
        # A trial line: popcnt_a:...0011: 2: 0.8210 sec, with its value.
        trial = read.trials[6]
        self.assertEqual((trial.line, trial.routine, trial.hex, trial.set_bits), (10, "popcnt_a", "0x00000011", 2))
        self.assertEqual(trial.seconds_field, GOOD.split(b"\n")[9].split(b":")[3])
        self.assertEqual(trial.seconds, float(trial.seconds_field[:-4]))
        self.assertEqual([t.hex for t in read.trials[16:32:2]],
                         [f"0x{v:016x}" for v in report.VALUES[64]])

    def test_reads_the_windows_report(self):
        read = report.read_report(GOOD.replace(b"\n", b"\r\n"), "crlf.txt")
        self.assertTrue(read.crlf)
        self.assertEqual(read.lines, report.read_report(GOOD, "lf.txt").lines)

    def test_refuses_every_damage_at_its_line(self):
        for name, damage, line, message in DAMAGE:
            with self.subTest(name):
                with self.assertRaises(report.ReportError) as refused:
                    report.read_report(damage(GOOD), "bad.txt")
                self.assertEqual(refused.exception.line, line)
                self.assertIn(message, refused.exception.message)
                self.assertTrue(str(refused.exception).startswith(f"bad.txt: line {line}: "))

    def test_refuses_a_report_cut_after_any_line(self):
        lines = GOOD.split(b"\n")[:-1]
        for kept in range(report.LINES):
            with self.subTest(kept=kept):
                with self.assertRaises(report.ReportError) as refused:
                    report.read_report(b"".join(line + b"\n" for line in lines[:kept]), "cut.txt")
                self.assertEqual(refused.exception.line, kept + 1)
                self.assertIn("the report stops here, short of its 38 lines", refused.exception.message)

    def test_quotes_a_line_with_its_other_bytes_escaped_and_cut_short(self):
        damaged = edit_line(3, b"32bit", b"16bit")(GOOD)
        with self.assertRaises(report.ReportError) as refused:
            report.read_report(damaged, "bad.txt")
        self.assertEqual(refused.exception.message, 'expected the 32-bit header, found "16bit\\x89\\x89\\x8eZ"')
        with self.assertRaises(report.ReportError) as refused:  # a backslash in the line cannot pass for an escape
            report.read_report(edit_line(3, b"32bit", b"32\\bit")(GOOD), "bad.txt")
        self.assertEqual(refused.exception.message, 'expected the 32-bit header, found "32\\x5cbit\\x89\\x89\\x8eZ"')
        with self.assertRaises(report.ReportError) as refused:
            report.read_report(b"\0" * 100_000, "zeros.bin")
        self.assertEqual(refused.exception.message, 'not a popcount_bench report: it starts "' + "\\x00" * 20 +
                         '... (99980 more bytes)"')

    def test_says_a_report_converted_to_utf_8_is_one_and_how_to_go_back(self):
        converted = GOOD.decode("shift_jis").encode("utf-8")
        with self.assertRaises(report.ReportError) as refused:
            report.read_report(converted, "utf8.txt")
        self.assertEqual(refused.exception.line, 1)
        self.assertIn("its headers are UTF-8, where popcount_bench writes Shift-JIS", refused.exception.message)
        self.assertIn("iconv -f UTF-8 -t SHIFT_JIS", refused.exception.message)


class ReadSet(unittest.TestCase):
    def test_reads_reports_that_differ_in_their_seconds(self):
        other = re.sub(rb"\d\.\d{4} sec", b"9.9999 sec", GOOD)
        first, second = report.read_set([(GOOD, "a.txt"), (other, "b.txt")])
        self.assertEqual([t.seconds for t in second.trials], [9.9999] * 32)
        self.assertEqual(first.lines[:3], second.lines[:3])

    def test_refuses_a_set_that_differs_in_more(self):
        cases = [
            ("its closing line", edit_line(38, b"a=0", b"a=1")(GOOD), 38,
             'differs from a.txt in more than the seconds: "a=1" against "a=0"'),
            ("its word size", edit_line(1, b"64", b"32")(GOOD), 1, "differs from a.txt in more than the seconds"),
            ("its line ends", GOOD.replace(b"\n", b"\r\n"), 1,
             "its lines end in CR LF, those of a.txt in LF: reports of one set come from one kind of system"),
        ]
        for name, other, line, message in cases:
            with self.subTest(name):
                with self.assertRaises(report.ReportError) as refused:
                    report.read_set([(GOOD, "a.txt"), (GOOD, "b.txt"), (other, "c.txt")])
                self.assertEqual((refused.exception.name, refused.exception.line), ("c.txt", line))
                self.assertIn(message, refused.exception.message)

    def test_refuses_an_lf_report_after_crlf_ones(self):
        with self.assertRaises(report.ReportError) as refused:
            report.read_set([(GOOD.replace(b"\n", b"\r\n"), "a.txt"), (GOOD, "b.txt")])
        self.assertIn("its lines end in LF, those of a.txt in CR LF", refused.exception.message)


if __name__ == "__main__":
    unittest.main()
