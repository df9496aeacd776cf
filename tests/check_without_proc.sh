#!/usr/bin/env bash
# Runs tools/repeat-runs as on a system without Linux's /proc and sysfs and
# without GNU coreutils' nproc: in a mount namespace of its own, /proc and
# /sys hidden under empty tmpfs, PATH holding only what the stand-in
# benchmark needs. It must end with status 0 and a valid context.json whose
# facts it could not measure are null. Needs root for the namespace;
# without it the test is skipped (status 77).
#
# usage: check_without_proc.sh REPEAT_RUNS FIXTURES
set -u
export LC_ALL=C
repeat=$1 fixtures=$2
if ! unshare -m true 2>/dev/null; then
  echo "skipped: no mount namespace here (unshare -m needs root)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python=$(python3 -c 'import sys; print(sys.executable)')
mkdir "$work/bin" "$work/state"
for tool in bash cat head sleep dirname sed; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
ln -s "$python" "$work/bin/python3"

unshare -m --propagation private bash -c '
  mount -t tmpfs none /proc && mount -t tmpfs none /sys || exit 99
  PATH=$1/bin STANDIN_STATE=$1/state python3 "$2" -n 2 -d "$1/runs" "$3/standin_bench.sh"
' bash "$work" "$repeat" "$fixtures" >"$work/out" 2>"$work/err"
status=$?
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
[ "$status" -eq 0 ] || fail "status $status: $(cat "$work/err")"
python3 - "$work/runs/context.json" <<'PY' || fail "context.json: $(cat "$work/runs/context.json" 2>&1)"
import json, sys
facts = json.load(open(sys.argv[1]))
missing = {key: facts[key] for key in ("cpu_model", "governor", "load_average")}
assert missing == dict.fromkeys(missing), missing
assert facts["kernel"].startswith("Linux "), facts
PY
grep -q 'unknown CPU' "$work/runs/summary.txt" || fail "the summary does not say the CPU is unknown"
grep -q 'no chart: gnuplot not found' "$work/err" || fail "no word of the missing chart: $(cat "$work/err")"
[ "$failures" -eq 0 ] || exit 1
echo "ok: repeat-runs without /proc, sysfs or nproc"
