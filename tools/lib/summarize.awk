# What a set of popcount_bench reports says, trial by trial and as a cost
# model; read after report.awk (see summarize-runs). Settings (-v): mode,
# text, json or table; median_report, a file to write the report of the
# median seconds to.

# The first report's lines; every other report must match them but for the
# seconds.
report == 1 { first[FNR] = $0; first_masked[FNR] = masked; first_name = report_name }
report > 1 && masked != first_masked[FNR] {
  report_fail(FNR, "differs from " first_name " in more than the seconds: \"" $0 "\" against \"" first[FNR] "\"")
}
routine != "" {
  trial_routine[FNR] = routine
  trial_bits[FNR] = bits
  trial_set_bits[FNR] = set_bits
  measured[FNR, report] = seconds
  measured_field[FNR, report] = seconds_field
}

function insertion_sort(values, count, i, j, value) {
  for (i = 2; i <= count; ++i) {
    value = values[i]
    for (j = i - 1; j >= 1 && values[j] > value; --j) values[j + 1] = values[j]
    values[j + 1] = value
  }
}

function is_trial(line) { return (line >= 4 && line <= 19) || (line >= 22 && line <= 37) }

function width_of(line) { return line < 20 ? 32 : 64 }

END {
  if (report_failed) exit 1
  runs = report
  # Per trial: the median is the middle of the sorted seconds, for an even
  # number of runs the lower of the two middle ones, so that it is always
  # a figure that was measured.
  for (line = 4; line <= 37; ++line) {
    if (!is_trial(line)) continue
    for (r = 1; r <= runs; ++r) sorted[r] = measured[line, r]
    insertion_sort(sorted, runs)
    middle = int((runs + 1) / 2)
    median[line] = sorted[middle]
    low[line] = sorted[1]
    high[line] = sorted[runs]
    for (r = 1; r <= runs; ++r) if (measured[line, r] == median[line]) median_run[line] = r
    ns[line] = median[line] * 1e9 / 256e6
    ns_low[line] = low[line] * 1e9 / 256e6
    ns_high[line] = high[line] * 1e9 / 256e6
    spread[line] = median[line] > 0 ? (high[line] - low[line]) / median[line] * 100 : 0
    unstable[line] = spread[line] > 5
    if (unstable[line]) ++unstable_trials
  }

  # The cost model, by least squares of the median ns per call on the set
  # bits: fixed cost and cost per set bit for a bit-clearing routine; for a
  # tree, its mean and how flat it is.
  split("popcnt_a popcnt_b popcnt64_a popcnt64_b", routines, " ")
  for (k = 1; k <= 4; ++k) {
    name = routines[k]
    n = sx = sy = sxx = sxy = 0
    for (line = 4; line <= 37; ++line) {
      if (!is_trial(line) || trial_routine[line] != name) continue
      x = trial_set_bits[line]; y = ns[line]
      ++n; sx += x; sy += y; sxx += x * x; sxy += x * y
      fastest[name] = n == 1 || y < fastest[name] ? y : fastest[name]
      slowest[name] = n == 1 || y > slowest[name] ? y : slowest[name]
    }
    mean[name] = sy / n
    slope[name] = (n * sxx - sx * sx) != 0 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0
    fixed[name] = mean[name] - slope[name] * sx / n
    ss_total = ss_residual = 0
    for (line = 4; line <= 37; ++line) {
      if (!is_trial(line) || trial_routine[line] != name) continue
      residual = ns[line] - fixed[name] - slope[name] * trial_set_bits[line]
      ss_residual += residual * residual
      ss_total += (ns[line] - mean[name]) ^ 2
    }
    r2[name] = ss_total > 0 ? 1 - ss_residual / ss_total : 1
    flatness[name] = fastest[name] > 0 ? slowest[name] / fastest[name] : 1
  }

  crossover[32] = crossover_from(4)
  crossover[64] = crossover_from(22)

  if (median_report != "") write_median_report()
  if (mode == "json") print_json()
  else if (mode == "table") print_table()
  else print_text()
}

# The crossover of a width whose trials start at first_line: the smallest
# set-bit count of its table from which the tree's median is below the
# bit-clearing routine's on every value with as many set bits or more.
# Trials come in pairs, bit-clearing first, in rising order of set bits.
function crossover_from(first_line, line, other, cheaper) {
  for (line = first_line; line < first_line + 16; line += 2) {
    cheaper = 1
    for (other = first_line; other < first_line + 16; other += 2)
      if (trial_set_bits[other] >= trial_set_bits[line] && median[other + 1] >= median[other]) cheaper = 0
    if (cheaper) return trial_set_bits[line]
  }
  return "none"
}

function crossover_words(w, tree, clearing) {
  tree = w == 32 ? "popcnt_b" : "popcnt64_b"
  clearing = w == 32 ? "popcnt_a" : "popcnt64_a"
  if (crossover[w] == "none") return tree " is not cheaper than " clearing " on the values with the most set bits"
  return tree " is cheaper from " crossover[w] " set bit" (crossover[w] == 1 ? "" : "s") " on"
}

# The report in the program's own form, every trial's seconds the median
# run's; line ends as in the first report.
function write_median_report(line, text, field) {
  for (line = 1; line <= 38; ++line) {
    text = first[line]
    if (is_trial(line)) {
      split(text, field, ":")
      text = field[1] ":" field[2] ":" field[3] ":" measured_field[line, median_run[line]]
    }
    printf "%s%s\n", text, report_crlf[1] ? "\r" : "" > median_report
  }
  close(median_report)
}

function print_text(line, k, name) {
  printf "%d run%s", runs, runs == 1 ? "" : "s"
  printf "; seconds for 256,000,000 calls, ns per call of the median, spread = (max - min) / median\n\n"
  printf "%-11s %-18s %4s %4s %9s %9s %9s %8s %7s\n", "routine", "value", "bits", "runs", "median s", "min s", "max s", "ns/call", "spread"
  for (line = 4; line <= 37; ++line) {
    if (!is_trial(line)) continue
    printf "%-11s %-18s %4d %4d %9.4f %9.4f %9.4f %8.3f %6.1f%%%s\n", trial_routine[line], hex_of(trial_bits[line]),
           trial_set_bits[line], runs, median[line], low[line], high[line], ns[line], spread[line],
           unstable[line] ? "  unstable" : ""
  }
  printf "\ncost model (least squares of the median ns per call on the set bits)\n"
  for (k = 1; k <= 4; ++k) {
    name = routines[k]
    if (name ~ /_a$/)
      printf "  %-11s %6.3f ns + %6.3f ns per set bit   R^2 %.4f\n", name, fixed[name], slope[name], r2[name]
    else
      printf "  %-11s %6.3f ns on average, slowest / fastest %.3f\n", name, mean[name], flatness[name]
  }
  printf "\ncrossover\n  32-bit: %s\n  64-bit: %s\n", crossover_words(32), crossover_words(64)
  if (unstable_trials)
    printf "\n%d trial%s unstable (spread over 5 %%): run again with less else running, pinned to one\ncore (repeat-runs --cpu N), and with more runs (-n) for steadier medians.\n",
           unstable_trials, unstable_trials == 1 ? " is" : "s are"
}

function print_json(line, k, name, separator) {
  printf "{\n  \"runs\": %d,\n  \"trials\": [\n", runs
  separator = ""
  for (line = 4; line <= 37; ++line) {
    if (!is_trial(line)) continue
    printf "%s    {\"routine\": \"%s\", \"value\": \"%s\", \"set_bits\": %d, \"runs\": %d, \"median_s\": %.4f, \"min_s\": %.4f, \"max_s\": %.4f, \"ns_per_call\": %.4f, \"spread_pct\": %.2f, \"unstable\": %s}",
           separator, trial_routine[line], hex_of(trial_bits[line]), trial_set_bits[line], runs, median[line], low[line],
           high[line], ns[line], spread[line], unstable[line] ? "true" : "false"
    separator = ",\n"
  }
  printf "\n  ],\n  \"models\": [\n"
  for (k = 1; k <= 4; ++k) {
    name = routines[k]
    if (name ~ /_a$/)
      printf "    {\"routine\": \"%s\", \"fixed_ns\": %.4f, \"ns_per_set_bit\": %.4f, \"r2\": %.4f}", name, fixed[name], slope[name], r2[name]
    else
      printf "    {\"routine\": \"%s\", \"mean_ns\": %.4f, \"flatness\": %.4f}", name, mean[name], flatness[name]
    printf "%s\n", k < 4 ? "," : ""
  }
  printf "  ],\n  \"crossover\": {\"32\": %s, \"64\": %s}\n}\n", crossover[32] == "none" ? "null" : crossover[32],
         crossover[64] == "none" ? "null" : crossover[64]
}

# For other tools (plot-report): one trial a line, then the models and the
# crossovers.
function print_table(line, k, name) {
  printf "# runs %d\n", runs
  for (line = 4; line <= 37; ++line) {
    if (is_trial(line))
      printf "trial %d %s %d %.6f %.6f %.6f\n", width_of(line), trial_routine[line], trial_set_bits[line], ns[line],
             ns_low[line], ns_high[line]
  }
  for (k = 1; k <= 4; ++k) {
    name = routines[k]
    if (name ~ /_a$/) printf "fit %d %s %.6f %.6f\n", name ~ /64/ ? 64 : 32, name, fixed[name], slope[name]
  }
  printf "crossover 32 %s\ncrossover 64 %s\n", crossover[32], crossover[64]
}
