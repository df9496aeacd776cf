"""What a folder's runs say together, saved beside them once they are all
in: the median report, the summary as text and JSON, the runs in Google
Benchmark's format and the chart."""

import os
from typing import List, Tuple

from . import chart, context, gbench, outputs, report, report_chart, stats, summary
from .errors import ToolError


def save(folder: str, facts: dict, reports: List[report.Report]) -> Tuple[str, List[str]]:
    """What the runs in folder say, saved beside them; the summary's text,
    and the warnings."""
    figures = stats.summarise(reports)
    text = context.words(facts) + "\n" + summary.text(figures, facts)
    outputs.write_whole(os.path.join(folder, "median.txt"), summary.median_report(figures, reports))
    outputs.write_whole(os.path.join(folder, "summary.txt"), text.encode())
    outputs.write_whole(os.path.join(folder, "summary.json"), summary.json_text(figures).encode())
    outputs.write_whole(os.path.join(folder, "benchmark.json"), gbench.benchmark_json(reports, facts).encode())
    gnuplot = chart.find_gnuplot()
    if not gnuplot:
        return text, ["warning: no chart: " + chart.GNUPLOT_MISSING]
    try:
        report_chart.draw_reports(figures, os.path.join(folder, "chart.png"), gnuplot, facts=facts)
    except chart.ChartError as error:
        raise ToolError(f"cannot draw the chart in {folder}: {error}")
    return text, []
