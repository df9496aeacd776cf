#!/usr/bin/env bash
# Runs the benchmark as a user would and checks what it leaves behind.
#
# usage: check_report.sh MODE EXPECTED LINE_END COMMAND...
#   report         the whole report, byte for byte except the seconds, which
#                  must have their fixed form; arguments change nothing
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
    out=$(mktemp)
    trap 'rm -f "$out"' EXIT
    "$@" ignored --arguments -h >"$out"
    status=$?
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
