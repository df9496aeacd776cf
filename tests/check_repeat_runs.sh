#!/usr/bin/env bash
# Runs tools/repeat-runs against a stand-in benchmark that writes the
# handmade reports of tests/fixtures/runs, and checks what it leaves: a good
# set of three runs with its summary, median report, context and chart, no
# run-K.txt ever seen partial; then a run that fails, a report cut short
# and a stop by signal, each ending with status 1 and the runs before it
# kept.
#
# usage: check_repeat_runs.sh REPEAT_RUNS FIXTURES
set -u
export LC_ALL=C
repeat=$1 fixtures=$2
standin=$fixtures/standin_bench.sh
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs repeat-runs as $1 with fault $2 and the arguments after; its status,
# output and errors are left in $work/$1.*.
repeat_runs() {
  local name=$1 fault=$2
  shift 2
  mkdir -p "$work/$name.state"
  STANDIN_STATE=$work/$name.state STANDIN_FAULT=$fault "$repeat" "$@" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.status"
}

# The good set, watched all along: every run-K.txt that exists is whole.
repeat_runs good '' -n 3 -d "$work/good" "$standin" &
runner=$!
while kill -0 "$runner" 2>/dev/null; do
  for report in "$work"/good/run-*.txt; do
    [ -e "$report" ] || continue
    lines=$(wc -l <"$report")
    [ "$lines" -eq 38 ] || echo "$report had $lines lines" >>"$work/partial"
  done
  sleep 0.02
done
wait "$runner"
[ "$(cat "$work/good.status")" -eq 0 ] || fail "good: status $(cat "$work/good.status"): $(cat "$work/good.err")"
[ ! -e "$work/partial" ] || fail "good: a report was seen partial: $(head -n 1 "$work/partial")"
for run in 1 2 3; do
  cmp -s "$work/good/run-$run.txt" "$fixtures/runs/run-$run.txt" || fail "good: run-$run.txt is not the report of run $run"
done
cmp -s "$work/good/median.txt" "$fixtures/runs/median.expected" || fail "good: median.txt is not the median report"
cmp -s "$work/good/summary.json" "$fixtures/runs/summary.json.expected" || fail "good: summary.json is not the JSON summary"
# The summary: three lines of context, a blank line, then the figures.
sed -n '1p' "$work/good/summary.txt" | grep -q "logical cores" || fail "good: the summary does not start with the context"
diff <(tail -n +5 "$work/good/summary.txt") "$fixtures/runs/summary.expected" >&2 ||
  fail "good: summary.txt does not hold the figures of summarize-runs"
cmp -s "$work/good.out" "$work/good/summary.txt" || fail "good: what it printed is not summary.txt"
if command -v python3 >/dev/null; then
  python3 -m json.tool "$work/good/context.json" >/dev/null || fail "good: context.json is not valid JSON"
fi
for key in date host cpu_model logical_cores governor load_average kernel benchmark compiler pinned_cpu; do
  grep -q "^  \"$key\": " "$work/good/context.json" || fail "good: context.json has no $key"
done
if command -v gnuplot >/dev/null; then
  [ "$(od -An -tx1 -N8 "$work/good/chart.png" | tr -d ' ')" = 89504e470d0a1a0a ] || fail "good: chart.png is no PNG"
fi
grep -q '^run 2 of 3, trial [0-9]* of 32, ' "$work/good.err" || fail "good: no progress lines: $(head -n 3 "$work/good.err")"
# In Google Benchmark's format: a benchmark per trial, a repetition per run,
# ns per call: run 2's popcnt_a on 0 took 0.563 s, 2.19921875 ns a call.
python3 - "$work/good/benchmark.json" <<'PY' || fail "good: benchmark.json is not the runs in Google Benchmark's format"
import json, sys
runs = json.load(open(sys.argv[1]))
first = [b for b in runs["benchmarks"] if b["name"] == "popcnt_a/0x00000000"]
assert len(runs["benchmarks"]) == 96 and [b["repetition_index"] for b in first] == [0, 1, 2], runs["benchmarks"][:4]
assert first[1]["real_time"] == first[1]["cpu_time"] and abs(first[1]["real_time"] - 2.19921875) < 1e-9 and first[1]["time_unit"] == "ns", first[1]
assert "not measured" in runs["context"]["popcount_bench"]["cpu_time"]
PY
[ -z "$(ls -A "$work/good" | grep -v -E '^(run-[123]|summary|median)\.txt$|^(context|summary|benchmark)\.json$|^chart\.png$')" ] ||
  fail "good: left other files: $(ls -A "$work/good")"

# Faults in the second run: the first run stays, nothing else. A run that
# fails is not kept even where its report is whole.
while IFS='|' read -r fault message; do
  repeat_runs "$fault" "$fault" -n 3 -d "$work/$fault" "$standin"
  [ "$(cat "$work/$fault.status")" -eq 1 ] || fail "$fault: status $(cat "$work/$fault.status")"
  grep -qF -- "$message" "$work/$fault.err" || fail "$fault: message '$(cat "$work/$fault.err")' does not say '$message'"
  [ "$(ls -A "$work/$fault")" = "$(printf 'context.json\nrun-1.txt')" ] || fail "$fault: left $(ls -A "$work/$fault")"
done <<'CASES'
fail-2|repeat-runs: run 2: 
whole-fail-2|/standin_bench.sh ended with status 4; 1 complete run kept in
cut-2|repeat-runs: run 2: line 21: the report stops here, short of its 38 lines
other-2|repeat-runs: run 2: line 38: differs from run 1 in more than the seconds: "a=1" against "a=0"
CASES

# A stop by signal during the second run keeps the first.
mkdir "$work/stopped.state"
STANDIN_STATE=$work/stopped.state "$repeat" -n 3 -d "$work/stopped" "$standin" >/dev/null 2>"$work/stopped.err" &
runner=$!
for _ in $(seq 100); do
  [ -e "$work/stopped/run-1.txt" ] && break
  sleep 0.05
done
sleep 0.1
kill -TERM "$runner"
wait "$runner"
status=$?
[ "$status" -eq 1 ] || fail "stopped: status $status"
grep -q "stopped; 1 complete run kept" "$work/stopped.err" || fail "stopped: message '$(cat "$work/stopped.err")'"
[ "$(ls -A "$work/stopped")" = "$(printf 'context.json\nrun-1.txt')" ] || fail "stopped: left $(ls -A "$work/stopped")"

# Pinned, every run may use that one core only.
last=$(($(getconf _NPROCESSORS_ONLN) - 1))
repeat_runs pinned '' -n 2 --cpu "$last" -d "$work/pinned" "$standin"
[ "$(cat "$work/pinned.status")" -eq 0 ] || fail "pinned: status $(cat "$work/pinned.status"): $(cat "$work/pinned.err")"
for run in 1 2; do
  [ "$(cat "$work/pinned.state/cores-$run")" = "$last" ] ||
    fail "pinned: run $run may run on cores $(cat "$work/pinned.state/cores-$run"), not on core $last alone"
done
grep -q "\"pinned_cpu\": $last\$" "$work/pinned/context.json" || fail "pinned: context.json does not name core $last"
grep -q "pinned to core $last\$" "$work/pinned/summary.txt" || fail "pinned: the summary does not say core $last"
repeat_runs no-such-core '' -n 1 --cpu 100000 -d "$work/no-such-core" "$standin"
grep -q "repeat-runs: --cpu 100000: this machine has cores 0 to " "$work/no-such-core.err" ||
  fail "no-such-core: message '$(cat "$work/no-such-core.err")'"

"$repeat" --help | grep -q '^usage: repeat-runs' || fail "--help shows no usage"
"$repeat" -n 0 "$standin" 2>"$work/zero.err"
[ $? -eq 2 ] || fail "-n 0 was not refused as a usage error"
grep -qx 'repeat-runs: argument -n: 0: the number of runs must be 1 or more (see --help)' "$work/zero.err" ||
  fail "-n 0: message '$(cat "$work/zero.err")'"

[ "$failures" -eq 0 ] || exit 1
echo "ok: repeat-runs"
