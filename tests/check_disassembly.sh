#!/usr/bin/env bash
# Reads the machine code of a built benchmark and fails where the compiler
# has changed what is measured:
#   - a counting routine that uses the popcnt instruction, calls or jumps
#     into other code, or reads memory (a table);
#   - a tree routine with any branch;
#   - a timing loop (time_calls, one per width) that is missing or whose
#     calls are not indirect calls of the routine.
#
# usage: check_disassembly.sh OBJDUMP BINARY [ROUTINE...]
#   ROUTINE...  the counting routines the binary holds (all four by default)
set -u
export LC_ALL=C
objdump=$1 binary=$2
shift 2
routines=("$@")
[ ${#routines[@]} -gt 0 ] || routines=(popcnt_a popcnt64_a popcnt_b popcnt64_b)
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
"$objdump" -d --no-show-raw-insn -C "$binary" >"$listing" || exit 1

# Instructions of the functions whose name starts with $1, padding left out,
# as "mnemonic operands". A name may stand in a namespace or after its
# return type.
body() {
  awk -v name="$1" '
    /^[0-9a-f]+ <.*>:$/ { on = index($0, "<" name) || index($0, ":" name) || index($0, " " name); next }
    on && NF == 0 { exit }
    on { sub(/^[^\t]*\t/, ""); if ($1 !~ /^(nop|data16|cs|xchg %ax,%ax)/) print }
  ' "$listing"
}

for routine in "${routines[@]}"; do
  code=$(body "$routine(")
  if [ -z "$code" ]; then
    fail "$routine: not found in $binary"
    continue
  fi
  grep -qE '^popcnt' <<<"$code" && fail "$routine uses the popcnt instruction"
  grep -qE '^call' <<<"$code" && fail "$routine calls out"
  grep -E '^j' <<<"$code" | grep -vqE "<$routine\\(" && fail "$routine jumps out of itself"
  grep -E '\((%|,)' <<<"$code" | grep -vqE '^lea' && fail "$routine reads memory"
  case $routine in
    *_b) grep -qE '^(j|loop|cmov)' <<<"$code" && fail "$routine has a branch" ;;
  esac
done

loops=$(grep -cE '^[0-9a-f]+ <.*time_calls<' "$listing")
if [ "$loops" -ne 2 ]; then
  fail "$loops timing loops instead of one per width"
fi
for width in 'unsigned int' 'unsigned long'; do
  if ! body "time_calls<$width" | grep -qE '^call +\*%'; then
    fail "time_calls<$width> makes no indirect call"
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "--- $binary" >&2
  exit 1
fi
echo "ok: $binary"
