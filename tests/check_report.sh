#!/usr/bin/env bash
# Runs the benchmark as a user would and checks what it leaves behind.
#
# usage: check_report.sh MODE EXPECTED LINE_END COMMAND...
#   report         the whole report, byte for byte except the seconds, which
#                  must have their fixed form and add up to no more than the
#                  run took; lines come through a pipe as trials end;
#                  arguments change nothing
#   closed-stdout  standard output closed
#   full-stdout    every write fails (/dev/full)
#   broken-pipe    the reader goes away after the first byte
# LINE_END is lf, or crlf for a program whose text-mode output ends every
# line in CR LF (Windows); EXPECTED has LF line ends. In every mode the run
# must end with status 0.
set -u
export LC_ALL=C
mode=$1 expected=$2 line_end=$3
shift 3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Seconds are "%7.4f" of whole milliseconds: at least seven columns, four
# decimals, the last of them 0.
seconds='( [0-9]|[0-9]{2,})\.[0-9]{3}0'

case $mode in
  report)
    out=$(mktemp) arrivals=$(mktemp)
    trap 'rm -f "$out" "$arrivals"' EXIT
    # The report is kept byte for byte, and the moment each line comes
    # through the pipe is noted beside it.
    start=$EPOCHREALTIME
    "$@" ignored --arguments -h | tee "$out" | while IFS= read -r _; do echo "$EPOCHREALTIME"; done >"$arrivals"
    status=${PIPESTATUS[0]}
    end=$EPOCHREALTIME
    [ "$status" -eq 0 ] || fail "exit status $status"
    if [ "$line_end" = crlf ]; then
      bare=$(grep -anv $'\r$' "$out" | head -n 3)
      [ -z "$bare" ] || fail "lines without CR LF: $bare"
      sed -i 's/\r$//' "$out"
    fi
    malformed=$(grep -a '^popcnt' "$out" | grep -avE ":$seconds sec\$")
    [ -z "$malformed" ] || fail "seconds out of form in: $malformed"
    diff -a <(sed -E "s/:$seconds sec\$/:SECONDS sec/" "$out") "$expected" ||
      fail "report differs from $expected (< got, > expected)"
    # Each trial's line goes out as the trial ends: between any trial line
    # coming through and the last one, at least the seconds of the trials
    # in between pass (less a millisecond's truncation each). Lines held
    # back and written together come through at the same moment.
    awk -F: '
      FNR == NR { arrival[FNR] = $1; next }
      FNR >= 4 && FNR <= 37 && /^popcnt/ { seconds[FNR] = $4 + 0 }
      END {
        for (line = 37; line >= 4; --line) {
          if (!(line in seconds)) continue
          gap = arrival[37] - arrival[line]
          if (gap < after - 0.001 * trials_after - 0.05) {
            printf "FAIL: line %d came through only %.2f s before the last, although the trials " \
                   "after it took %.2f s: lines are not written as their trials end\n",
                   line, gap, after > "/dev/stderr"
            exit 1
          }
          after += seconds[line]
          ++trials_after
        }
      }' "$arrivals" "$out" || exit 1
    # The seconds are those the calls took: 256,000,000 real calls take more
    # than 10 ms, and all the trials together no longer than the whole run.
    grep -a '^popcnt' "$out" | awk -F: -v start="$start" -v end="$end" '
      function fault(message) { print "FAIL: " message > "/dev/stderr"; failed = 1 }
      { seconds = $4 + 0; total += seconds }
      seconds < 0.010 { fault(sprintf("%.4f s is too short for the calls of a trial: %s", seconds, $0)) }
      END {
        if (total > end - start)
          fault(sprintf("the trials add up to %.1f s, more than the %.1f s the run took", total, end - start))
        exit failed
      }' || exit 1
    ;;
  closed-stdout)
    "$@" >&-
    status=$?
    ;;
  full-stdout)
    "$@" >/dev/full
    status=$?
    ;;
  broken-pipe)
    "$@" | head -c 1 >/dev/null
    status=${PIPESTATUS[0]}
    ;;
  *) fail "unknown mode $mode" ;;
esac
[ "${status:-0}" -eq 0 ] || fail "exit status $status"
echo "ok: $mode"
