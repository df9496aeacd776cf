#!/usr/bin/env bash
# Reads the machine code of a built benchmark, x86-64 or AArch64, and fails
# where the compiler has changed what is measured:
#   - a counting routine that counts with the processor's own instruction
#     (popcnt, or AArch64's vector cnt), uses vector, floating-point or SVE
#     registers, multiplies, calls or jumps into other code, or reads memory
#     (a table);
#   - a bit-clearing routine without a loop; a tree routine, or a routine
#     that only returns its argument (call_alone), with any branch;
#   - a routine's own timing loop (time_calls_to, or popcount_epochs'
#     epoch_calls_to) that is missing, or whose inner loop does not make
#     exactly one call, a direct call of that very routine: not of another,
#     of a clone of it, or through a register;
#   - in the report's program, a timing loop for any other routine
#     (time_calls, one per width) that is missing or whose calls are not
#     indirect calls;
# and, on x86-64, where the code lands so that its place, not its work,
# would show in the figures:
#   - a routine, or the inner loop of a timing loop, that does not start on
#     a 64-byte boundary;
#   - in a routine or the loops of a timing loop, a jump, call, return or
#     fused compare-and-jump that crosses or ends on a 32-byte boundary;
#   - a padding instruction inside a routine's loop or the inner timing
#     loop, or more than one between a routine's entry and its loop.
#
# usage: check_disassembly.sh [--unplaced] [--loop NAME] OBJDUMP BINARY [ROUTINE...]
#   --unplaced  judge the code, not where it lies (for a build that is not
#               placed on purpose)
#   --loop NAME the routines' own timing loops: time_calls_to, the report's
#               (with time_calls beside them), unless given; epoch_calls_to
#               for popcount_epochs
#   ROUTINE...  the routines the binary holds (the four counting routines
#               by default)
set -u
export LC_ALL=C
placed=true
own_loop=time_calls_to
while [ $# -gt 0 ]; do
  case $1 in
    --unplaced) placed=false; shift ;;
    --loop) own_loop=$2; shift 2 ;;
    *) break ;;
  esac
done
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
# Wide enough that no instruction's bytes wrap onto a second line; with the
# relocations, which name the function an object file's call goes to.
"$objdump" -dr --insn-width=16 -C "$binary" >"$listing" || exit 1

# The two instruction sets' words for the same faults, as patterns for an
# instruction "mnemonic operands".
if grep -qE 'file format .*(aarch64|arm64)' "$listing"; then
  own_count='^(cnt[bhwd]?|addv|uaddlv) '
  own_count_name='the vector unit'"'"'s cnt'
  vector_register='(^| |,|\{|\[)[bhsdqvzp][0-9]+(\.[0-9]*[bhsdq])?(,|\]|\}| |$)'
  call='^(bl|blr) '
  branch='^(b|b\.[a-z]+|cbn?z|tbn?z|br) '
  conditional='^(b\.[a-z]+|cbn?z|tbn?z|csel|csinc|csinv|csneg|cset|csetm) '
  memory_read='^ld'
  indirect_call='^blr '
  placed=false
else
  own_count='^popcnt '
  own_count_name='the popcnt instruction'
  vector_register='%[xyz]mm[0-9]'
  call='^call '
  branch='^j'
  conditional='^(j|loop|cmov)'
  memory_read='\((%|,)'
  indirect_call='^call +\*%'
fi
multiply='^(imul|mulx?|madd|msub|mneg|[su]mull|[su]mulh|[su]maddl|[su]msubl) '

# The instructions of the first function whose name starts with $1, as
# "address length target instruction": the target is the address a direct
# jump or call goes to (else -1), the instruction its mnemonic and
# operands, x86 prefixes and comments left out. A name may stand in a
# namespace or after its return type; a label before the function
# (name-0x10) is not the function. In an object file a call to another
# function is a relocation: its instruction names that function as
# <name>, as a linked program's does.
instructions() {
  awk -v name="$1" '
    function hex(digits, value, i) {
      for (i = 1; i <= length(digits); ++i) value = value * 16 + index("0123456789abcdef", substr(digits, i, 1)) - 1
      return value
    }
    function flush() {
      if (pending != "") print pending
      pending = ""
    }
    /^[0-9a-f]+ <.*>:$/ {
      if (on) exit
      on = (index($0, "<" name) || index($0, ":" name) || index($0, " " name)) && !/[-+]0x[0-9a-f]+>:$/
      next
    }
    on && NF == 0 { exit }
    on && /^\t+[0-9a-f]+: [A-Za-z0-9_]+\t/ {
      callee = $0; sub(/^[^\t]*\t[^\t]*\t[^\t]*\t[^\t]*\t/, "", callee); sub(/[-+]0x[0-9a-f]+$/, "", callee)
      sub(/ <.*>$/, " <" callee ">", pending)
      flush()
      next
    }
    on && (fields = split($0, field, "\t")) >= 3 {
      flush()
      address = field[1]; gsub(/^ *|:$/, "", address)
      bytes = field[2]; gsub(/ /, "", bytes)
      instruction = field[3]
      for (i = 4; i <= fields; ++i) instruction = instruction " " field[i]
      sub(/ *\/\/.*$/, "", instruction)
      gsub(/  +/, " ", instruction)
      while (instruction ~ /^(cs|ds|ss|es|data16|bnd|notrack) /) sub(/^[a-z0-9]+ /, "", instruction)
      target = match(instruction, / [0-9a-f]+ </) ? hex(substr(instruction, RSTART + 1, RLENGTH - 3)) : -1
      # (sprintf, as print writes numbers past 2^31 in six digits)
      pending = sprintf("%.0f %d %.0f %s", hex(address), length(bytes) / 2, target, instruction)
    }
    END { flush() }
  ' "$listing"
}

# The start of each loop of the function $1: a branch back to an address
# within the function, before or at the branch.
loop_starts() {
  instructions "$1" | awk -v branch="$branch" '
    NR == 1 { start = $1 }
    {
      instruction = $0; sub(/^[0-9]+ [0-9]+ -?[0-9]+ /, "", instruction)
      if (instruction ~ branch && $3 >= start && $3 <= $1) print $3
    }
  '
}

# The instructions of $1 as "mnemonic operands", padding left out.
padding='^(nop|xchg %ax,%ax$)'
body() {
  instructions "$1" | cut -d' ' -f4- | grep -vE "$padding"
}

# What is wrong with where the code of $2 lies, one line a fault; $1 is
# routine (its start and any loop of its own) or loop (its inner loop, the
# one that makes the call).
placement() {
  $placed || return 0
  instructions "$2" | awk -v kind="$1" -v padding="$padding" '
    function within_32_bytes(first, last) {
      if (int(at[first] / 32) != int((at[last] + size[last]) / 32))
        printf "%s %d bytes past a 64-byte boundary crosses or ends on a 32-byte one\n",
               mnemonic[first] (first == last ? "" : "+" mnemonic[last]), at[first] % 64
    }
    function pads(first, last, count, i) {
      for (i = 1; i <= n; ++i) if (at[i] >= first && at[i] <= last && text[i] ~ padding) ++count
      return count
    }
    {
      ++n; at[n] = $1; size[n] = $2; target[n] = $3
      text[n] = $0; sub(/^[0-9]+ [0-9]+ -?[0-9]+ /, "", text[n])
      mnemonic[n] = $4
    }
    END {
      if (n == 0) exit
      if (kind == "routine" && at[1] % 64 != 0) printf "it does not start on a 64-byte boundary (%d bytes past one)\n", at[1] % 64
      # Loops: a backward jump within the function, from its end to its
      # start. Those of a timing loop are the ones around its call.
      outer_start = -1
      for (i = 1; i <= n; ++i) {
        start = target[i]
        if (mnemonic[i] !~ /^j/ || start < at[1] || start > at[i]) continue
        if (kind == "routine") {
          if (pads(start, at[i]) > 0) printf "padding inside its loop\n"
          if (pads(at[1], start - 1) > 1) printf "%d padding instructions before its loop\n", pads(at[1], start - 1)
          continue
        }
        for (c = 1; c <= n; ++c) {
          if (text[c] !~ /^call / || at[c] < start || at[c] > at[i]) continue
          if (!inner || start > inner_start) { inner = i; inner_start = start }
          if (outer_start < 0 || start < outer_start) { outer_start = start; outer_end = at[i] }
        }
      }
      # Every branch of a routine runs on its calls; of the timing loop,
      # those of its two loops.
      for (i = 1; i <= n; ++i) {
        if (kind == "loop" && (outer_start < 0 || at[i] < outer_start || at[i] > outer_end)) continue
        if (mnemonic[i] ~ /^(j|call|ret)/) within_32_bytes(i, i)
        if (mnemonic[i] ~ /^(cmp|test|add|sub|and|inc|dec)/ && mnemonic[i + 1] ~ /^j/ && mnemonic[i + 1] !~ /^jmp/)
          within_32_bytes(i, i + 1)
      }
      if (kind == "loop" && inner) {
        if (inner_start % 64 != 0) printf "its inner loop does not start on a 64-byte boundary (%d bytes past one)\n", inner_start % 64
        if (pads(inner_start, at[inner]) > 0) printf "padding inside its inner loop\n"
      }
    }
  '
}

# What is wrong with the calls of $1, the timing loop of routine $2, one
# line a fault: its inner loop, the innermost loop that calls, must make
# one call a pass, directly to the routine's own code.
direct_calls() {
  instructions "$1" | awk -v routine="$2" -v branch="$branch" -v call="$call" '
    {
      ++n; at[n] = $1; target[n] = $3
      text[n] = $0; sub(/^[0-9]+ [0-9]+ -?[0-9]+ /, "", text[n])
    }
    function calls_within(first, last, c, count) {
      for (c = 1; c <= n; ++c) if (at[c] >= first && at[c] <= last && text[c] ~ call) ++count
      return count
    }
    END {
      inner_start = -1
      for (i = 1; i <= n; ++i) {
        if (text[i] !~ branch || target[i] < at[1] || target[i] > at[i]) continue
        if (calls_within(target[i], at[i]) > 0 && target[i] > inner_start) { inner_start = target[i]; inner_end = at[i] }
      }
      if (inner_start < 0) { print "makes no call inside a loop"; exit }
      if (calls_within(inner_start, inner_end) != 1) printf "makes %d calls a pass of its inner loop, not one\n", calls_within(inner_start, inner_end)
      for (c = 1; c <= n; ++c) {
        if (at[c] < inner_start || at[c] > inner_end || text[c] !~ call) continue
        callee = text[c]
        if (!sub(/^[^<]* </, "", callee)) { print "calls through a register, not directly"; continue }
        sub(/>$/, "", callee)
        if (callee !~ ("^" routine "\\([^()]*\\)$")) print "calls " callee ", not " routine
      }
    }
  '
}

for routine in "${routines[@]}"; do
  code=$(body "$routine(")
  if [ -z "$code" ]; then
    fail "$routine: not found in $binary"
    continue
  fi
  grep -qE "$own_count" <<<"$code" && fail "$routine uses $own_count_name"
  sed 's/ <.*//' <<<"$code" | grep -qE "$vector_register" && fail "$routine uses vector, floating-point or SVE registers"
  grep -qE "$multiply" <<<"$code" && fail "$routine multiplies"
  grep -qE "$call" <<<"$code" && fail "$routine calls out"
  grep -E "$branch" <<<"$code" | grep -vqE "<$routine\\(" && fail "$routine jumps out of itself"
  grep -E "$memory_read" <<<"$code" | grep -vqE '^lea ' && fail "$routine reads memory"
  case $routine in
    *_a) [ -n "$(loop_starts "$routine(")" ] || fail "$routine has no loop" ;;
    *_b | call_alone*) grep -qE "$conditional" <<<"$code" && fail "$routine has a branch" ;;
  esac
  while IFS= read -r fault; do
    fail "$routine: $fault"
  done < <(placement routine "$routine(")
done

for routine in "${routines[@]}"; do
  loop=$(grep -m 1 -oE "^[0-9a-f]+ <.*$own_loop<[^,]+, &\\($routine\\(" "$listing")
  if [ -z "$loop" ]; then
    fail "$routine: no timing loop of its own ($own_loop)"
    continue
  fi
  loop=${loop#*<}
  while IFS= read -r fault; do
    fail "$own_loop<$routine>: $fault"
  done < <(direct_calls "$loop" "$routine"; placement loop "$loop")
done

# The report's trials time any other routine through its pointer.
if [ "$own_loop" = time_calls_to ]; then
  loops=$(grep -cE '^[0-9a-f]+ <.*time_calls<' "$listing")
  if [ "$loops" -ne 2 ]; then
    fail "$loops timing loops instead of one per width"
  fi
  for width in 'unsigned int' 'unsigned long'; do
    if ! body "time_calls<$width" | grep -qE "$indirect_call"; then
      fail "time_calls<$width> makes no indirect call"
      continue
    fi
    while IFS= read -r fault; do
      fail "time_calls<$width>: $fault"
    done < <(placement loop "time_calls<$width")
  done
fi

if [ "$failures" -gt 0 ]; then
  echo "--- $binary" >&2
  exit 1
fi
echo "ok: $binary"
