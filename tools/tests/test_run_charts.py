"""The charts and the page of a run of popcount_epochs, on the handmade run
of fixtures.run_document, read back from what they draw: each figure and
its interval where the axis puts them, an unsteady one hollow with no bar;
the weather's band and its epochs in the state the run says; the page
holding every figure of the file; and labels from the file reaching the
markup only as text."""

import html
import html.parser
import io
import json
import re
import unittest
import xml.etree.ElementTree as ElementTree

from popcount_tools import epochs_run, page, run_charts, versus, weather
from popcount_tools.trials import PAIRS, WIDTHS
from .fixtures import versus_document
from .run_fixture import (ENDINGS, RUN_BLOCK_ROUNDS, RUN_DISTURBED, STATE_BLOCKS, ended, in_state_count,
                          run_base, run_document)

SVG = "{http://www.w3.org/2000/svg}"
UNSTEADY = ("popcnt_a/0x00000011", "popcnt64_b/0xffffffffffffffff", "call_alone64/0x0000000000000000")


def read(document: dict) -> epochs_run.Run:
    return epochs_run.read_run(io.BytesIO(json.dumps(document).encode()).read, "run.json")


def parsed(drawing) -> ElementTree.Element:
    return ElementTree.fromstring(drawing.render())


def at(element, name: str) -> float:
    return float(element.get(name) or "nan")


def axis(root: ElementTree.Element, kind: str = "tick-y"):
    """The figure a height stands for, from the axis' ticks."""
    ticks = [(at(t, "y") - 4, float((t.text or "").rstrip("x"))) for t in root.iter(f"{SVG}text")
             if t.get("class") == kind]
    (y0, v0), (y1, v1) = ticks[0], ticks[-1]
    return lambda y: v0 + (y - y0) * (v1 - v0) / (y1 - y0)


def marks(root: ElementTree.Element):
    """Each figure's mark: its data, where its marker's centre is, its bar's
    ends (None without one) and whether it is filled."""
    found = []
    for group in root.iter(f"{SVG}g"):
        if group.get("class") != "figure":
            continue
        lines = group.findall(f"{SVG}line")
        bar = None
        if lines:
            bar = sorted((at(lines[0], "y1"), at(lines[0], "y2")))
        circle, path = group.find(f"{SVG}circle"), group.find(f"{SVG}path")
        if circle is not None:
            centre, fill = (at(circle, "cx"), at(circle, "cy")), circle.get("fill")
        else:
            assert path is not None
            points = [tuple(map(float, p.split(","))) for p in re.findall(r"[-0-9.]+,[-0-9.]+", path.get("d", ""))]
            centre, fill = (points[0][0], points[1][1]), path.get("fill")
        found.append(({k[5:]: v for k, v in group.attrib.items() if k.startswith("data-")}, centre, bar,
                      fill != "white"))
    return found


class FiguresChart(unittest.TestCase):
    def test_each_figure_and_its_interval_where_the_axis_puts_them_an_unsteady_one_hollow(self):
        run = read(run_document(UNSTEADY))
        for drawing, width in zip(run_charts.figures_chart([run]), WIDTHS):
            root = parsed(drawing)
            value_at = axis(root)
            drawn = {about["trial"]: (centre, bar, filled) for about, centre, bar, filled in marks(root)}
            figures = [f for f in run.figures if f.width == width and f.routine.startswith("popcnt")]
            self.assertEqual(sorted(drawn), sorted(f.trial for f in figures))
            for f in figures:
                with self.subTest(trial=f.trial):
                    (_, y), bar, filled = drawn[f.trial]
                    self.assertAlmostEqual(value_at(y), f.ns, delta=0.01)
                    self.assertEqual(filled, f.trial not in UNSTEADY)
                    if f.trial in UNSTEADY:
                        self.assertIsNone(bar)
                    else:
                        low, high = sorted(value_at(end) for end in bar)
                        self.assertAlmostEqual(low, f.interval.low, delta=0.01)
                        self.assertAlmostEqual(high, f.interval.high, delta=0.01)
            # The floor's line, at the call alone's figure.
            floor = next(g for g in root.iter(f"{SVG}g") if g.get("class") == "floor")
            self.assertAlmostEqual(value_at(float(floor.find(f"{SVG}line").get("y1"))), 0.9 * 1.002, delta=0.01)

    def test_values_of_one_count_and_several_runs_stand_in_the_order_given(self):
        runs = [read(run_document()), read(run_document(UNSTEADY))]
        root = parsed(run_charts.figures_chart(runs, [32])[0])
        at = {(about["trial"], about["run"]): centre[0] for about, centre, _, _ in marks(root)}
        for trial in ("popcnt_a/0x00000001", "popcnt_b/0x80000000"):
            self.assertLess(at[trial, "0"], at[trial, "1"])
        # 0x00000001 and 0x80000000 share a count: the first stands left.
        self.assertLess(at["popcnt_a/0x00000001", "1"], at["popcnt_a/0x80000000", "0"])
        # Under the x axis' ticks: 8 set bits.
        ticks = {t.text: float(t.get("x")) for t in root.iter(f"{SVG}text") if t.get("class") == "tick-x"}
        self.assertAlmostEqual(at["popcnt_a/0x11111111", "0"] + 3.5, ticks["8"], delta=0.2)

    def test_the_crossover_and_b_over_a_where_the_run_says(self):
        run = read(run_document(UNSTEADY))
        root = parsed(run_charts.ratios_chart([run], [32])[0])
        value_at = axis(root)
        for about, (_, y), bar, filled in marks(root):
            stated = next(r for r in run.ratios if r.hex == about["value"] and r.width == 32)
            self.assertAlmostEqual(value_at(y), stated.ratio, delta=0.005)
            self.assertEqual(filled, stated.interval is not None)
        crossover = next(g for g in root.iter(f"{SVG}g") if g.get("class") == "crossover")
        self.assertEqual((crossover.get("data-set-bits"), crossover.get("data-sure")), ("8", "True"))
        # Between the values of 4 set bits and of 8.
        ticks = {t.text: float(t.get("x")) for t in root.iter(f"{SVG}text") if t.get("class") == "tick-x"}
        self.assertTrue(ticks["4"] < float(crossover.find(f"{SVG}line").get("x1")) < ticks["8"])
        self.assertIn("popcnt_b cheaper from 8 set bits on (sure)", ElementTree.tostring(crossover, "unicode"))


class Weather(unittest.TestCase):
    def test_the_band_and_the_epochs_in_it_are_the_state_the_run_says(self):
        run = read(run_document(UNSTEADY))
        root = parsed(weather.weather_chart(run))
        bands = {band.get("data-kind"): band for band in root.iter(f"{SVG}rect") if band.get("class") ==
                 "state-band"}
        self.assertEqual(sorted(bands), ["call alone", "clearing lowest bit", "instruction", "pairwise-sum tree"])
        for kind, band in bands.items():
            # From the lowest anchor (the base) to the highest limit (1.05
            # times the anchor of an unsteady trial) over the figure.
            unsteady = kind in ("clearing lowest bit", "pairwise-sum tree", "call alone")
            with self.subTest(kind=kind):
                self.assertAlmostEqual(float(band.get("data-low")), 1 / 1.002, delta=1e-6)
                self.assertAlmostEqual(float(band.get("data-high")), 1.05 * (1.002 if unsteady else 1) / 1.002,
                                       delta=1e-6)
        paths = {(p.get("data-trial"), p.get("class")): p.get("d").count("M") for p in root.iter(f"{SVG}path")
                 if p.get("data-trial")}
        for f in run.figures:
            with self.subTest(trial=f.trial):
                self.assertEqual(paths[f.trial, "in-state"], f.in_state)
                self.assertEqual(paths[f.trial, "disturbed"], len(RUN_DISTURBED))
                self.assertEqual(paths.get((f.trial, "outside"), 0), 32 - f.in_state - len(RUN_DISTURBED))
        # The blocks that saw the state, for half the kind's trials or more.
        tints = [round(float(r.get("width"))) for r in root.iter(f"{SVG}rect") if r.get("class") == "seen-block"]
        self.assertEqual(len(tints), 4 * STATE_BLOCKS)
        edges = [e for e in root.iter(f"{SVG}line") if e.get("class") == "block-edge"]
        self.assertEqual(len(edges), 4 * 32 // RUN_BLOCK_ROUNDS)

    def test_a_format_2_file_is_drawn_by_the_stated_method_from_its_epochs_alone(self):
        document = run_document()
        stated = document["context"]["popcount_epochs"]
        for field in ("method", "machine", "build", "instruction_timed", "state", "record"):
            del stated[field]
        document["format"] = 2
        # Its files time no instruction.
        document["benchmarks"] = [entry for entry in document["benchmarks"]
                                  if not entry["run_name"].startswith(("popcnt_c/", "popcnt64_c/"))]
        for entry in document["benchmarks"]:
            for field in ("in_state_epochs", "slower", "record_change_pct", "x_instruction"):
                entry.pop(field, None)
        with self.assertRaisesRegex(epochs_run.EpochsError, r"format 2, which this tool does not know \(it reads "
                                                            r"format 5, 4, 3 without the fields added since\)"):
            read(document)
        run = epochs_run.read_run(io.BytesIO(json.dumps(document).encode()).read, "old.json", weather=True)
        root = parsed(weather.weather_chart(run))
        self.assertIn("a format 2 file states no fastest state", ElementTree.tostring(root, "unicode"))
        paths = {(p.get("data-trial"), p.get("class")): p.get("d").count("M") for p in root.iter(f"{SVG}path")
                 if p.get("data-trial")}
        self.assertEqual(paths["popcnt_a/0x00000000", "in-state"], in_state_count(STATE_BLOCKS))
        self.assertEqual(sorted({trial.split("/")[0] for trial, _ in paths}),
                         ["call_alone", "call_alone64", "popcnt64_a", "popcnt64_b", "popcnt_a", "popcnt_b"])
        # The figure found as the program finds it: the blocks' medians' median.
        figure = next(p for p in root.iter(f"{SVG}path") if p.get("data-trial") == "popcnt_b/0x00000000")
        self.assertAlmostEqual(float(figure.get("data-figure")), 1.002 * run_base(PAIRS[0].tree))


class Cells(html.parser.HTMLParser):
    """A page's rows by their data- attributes, each a list of its cells'
    text; and whether it holds anything but markup, text and its style."""

    def __init__(self):
        super().__init__()
        self.rows, self.row, self.cell, self.tags = {}, None, None, set()

    def handle_starttag(self, tag, attributes):
        self.tags.add(tag)
        about = dict(attributes)
        if tag == "tr" and ("data-trial" in about or "data-value" in about):
            self.row = about.get("data-trial") or f"{about['data-value']}/{about['data-width']}"
            self.rows[self.row] = []
        elif tag == "td" and self.row is not None:
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "td" and self.row is not None:
            self.rows[self.row].append(self.cell)
            self.cell = None
        elif tag == "tr":
            self.row = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


class Page(unittest.TestCase):
    def test_the_page_holds_every_figure_of_the_run(self):
        document = run_document(UNSTEADY, warnings=["unsteady, with no interval: 3 of 50 trials"])
        run = read(document)
        text = page.run_page(run)
        cells = Cells()
        cells.feed(text)
        for f in run.figures:
            with self.subTest(trial=f.trial):
                row = cells.rows[f.trial]
                shown = [f"{f.ns:.3f}", f"{f.x_call:.2f}", f"{f.x_instruction:.2f}", str(f.in_state),
                         str(f.blocks), f"{f.record_change_pct:+.1f} %", f"{f.cheapest:.3f}", f"{f.median:.3f}",
                         f"{f.slower:.2f}", f"{f.usable} of {f.usable + f.disturbed}"]
                shown += ["unsteady: few blocks"] if f.interval is None else [
                    f"{f.interval.low:.3f} to {f.interval.high:.3f}", f"{f.interval.coverage_pct:g} %"]
                for figure in shown:
                    self.assertIn(figure, row)
        for r in run.ratios:
            with self.subTest(value=r.hex):
                row = cells.rows[f"{r.hex}/{r.width}"]
                shown = [f"{r.ratio:.4f}", str(r.blocks), f"{r.rounds_tree_cheaper} of {r.rounds}",
                         f"{r.estimates_ratio:.4f}"]
                shown += ["unsteady: few blocks"] if r.interval is None else [
                    f"{r.interval.low:.4f} to {r.interval.high:.4f}"]
                for figure in shown:
                    self.assertIn(figure, row)
        for words in ("popcnt_b is cheaper from 8 set bits on (sure)", "popcnt64_b is cheaper from 8 set bits on",
                      "47 of 50 trials and 14 of 16 values", "unsteady, with no interval: 3 of 50 trials",
                      "68.97 % of the usable epochs", "seen in 6 of 8 blocks", "5 earlier runs since 2026-12-19",
                      "3 of this build", "-0.5 %", "+-1.25 %", "a processor", "a host", "0123456789abcdef",
                      "fewer than 6 of the run's 8 blocks saw the fastest state", "popcnt_a/0x00000011"):
            self.assertTrue(words in html.unescape(text), words)
        for name, value in document["context"]["popcount_epochs"]["method"].items():
            self.assertTrue(f"<dt>{name}</dt><dd><code>{value:g}</code>" in text, name)
        # Nothing but the page itself: no script, nothing fetched.
        self.assertFalse(cells.tags & {"script", "link", "img", "iframe", "object"})
        self.assertEqual(re.findall(r"(?:src|href)=", text), [])

    def test_the_answer_as_the_program_words_it_ties_and_doubts_named(self):
        def edited(value, ratio, interval, sure):
            document = run_document()
            stated = document["context"]["popcount_epochs"]
            entry = next(r for r in stated["ratios"] if r["value"] == value)
            entry.update(b_over_a=ratio, b_over_a_interval=interval and {"low": interval[0], "high": interval[1],
                                                                         "coverage_pct": 96.88},
                         unsteady=None if interval else "the fastest state showed in too few blocks")
            stated["crossover"]["32"]["sure"] = sure
            return read(document)
        cases = [(("0x00001111", 1.005, (1.003, 1.007), True),
                  "popcnt_b is cheaper from 8 set bits on (sure; the same on 4 set bits)", ""),
                 (("0x11111111", 0.99, (0.98, 1.001), False), "popcnt_b is cheaper from 8 set bits on (not sure)",
                  "Not sure: on 0x11111111 (8 set bits) b/a 0.9800-1.0010 is a tie."),
                 (("0x11111111", 0.995, (0.993, 0.997), False), "popcnt_b is cheaper from 8 set bits on (not sure)",
                  "Not sure: on 0x11111111 (8 set bits) b/a 0.9930-0.9970 is a tie."),
                 (("0x00001111", 1.03, None, False), "popcnt_b is cheaper from 8 set bits on (not sure)",
                  "Not sure: on 0x00001111 (4 set bits) b/a is unsteady (few blocks).")]
        for (value, ratio, interval, sure), answer, doubt in cases:
            with self.subTest(value=value, interval=interval):
                text = html.unescape(page.run_page(edited(value, ratio, interval, sure)))
                self.assertTrue(f"32-bit words: {answer} —" in text, answer)
                self.assertTrue(doubt in text, doubt)

    def test_how_the_run_ended_is_among_its_facts_where_the_file_says(self):
        for fields, said in ENDINGS:
            with self.subTest(said=said):
                shown = [page.run_page(read(ended(run_document(), fields))),
                         page.versus_page(versus.read_versus(json.dumps(ended(versus_document(), fields)).encode(),
                                                             "v.json"), "a", "b")]
                for text in shown:
                    if said is None:
                        self.assertNotIn("how it ended", text)
                    else:
                        self.assertIn(f"<dt>how it ended</dt><dd>{said}</dd>", text)

    def test_an_unsteady_figure_s_help_follows_how_the_run_s_length_was_set(self):
        # A run until answered is helped by a longer budget, a fixed length
        # by the length that would see the state in half the blocks.
        for fields, helps, never in [(ENDINGS[1][0], "give a longer --max-time", "--time 80"),
                                     (ENDINGS[2][0], "a run of about 80 s (--time 80)", "--max-time")]:
            with self.subTest(ended_by=fields["ended_by"]):
                document = ended(run_document(unsteady=["popcnt_a/0x00000011"]), fields)
                document["context"]["popcount_epochs"]["state"]["seconds_needed"] = 75
                text = html.unescape(page.run_page(read(document)))
                self.assertIn(helps, text)
                self.assertNotIn(never, text)

    def test_labels_from_the_file_reach_the_markup_as_text_alone(self):
        hostile = "<script>alert(1)</script> & ]]> \"'\n\x1b[2J\u202e"
        run = read(run_document(machine=hostile, host=hostile, build=hostile, warnings=[hostile]))
        text = page.run_page(run)
        for raw in ("<script", "\x1b", "\u202e"):
            self.assertFalse(raw in text, raw)
        self.assertTrue("&lt;script&gt;alert(1)&lt;/script&gt; &amp; ]]&gt; &quot;&#x27;\\x0a\\x1b[2J\\u202e" in text)
        for drawing in run_charts.figures_chart([run]) + [weather.weather_chart(run)]:
            svg = drawing.render()
            self.assertFalse("<script" in svg)
            root = ElementTree.fromstring(svg)  # well-formed, whatever the labels
            shown = [t.text or "" for t in root.iter(f"{SVG}text")]
            self.assertTrue(any("<script>alert(1)</script> & ]]> \"'\\x0a\\x1b[2J\\u202e" in line for line in shown))


if __name__ == "__main__":
    unittest.main()
