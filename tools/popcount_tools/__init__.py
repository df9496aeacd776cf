"""The tools for popcount_bench reports: one reader of the report format
(report), the figures a set of reports gives (stats) and their printing
(summary), the comparison of two sets (compare, compare_text), the charts
(chart), where the runs ran (context), Google Benchmark's format (gbench),
the runs themselves (runs), the spread of runs (spread), and where the tools
read (inputs) and write (outputs), and where the package finds what it reads
and its version (layout). Each tool's command line is a module of its own
(summarize_runs, plot_report, repeat_runs, compare_runs, spread_runs) over
the one convention of cli; the scripts in tools/ only start them."""
