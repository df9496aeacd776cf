#!/usr/bin/env bash
# Compares handmade sets with tools/compare-runs and checks its verdicts:
# six runs a side, each trial within +-0.4 % of the fixture report's seconds
# (fixed seeds), B's popcnt_b on 0x55555555 10 % slower, so that B is slower
# there and nowhere else; then that unlike tables and too few runs are
# refused or given no verdict; that Google Benchmark's own compare.py, where
# installed, finds the same slower trial in the runs' benchmark.json; and
# that --run alternates two stand-ins pair by pair, keeping only complete
# pairs when one fails or it is stopped.
#
# usage: check_compare.sh TOOLS FIXTURES
set -u
export LC_ALL=C
tools=$1 fixtures=$2
compare=$tools/compare-runs standin=$fixtures/standin_bench.sh
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The handmade reports: FOLDER SEED SLOWED-LINE.
make_reports() {
  mkdir -p "$1"
  python3 - "$fixtures/runs/run-1.txt" "$@" <<'PY'
import random, re, sys
source, folder, seed, slowed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(seed)
lines = open(source, "rb").read().split(b"\n")
for run in range(1, 7):
    out = []
    for number, line in enumerate(lines, start=1):
        match = re.match(rb"(popcnt\w*:[01]+:[ 0-9]{2}:)( *\d+\.\d{4}) sec$", line)
        if match:
            seconds = float(match.group(2)) * (1.10 if number == slowed else 1.0) * (1 + rng.uniform(-0.004, 0.004))
            line = match.group(1) + b"%7.4f sec" % seconds
        out.append(line)
    open(f"{folder}/run-{run}.txt", "wb").write(b"\n".join(out))
PY
}
make_reports "$work/a-reports" 1 0
make_reports "$work/b-reports" 2 17 # line 17: popcnt_b on 0x55555555

# Two folders as repeat-runs leaves them.
for side in a b; do
  mkdir "$work/$side.state"
  STANDIN_STATE=$work/$side.state STANDIN_RUNS=$work/$side-reports \
    "$tools/repeat-runs" -n 6 -d "$work/$side" "$standin" >/dev/null 2>"$work/$side.err" ||
    fail "repeat-runs $side: $(cat "$work/$side.err")"
done

if "$compare" "$work/a" "$work/b" -o "$work/ratios.svg" >"$work/folders.txt" 2>"$work/folders.err"; then
  grep -qE '^popcnt_b    0x55555555           16 .* 1\.(09|10|11)[0-9] .*  slower$' "$work/folders.txt" ||
    fail "folders: popcnt_b on 0x55555555 is not slower by about 1.10: $(grep 0x55555555 "$work/folders.txt")"
  # The rest: no difference, or by chance one significant within 1 %.
  [ "$(grep -cE '  (no difference|within 1 %)$' "$work/folders.txt")" -eq 31 ] ||
    fail "folders: not 31 trials without a difference: $(grep -vE '(no difference|within 1 %)$' "$work/folders.txt" | grep '^popcnt')"
  grep -qxE 'B is faster on 0 trials, slower on 1, within 1 % on [0-9]+, and no different on [0-9]+\.' "$work/folders.txt" ||
    fail "folders: no count of the verdicts"
  grep -q '^two sets run apart: Mann-Whitney U test (exact)' "$work/folders.txt" || fail "folders: the test is not named"
  grep -qF '<text>popcnt_b: slower</text>' "$work/ratios.svg" || fail "folders: the chart shows no slower trial"
else
  fail "folders: status 1: $(cat "$work/folders.err")"
fi
"$compare" --a "$work"/a/run-*.txt --b "$work"/b/run-*.txt >"$work/reports.txt" 2>&1 &&
  diff <(tail -n +3 "$work/folders.txt") <(tail -n +3 "$work/reports.txt") >&2 ||
  fail "--a and --b do not give what the folders give"
"$compare" --json "$work/a" "$work/b" >"$work/compare.json" &&
  python3 - "$work/compare.json" <<'PY' || fail "--json: $(head -c 300 "$work/compare.json")"
import json, sys
c = json.load(open(sys.argv[1]))
slower = [t for t in c["trials"] if t["verdict"] == "slower"]
assert [(t["routine"], t["value"]) for t in slower] == [("popcnt_b", "0x55555555")], slower
lo, hi = slower[0]["ratio_interval"]["low"], slower[0]["ratio_interval"]["high"]
assert lo < 1.10 < hi and slower[0]["p_value"] < 0.05 and not c["paired"], slower
PY

# Refused, or no verdict, naming why.
while IFS='|' read -r name make message; do
  mkdir "$work/$name"
  for run in 1 2 3; do cp "$work/b/run-$run.txt" "$work/$name/"; done
  eval "$make"
  "$compare" "$work/a" "$work/$name" >"$work/$name.out" 2>"$work/$name.err"
  grep -qF -- "$message" "$work/$name.out" "$work/$name.err" ||
    fail "$name: '$(cat "$work/$name.err" "$work/$name.out" | head -n 3)' does not say '$message'"
done <<'CASES'
other-table|sed -i '1s/^64 bit/32 bit/' "$work/other-table/run-2.txt"|other-table/run-2.txt: line 1: differs from
unlike-table|sed -i '1s/^64 bit/32 bit/' "$work/unlike-table"/run-*.txt|line 1: not the table of A's
damaged|sed -i '17s/:16:/:15:/' "$work/damaged/run-3.txt"|damaged/run-3.txt: line 17: the count 15 is not the number of ones
CASES
mkdir "$work/two-a" "$work/two-b"
cp "$work"/a/run-[12].txt "$work/two-a" && cp "$work"/b/run-[12].txt "$work/two-b"
"$compare" "$work/two-a" "$work/two-b" >"$work/two.out" 2>&1
grep -qF 'No verdicts: with 2 and 2 runs no p-value can come under 0.05 (the smallest is 0.333);' "$work/two.out" ||
  fail "two runs a side: $(tail -n 3 "$work/two.out")"
[ "$(grep -c '  too few runs$' "$work/two.out")" -eq 32 ] || fail "two runs a side: verdicts given"

# Google Benchmark's compare.py on the same runs: its U test's p-value under
# 0.05 and a change of about +10 % on the slowed trial.
google=${GOOGLE_BENCHMARK_COMPARE:-/usr/share/benchmark/compare.py}
if [ -f "$google" ]; then
  scipy_python=python3
  python3 -c 'import scipy' 2>/dev/null || scipy_python=/usr/bin/python3
  if "$scipy_python" "$google" --no-color -d "$work/google.json" benchmarks "$work/a/benchmark.json" \
    "$work/b/benchmark.json" >"$work/google.txt" 2>&1; then
    python3 - "$work/google.json" <<'PY' || fail "compare.py does not find popcnt_b/0x55555555 slower: $(cat "$work/google.txt" | head)"
import json, sys
results = {r["name"]: r for r in json.load(open(sys.argv[1])) if r.get("utest")}
slowed = results["popcnt_b/0x55555555"]
change = sorted(slowed["measurements"], key=lambda m: m["time"])[len(slowed["measurements"]) // 2]["time"]
assert slowed["utest"]["time_pvalue"] < 0.05 and 0.09 < change < 0.11, slowed
assert len(results) == 32, len(results)
PY
  else
    fail "compare.py failed: $(tail -n 5 "$work/google.txt")"
  fi
else
  echo "compare.py not installed (Debian: apt-get install libbenchmark-tools python3-scipy): not checked"
fi

# --run: two stand-ins, A and B, in adjacent pairs on one core.
for side in a b; do
  printf '#!/usr/bin/env bash\nSTANDIN_NAME=%s STANDIN_RUNS=%s exec bash %s\n' "$side" "$work/$side-reports" "$standin" \
    >"$work/bench_$side"
  chmod +x "$work/bench_$side"
done
run_pairs() {
  local name=$1
  shift
  mkdir "$work/$name.state"
  STANDIN_STATE=$work/$name.state "$compare" "$@" --run "$work/bench_a" "$work/bench_b" -d "$work/$name" \
    >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.status"
}
run_pairs paired -n 6 --cpu 0
[ "$(cat "$work/paired.status")" -eq 0 ] || fail "--run: status $(cat "$work/paired.status"): $(tail -n 3 "$work/paired.err")"
[ "$(tr '\n' ' ' <"$work/paired.state/order")" = "a b b a a b b a a b b a " ] ||
  fail "--run: the order was $(tr '\n' ' ' <"$work/paired.state/order")"
grep -q '^6 pairs run side by side: Wilcoxon signed-rank test' "$work/paired.out" || fail "--run: not the paired test"
grep -q '^popcnt_b    0x55555555 .*  slower$' "$work/paired.out" || fail "--run: popcnt_b on 0x55555555 is not slower"
cmp -s "$work/paired.out" "$work/paired/comparison.txt" || fail "--run: what it printed is not comparison.txt"
for file in a/run-6.txt a/context.json a/summary.txt a/benchmark.json b/run-6.txt b/median.txt comparison.json; do
  [ -s "$work/paired/$file" ] || fail "--run: no $file"
done
grep -q '^pair 4 of 6, B, trial [0-9]* of 32, ' "$work/paired.err" || fail "--run: no progress: $(head -n 3 "$work/paired.err")"
! grep -v '^pair \|^compare-runs: ' "$work/paired.err" >&2 || fail "--run: other messages than its own"
# The saved folders, compared again as pairs, give the same table.
"$compare" --paired "$work/paired/a" "$work/paired/b" | tail -n +3 | diff - <(tail -n +3 "$work/paired.out") >&2 ||
  fail "--paired on the saved folders differs from --run"

# A's second run fails after B's: pair 2 is not kept, B's half of it neither.
STANDIN_FAULT=fail-2 STANDIN_FAULT_NAME=a run_pairs broken -n 3
[ "$(cat "$work/broken.status")" -eq 1 ] || fail "broken: status $(cat "$work/broken.status")"
grep -q 'compare-runs: pair 2, A: .*bench_a ended with status 3; 1 complete pair kept in' "$work/broken.err" ||
  fail "broken: message '$(tail -n 2 "$work/broken.err")'"
[ "$(cd "$work/broken" && ls a/run-*.txt b/run-*.txt | tr '\n' ' ')" = "a/run-1.txt b/run-1.txt " ] ||
  fail "broken: left $(cd "$work/broken" && ls a b)"

# Stopped by a signal in the second pair: the first is kept.
mkdir "$work/stopped.state"
STANDIN_STATE=$work/stopped.state "$compare" --run "$work/bench_a" "$work/bench_b" -n 3 -d "$work/stopped" \
  >/dev/null 2>"$work/stopped.err" &
runner=$!
for _ in $(seq 200); do
  [ -e "$work/stopped/b/run-1.txt" ] && break
  sleep 0.05
done
sleep 0.2
kill -TERM "$runner"
wait "$runner"
status=$?
[ "$status" -eq 1 ] || fail "stopped: status $status"
grep -q 'stopped; 1 complete pair kept in' "$work/stopped.err" || fail "stopped: message '$(tail -n 1 "$work/stopped.err")'"
[ "$(cd "$work/stopped" && ls a/run-*.txt b/run-*.txt | tr '\n' ' ')" = "a/run-1.txt b/run-1.txt " ] ||
  fail "stopped: left $(cd "$work/stopped" && ls -A a b)"

"$compare" --help | grep -q '^usage: compare-runs' || fail "--help shows no usage"
[ "$failures" -eq 0 ] || exit 1
echo "ok: compare-runs"
