#!/usr/bin/env bash
# Summarises handmade reports whose figures are known by hand and checks
# summarize-runs' every output against them; then that bad sets of reports
# are refused, naming the report and line, with no median report left, and
# reports no program writes even alone.
#
# The reports (tests/fixtures/runs) time popcnt_a at 2 ns + 0.5 ns per set
# bit and popcnt64_a at 1 ns + 0.25 ns (seconds = ns x 0.256), the trees
# flat at 2.5 and 3 ns (but 3.25 ns on 0x1111111111111111), so the
# crossovers are at 2 and 16 set bits. The runs differ on two trials only:
#   popcnt_a on 0:           0.512, 0.563, 0.502 (and 0.530 in run 4):
#                            median 0.512, spread 0.061 / 0.512 = 11.9 %
#   popcnt_b on 0xffffffff:  0.650, 0.640, 0.630 (and 0.660 in run 4):
#                            median 0.640 (from run 2), spread 3.1 %
# With the 4 runs each median is the lower middle figure, the same ones.
# Three runs give the median's interval as [min, max], which holds the true
# median 1 - 2 / 2^3 = 75 % of the time. Runs for +-1 %: the runs spread as
# observed put the k-th of n runs at the quantile k / (n + 1), straight
# lines between; N runs' 95 % interval from the j-th fastest to the j-th
# slowest stands at j / (N + 1) and 1 - j / (N + 1). On 0xffffffff the
# upper end must stay within 0.0064 s of 0.640, a quarter-step of 0.01 s
# per 0.25, so 1 - j / (N + 1) - 0.5 <= 0.16: N = 40, j = 14, 0.1585 (39
# runs give j = 13, 0.175). On 0 the slower side, 0.051 s a quarter, allows
# 0.00512 / 0.051 x 0.25 = 0.0251: about 1569 runs. The others, alike, need
# the fewest runs with a 95 % interval at all: 6.
#
# usage: check_summary.sh SUMMARIZE_RUNS FIXTURES
set -u
export LC_ALL=C
summarize=$1 fixtures=$2
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cd "$fixtures" || exit 1
three=(run-1.txt run-2.txt run-3.txt)

"$summarize" "${three[@]}" >"$work/summary.txt" || fail "the three runs were not summarised"
diff "$work/summary.txt" summary.expected >&2 || fail "the summary differs from summary.expected (< got, > expected)"

"$summarize" --json "${three[@]}" >"$work/summary.json" || fail "no JSON summary"
diff "$work/summary.json" summary.json.expected >&2 || fail "the JSON differs from summary.json.expected"
if command -v python3 >/dev/null; then
  python3 -m json.tool "$work/summary.json" >/dev/null || fail "the JSON summary is not valid JSON"
fi

"$summarize" --median-report "$work/median.txt" "${three[@]}" >/dev/null &&
  cmp "$work/median.txt" median.expected || fail "the median report of three runs is not median.expected"
"$summarize" --median-report "$work/median4.txt" "${three[@]}" run-4.txt >/dev/null &&
  cmp "$work/median4.txt" median.expected || fail "the median report of four runs is not median.expected"
for report in "${three[@]}"; do sed 's/$/\r/' "$report" >"$work/crlf-$report"; done
(cd "$work" && "$summarize" --median-report median-crlf.txt crlf-run-1.txt crlf-run-2.txt crlf-run-3.txt >/dev/null) &&
  cmp "$work/median-crlf.txt" <(sed 's/$/\r/' median.expected) ||
  fail "the median report of CR LF reports does not end its lines in CR LF"

# The plain columns for other tools: popcnt_a on 0 in ns, 0.512 / 0.256 =
# 2, from 0.502 / 0.256 to 0.563 / 0.256.
"$summarize" --table "${three[@]}" >"$work/table.txt" || fail "no table"
[ "$(sed -n 5p "$work/table.txt")" = "trial 32 popcnt_a 0x00000000 0 2.000000 1.960938 2.199219" ] ||
  fail "the table's first trial is '$(sed -n 5p "$work/table.txt")'"
grep -qx 'fit 64 popcnt64_a 1.000000 0.250000' "$work/table.txt" && grep -qx 'crossover 64 16' "$work/table.txt" ||
  fail "the table has not popcnt64_a's model or the 64-bit crossover"

"$summarize" --help | grep -q '^usage: summarize-runs' || fail "--help shows no usage"

# Bad sets, one a line: name, how to make the third report from run 3, and
# what the message must say.
while IFS='|' read -r name make message; do
  bad=$work/$name
  mkdir "$bad"
  cp run-1.txt run-2.txt "$bad/"
  eval "$make" <run-3.txt >"$bad/run-3.txt"
  if (cd "$bad" && "$summarize" --median-report median.txt run-1.txt run-2.txt run-3.txt >/dev/null 2>../"$name.err"); then
    fail "$name: summarised all the same"
  fi
  grep -qF -- "$message" "$work/$name.err" || fail "$name: message '$(cat "$work/$name.err")' does not say '$message'"
  [ ! -e "$bad/median.txt" ] && [ "$(ls -A "$bad" | wc -l)" -eq 3 ] || fail "$name: left behind $(ls -A "$bad")"
done <<'CASES'
truncated|head -n 30|summarize-runs: run-3.txt: line 31: the report stops here, short of its 38 lines
empty|true|summarize-runs: run-3.txt: line 1: the report stops here
not-a-report|printf 'popcount notes\n'|summarize-runs: run-3.txt: line 1: not a popcount_bench report
other-value|sed '25s/:0000/:1000/'|summarize-runs: run-3.txt: line 25: expected the trial on 0x0000000000000001, the program's value 2 of its 64-bit table, found one on 0x8000000000000001
other-count|sed '38s/a=0/a=1/'|summarize-runs: run-3.txt: line 38: differs from run-1.txt in more than the seconds
wrong-count|sed '13s/: 4:/: 5:/'|summarize-runs: run-3.txt: line 13: the count 5 is not the number of ones in the bits, 4
swapped|awk '{ line[NR] = $0 } END { t = line[4]; line[4] = line[6]; line[6] = t; for (i = 1; i <= NR; ++i) print line[i] }'|summarize-runs: run-3.txt: line 4: expected the trial on 0x00000000, the program's value 1 of its 32-bit table, found one on 0x00000001
crlf|sed 's/$/\r/'|summarize-runs: run-3.txt: line 1: its lines end in CR LF, those of run-1.txt in LF
mixed-line-ends|sed '5s/$/\r/'|summarize-runs: run-3.txt: line 5: this line ends in CR LF, the report's first line in LF
CASES

# A report that no program writes is refused on its own too: a routine's
# count that is not its bits' (a faulty routine), trials out of the
# program's order of values, and line ends of two kinds.
while IFS='|' read -r name make message; do
  eval "$make" <run-3.txt >"$work/alone-$name.txt"
  if (cd "$work" && "$summarize" "alone-$name.txt" >/dev/null 2>"alone-$name.err"); then
    fail "alone, $name: summarised all the same"
  fi
  grep -qF -- "$message" "$work/alone-$name.err" || fail "alone, $name: message '$(cat "$work/alone-$name.err")' does not say '$message'"
done <<'CASES'
wrong-count|sed '30s/: 8:/: 9:/'|summarize-runs: alone-wrong-count.txt: line 30: the count 9 is not the number of ones in the bits, 8
flipped-bit|sed '13s/^popcnt_b:0/popcnt_b:1/'|summarize-runs: alone-flipped-bit.txt: line 13: expected the trial on 0x00001111, the program's value 5 of its 32-bit table, found one on 0x80001111
swapped|awk '{ line[NR] = $0 } END { t = line[22]; line[22] = line[24]; line[24] = t; for (i = 1; i <= NR; ++i) print line[i] }'|summarize-runs: alone-swapped.txt: line 22: expected the trial on 0x0000000000000000, the program's value 1 of its 64-bit table, found one on 0x0000000000000001
mixed-line-ends|sed '1s/$/\r/'|summarize-runs: alone-mixed-line-ends.txt: line 2: this line ends in LF, the report's first line in CR LF
CASES

[ "$failures" -eq 0 ] || exit 1
echo "ok: summarize-runs"
