#!/usr/bin/env bash
# Runs a check that must fail, and passes when it fails with exactly the
# FAIL lines listed in EXPECTED.
#
# usage: expect_failures.sh EXPECTED COMMAND...
set -u
expected=$1
shift
if "$@" 2>/dev/null; then
  echo "FAIL: $* passed" >&2
  exit 1
fi
diff <("$@" 2>&1 >/dev/null | grep '^FAIL') "$expected" || exit 1
echo "ok: failed as expected"
