"""The tools for popcount_bench reports: the trial table (trials), one
reader of the report format (report), the figures a set of reports gives
(stats, with the one crossover and the quantiles) and their printing
(summary, wording), the comparison of two sets (compare, compare_text, the
sets themselves: compare_sides), the charts (report_chart, ratio_chart,
both drawn through chart), where the runs ran (context), Google
Benchmark's format (gbench), the runs themselves (bench_process,
growing_report, runs, pairs, folder_summary), the spread of runs
(run_files, estimators, spread_text, and what a run states held to its
epochs: stated_figures, versus_pairs, both from the one fastest_state), a
run of popcount_epochs read in bounded memory (epochs_run, into
epochs_types, json_stream, json_runs) and shown (page, run_charts, svg,
weather, run_words, run_exports), a later run against a baseline
(baseline), where the tools
read (inputs, with which tool reads a JSON file: json_kinds) and write
(outputs), and where the package finds what it reads and its version
(layout). Each tool's command line is the module named after it
(summarize_runs, plot_report, repeat_runs, compare_runs, run_spread) over
the one convention of cli; the scripts in tools/ only start them."""
