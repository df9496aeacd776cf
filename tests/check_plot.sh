#!/usr/bin/env bash
# Draws a real report with tools/plot-report and checks what a fault would
# break: the image's kind and size, the four series, their points and the
# scale; then the handmade runs of tests/fixtures/runs, with their models,
# crossovers and error bars; then that each kind of bad input is refused,
# naming its line, with no image left behind.
#
# usage: check_plot.sh PLOT_REPORT FIXTURES
set -u
export LC_ALL=C
plot=$1 report=$2/report.txt runs=$2/runs
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A PNG, from a file: the signature, then width and height in the header.
if "$plot" -o "$work/chart.png" "$report"; then
  [ "$(od -An -tx1 -N8 "$work/chart.png" | tr -d ' ')" = 89504e470d0a1a0a ] || fail "chart.png is no PNG"
  size=$(od -An -tu1 -j16 -N8 "$work/chart.png" | awk '{ print $1*2^24+$2*2^16+$3*2^8+$4 "x" $5*2^24+$6*2^16+$7*2^8+$8 }')
  [ "$size" = 1200x560 ] || fail "chart.png is $size, not 1200x560"
else
  fail "no PNG drawn"
fi

# An SVG, from standard input with CR LF line ends: every routine's series
# with its 8 points, and a sample point of each in the key.
if sed 's/$/\r/' "$report" | "$plot" -o "$work/chart.svg"; then
  for routine in popcnt_a popcnt_b popcnt64_a popcnt64_b; do
    grep -q "<text>$routine</text>" "$work/chart.svg" || fail "no series $routine in the SVG"
  done
  points=$(grep -oE "<g transform='translate\([0-9.,]+\) scale" "$work/chart.svg" | wc -l)
  [ "$points" -eq 36 ] || fail "the SVG has $points points, not 4 x 8 and 4 in the key"
  # The scale: the report's slowest trials, 3.4530 s and 6.8990 s for
  # 256,000,000 calls, are 13.49 and 26.95 ns per call, so the panels' y axes
  # end at their first ticks above those: 14 and 30.
  tops=$(awk '/text-anchor="end"/ { getline; gsub(/<[^>]*>|[ \t]/, ""); print }' "$work/chart.svg" |
    awk '/^[0-9]+$/ { top = $0; next } top != "" { printf "%s ", top; top = "" }')
  [ "$tops" = "14 30 " ] || fail "the y axes end at ${tops:-nothing}, not at 14 and 30 ns per call"
else
  fail "no SVG drawn"
fi

# Several runs (see check_summary.sh for their figures): popcnt_a's medians
# with error bars, of which the one on 0 spans its runs, 1.96 to 2.20 ns;
# the fitted models and the crossovers in the key; and axes up to the
# slowest runs, 18 and 17 ns, with room for the key above them: 25.
if "$plot" -o "$work/runs.svg" "$runs/run-1.txt" "$runs/run-2.txt" "$runs/run-3.txt"; then
  for text in 'median of 3 runs' 'popcnt_a model: 2.00 ns + 0.500 ns per set bit' \
    'popcnt64_a model: 1.00 ns + 0.250 ns per set bit' 'crossover: popcnt_b cheaper from 2 set bits on' \
    'crossover: popcnt64_b cheaper from 16 set bits on'; do
    grep -qF "$text</text>" "$work/runs.svg" || fail "the chart of the runs does not say '$text'"
  done
  grep -qE "stroke='rgb\(148, +0, 211\)' +d='M([0-9.]+),[0-9.]+ L\1,[0-9.]+" "$work/runs.svg" ||
    fail "the chart of the runs has no error bar on popcnt_a"
  tops=$(awk '/text-anchor="end"/ { getline; gsub(/<[^>]*>|[ \t]/, ""); print }' "$work/runs.svg" |
    awk '/^[0-9]+$/ { top = $0; next } top != "" { printf "%s ", top; top = "" }')
  [ "$tops" = "25 25 " ] || fail "the y axes of the runs end at ${tops:-nothing}, not at 25 ns per call"
else
  fail "the runs were not drawn"
fi

"$plot" --help | grep -q '^usage: plot-report ' || fail "--help shows no usage"

# Bad input, one case a line: name, how to make it from the report, and
# what the message must say.
while IFS='|' read -r name make message; do
  bad=$work/$name
  mkdir "$bad"
  eval "$make" <"$report" >"$bad.report"
  if "$plot" -o "$bad/chart.png" "$bad.report" 2>"$bad.err"; then
    fail "$name: drawn all the same"
  fi
  grep -qF -- "$message" "$bad.err" || fail "$name: message '$(cat "$bad.err")' does not say '$message'"
  [ -z "$(ls -A "$bad")" ] || fail "$name: left behind $(ls -A "$bad")"
done <<'CASES'
not-a-report|printf 'Notes on popcount\n\nnothing else\n'|line 1: not a popcount_bench report
empty|true|line 1: the report stops here
truncated|head -n 20|line 21: the report stops here, short of its 38 lines
bad-seconds|sed '9s/ sec$/ s/'|line 9: expected a popcnt_b trial line
short-bits|sed '25s/:0/:/'|line 25: expected a popcnt64_b trial line
swapped-routines|sed '4s/popcnt_a/popcnt_b/'|line 4: expected a popcnt_a trial line
wrong-header|sed '21s/64bit/32bit/'|line 21: expected the 64-bit header
one-line-too-many|cat - <(echo extra)|line 39: a report ends at line 38
faulty-count|sed '13s/: 4:/: 3:/'|line 13: the count 3 is not the number of ones in the bits, 4
CASES

# A failing run leaves an existing image as it was.
echo kept >"$work/old.png"
"$plot" -o "$work/old.png" /dev/null 2>/dev/null && fail "an empty report was drawn"
[ "$(cat "$work/old.png")" = kept ] || fail "a failing run changed an existing image"
# So does a gnuplot that fails half-way, its image unfinished.
mkdir "$work/failing-gnuplot"
printf '#!/bin/sh\nprintf half >chart\nexit 1\n' >"$work/failing-gnuplot/gnuplot"
chmod +x "$work/failing-gnuplot/gnuplot"
PATH=$work/failing-gnuplot:$PATH "$plot" -o "$work/old.png" "$report" 2>"$work/failing-gnuplot.err" &&
  fail "a failing gnuplot's chart was taken"
grep -qx 'plot-report: gnuplot could not draw the chart' "$work/failing-gnuplot.err" ||
  fail "a failing gnuplot: message '$(cat "$work/failing-gnuplot.err")'"
[ "$(cat "$work/old.png")" = kept ] || fail "a failing gnuplot's unfinished image replaced an existing one"

[ "$failures" -eq 0 ] || exit 1
echo "ok: plot-report"
