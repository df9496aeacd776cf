"""The tools for popcount_bench reports: one reader of the report format
(report), the figures a set of reports gives (stats), the summary as text,
JSON and a median report (summary), the chart (chart), where the runs ran
(context) and the repeated runs themselves (runs). The scripts in tools/
are their command lines."""
