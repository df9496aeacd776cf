"""The machine-code check: reads a built benchmark's code, x86-64 or
AArch64, as GNU objdump lists it, and fails where the compiler has changed
what is measured:

  - a counting routine that counts with the processor's own instruction
    (popcnt, or AArch64's vector cnt), uses vector, floating-point or SVE
    registers, multiplies, calls or jumps into other code, or reads memory
    (a table); the instruction's routine, which does not count with that
    instruction, or branches, multiplies, calls or reads memory;
  - a bit-clearing routine without a loop; a tree routine, or a call alone
    (a routine that only returns its argument), with any branch;
  - a routine's own timing loop (time_calls_to, or popcount_epochs'
    epoch_calls_to) that is missing, or whose inner loop does not make
    exactly one call, a direct call of that very routine: not of another,
    of a clone of it, or through a register;

and, on x86-64, where the code lands so that its place, not its work, would
show in the figures:

  - a routine, or the inner loop of a timing loop, that does not start on a
    64-byte boundary;
  - in a routine or the loops of a timing loop, a jump, call, return or
    fused compare-and-jump that crosses or ends on a 32-byte boundary;
  - a padding instruction inside a routine's loop or the inner timing loop,
    or more than one between a routine's entry and its loop.

The listing is read once into functions of instructions; each rule is a
function of those. Which routines there are, and the algorithm of each,
comes from the trial table (tools/popcount_tools/trials.json).

usage: check.py [--unplaced] [--loop NAME] [--call-alone] [--instruction] [--placements N] OBJDUMP BINARY
                [ROUTINE...]
  --unplaced      judge the code, not where it lies (for a build that is not
                  placed on purpose)
  --loop NAME     the routines' own timing loops: time_calls_to, the
                  report's, unless given; epoch_calls_to for popcount_epochs
  --call-alone    the binary holds the table's calls alone too, each with a
                  loop of its own (popcount_epochs)
  --instruction   the binary holds the table's instruction routines too,
                  each with a loop of its own (popcount_epochs)
  --placements N  popcount_epochs' placements: besides the routine and its
                  loop, N - 1 copies of both (routine_copy<ROUTINE_entry,
                  K>, and the loop that calls it), each judged as the
                  routine and its loop are
  ROUTINE...      the routines the binary holds, of the table's (its
                  counting routines by default)
"""

import argparse
import os
import re
import subprocess
import sys
from typing import Dict, Iterator, List, NamedTuple, Optional, Sequence, Tuple

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from popcount_tools import trials  # noqa: E402

ALGORITHM: Dict[str, str] = {routine.name: routine.algorithm for width in trials.TABLE for routine in width.routines}
COUNTING_ROUTINES = tuple(routine.name for width in trials.TABLE for routine in width.counting)
CALLS_ALONE = tuple(width.call_alone.name for width in trials.TABLE)
INSTRUCTIONS = tuple(routine.name for width in trials.TABLE for routine in width.timed
                     if routine.algorithm == trials.INSTRUCTION)


class Instruction(NamedTuple):
    address: int
    size: int
    target: Optional[int]  # where a direct jump or call goes
    text: str  # mnemonic and operands, prefixes and comments left out; a call's callee as <name>

    @property
    def mnemonic(self) -> str:
        return self.text.split(" ", 1)[0]

    @property
    def end(self) -> int:
        return self.address + self.size


class Function(NamedTuple):
    header: str  # the listing's line, "0000000000001400 <name>:"
    instructions: Tuple[Instruction, ...]


class Listing(NamedTuple):
    aarch64: bool
    functions: Tuple[Function, ...]

    def function(self, name: str) -> Optional[Function]:
        """The first function whose name starts with name; it may stand in a
        namespace or after its return type."""
        for function in self.functions:
            if any(mark + name in function.header for mark in ("<", ":", " ")):
                return function
        return None

    def routine(self, name: str) -> Optional[Function]:
        """The function named name, in a namespace or after its return type,
        not one that names it among its template arguments."""
        symbol = re.compile(r"^[0-9a-f]+ <(\S+ )?(\w+::)*" + re.escape(name) + r"\(")
        return next((f for f in self.functions if symbol.search(f.header)), None)

    def headers(self, pattern: str) -> List[str]:
        return [f.header for f in self.functions if re.search(pattern, f.header)]


HEADER = re.compile(r"^[0-9a-f]+ <.*>:$")
LABEL = re.compile(r"[-+]0x[0-9a-f]+>:$")  # name-0x10: a label before a function, not the function
RELOCATION = re.compile(r"^\t+[0-9a-f]+: [A-Za-z0-9_]+\t(.*)$")
PREFIX = re.compile(r"^(cs|ds|ss|es|data16|bnd|notrack) ")
TARGET = re.compile(r" ([0-9a-f]+) <")


def parse(text: str) -> Listing:
    """objdump -dr --insn-width=16 -C's listing as functions. In an object
    file a call to another function is a relocation: its instruction then
    names that function as <name>, as a linked program's does."""
    aarch64 = bool(re.search(r"file format .*(aarch64|arm64)", text))
    functions: List[Function] = []
    header: Optional[str] = None
    instructions: List[Instruction] = []

    def close() -> None:
        nonlocal header
        if header is not None:
            functions.append(Function(header, tuple(instructions)))
        header = None
        instructions.clear()

    for line in text.split("\n"):
        if HEADER.match(line):
            close()
            header = None if LABEL.search(line) else line
            continue
        if header is None:
            continue
        if not line.strip():
            close()
            continue
        relocation = RELOCATION.match(line)
        if relocation:
            callee = re.sub(r"[-+]0x[0-9a-f]+$", "", relocation.group(1))
            if instructions:
                last = instructions[-1]
                instructions[-1] = last._replace(text=re.sub(r" <.*>$", f" <{callee}>", last.text))
            continue
        fields = line.split("\t")
        if len(fields) < 3:
            continue
        instruction = " ".join(fields[2:])
        instruction = re.sub(r" *//.*$", "", instruction)
        instruction = re.sub(r"  +", " ", instruction)
        while PREFIX.match(instruction):
            instruction = PREFIX.sub("", instruction, count=1)
        target = TARGET.search(instruction)
        instructions.append(Instruction(int(fields[0].strip().rstrip(":"), 16), len(fields[1].replace(" ", "")) // 2,
                                        int(target.group(1), 16) if target else None, instruction))
    close()
    return Listing(aarch64, tuple(functions))


class Words(NamedTuple):
    """One instruction set's words for the same faults, as patterns for an
    instruction's "mnemonic operands"."""
    own_count: str
    own_count_name: str
    vector_register: str
    call: str
    branch: str
    conditional: str
    memory_read: str


X86 = Words(r"^popcnt ", "the popcnt instruction", r"%[xyz]mm[0-9]", r"^call ", r"^j", r"^(j|loop|cmov)",
            r"\((%|,)")
AARCH64 = Words(r"^(cnt[bhwd]?|addv|uaddlv) ", "the vector unit's cnt",
                r"(^| |,|\{|\[)[bhsdqvzp][0-9]+(\.[0-9]*[bhsdq])?(,|\]|\}| |$)", r"^(bl|blr) ",
                r"^(b|b\.[a-z]+|cbn?z|tbn?z|br) ", r"^(b\.[a-z]+|cbn?z|tbn?z|csel|csinc|csinv|csneg|cset|csetm) ",
                r"^ld")
MULTIPLY = r"^(imul|mulx?|madd|msub|mneg|[su]mull|[su]mulh|[su]maddl|[su]msubl) "
PADDING = r"^(nop|xchg %ax,%ax$)"


def body(function: Function) -> List[str]:
    """A function's instructions as text, padding left out."""
    return [i.text for i in function.instructions if not re.search(PADDING, i.text)]


def loop_starts(function: Function, words: Words) -> List[int]:
    """The start of each loop: a branch back to an address within the
    function, before or at the branch."""
    start = function.instructions[0].address
    return [i.target for i in function.instructions
            if re.search(words.branch, i.text) and i.target is not None and start <= i.target <= i.address]


def pads(function: Function, first: int, last: int) -> int:
    return sum(1 for i in function.instructions if first <= i.address <= last and re.search(PADDING, i.text))


def within_32_bytes(first: Instruction, last: Instruction) -> Optional[str]:
    if first.address // 32 != last.end // 32:
        names = first.mnemonic + ("" if first is last else "+" + last.mnemonic)
        return f"{names} {first.address % 64} bytes past a 64-byte boundary crosses or ends on a 32-byte one"
    return None


def branch_faults(instructions: Sequence[Instruction], chosen) -> Iterator[str]:
    """Every branch, and every fused compare-and-jump, of the instructions
    chosen, that is not kept inside its 32-byte block."""
    for k, i in enumerate(instructions):
        if not chosen(i):
            continue
        if re.match(r"^(j|call|ret)", i.mnemonic):
            fault = within_32_bytes(i, i)
            if fault:
                yield fault
        following = instructions[k + 1] if k + 1 < len(instructions) else None
        if (following is not None and re.match(r"^(cmp|test|add|sub|and|inc|dec)", i.mnemonic)
                and following.mnemonic.startswith("j") and not following.mnemonic.startswith("jmp")):
            fault = within_32_bytes(i, following)
            if fault:
                yield fault


def routine_placement(function: Function) -> Iterator[str]:
    """What is wrong with where a routine lies: its start, its loop's
    padding and its branches."""
    code = function.instructions
    first = code[0].address
    if first % 64:
        yield f"it does not start on a 64-byte boundary ({first % 64} bytes past one)"
    for i in code:
        if not i.mnemonic.startswith("j") or i.target is None or not first <= i.target <= i.address:
            continue
        if pads(function, i.target, i.address) > 0:
            yield "padding inside its loop"
        before = pads(function, first, i.target - 1)
        if before > 1:
            yield f"{before} padding instructions before its loop"
    yield from branch_faults(code, lambda i: True)


def loops_with_calls(function: Function) -> List[Tuple[int, int]]:
    """(start, end) of every loop of a timing function around a call."""
    code = function.instructions
    found = []
    for i in code:
        if not i.mnemonic.startswith("j") or i.target is None or not code[0].address <= i.target <= i.address:
            continue
        if any(c.text.startswith("call ") and i.target <= c.address <= i.address for c in code):
            found.append((i.target, i.address))
    return found


def loop_placement(function: Function) -> Iterator[str]:
    """What is wrong with where a timing loop lies: its inner loop's start
    and padding, and the branches of its loops."""
    loops = loops_with_calls(function)
    if not loops:
        return
    inner_start, inner_end = max(loops, key=lambda loop: loop[0])
    outer_start = min(start for start, _ in loops)
    outer_end = next(end for start, end in loops if start == outer_start)
    yield from branch_faults(function.instructions, lambda i: outer_start <= i.address <= outer_end)
    if inner_start % 64:
        yield f"its inner loop does not start on a 64-byte boundary ({inner_start % 64} bytes past one)"
    if pads(function, inner_start, inner_end) > 0:
        yield "padding inside its inner loop"


def direct_calls(function: Function, routine: str, words: Words) -> Iterator[str]:
    """What is wrong with the calls of a routine's own timing loop: its
    inner loop, the innermost loop that calls, must make one call a pass,
    directly to the routine's own code."""
    code = function.instructions

    def calls(first: int, last: int) -> List[Instruction]:
        return [c for c in code if first <= c.address <= last and re.search(words.call, c.text)]

    inner = None
    for i in code:
        if (re.search(words.branch, i.text) and i.target is not None and code[0].address <= i.target <= i.address
                and calls(i.target, i.address) and (inner is None or i.target > inner[0])):
            inner = (i.target, i.address)
    if inner is None:
        yield "makes no call inside a loop"
        return
    made = calls(*inner)
    if len(made) != 1:
        yield f"makes {len(made)} calls a pass of its inner loop, not one"
    for call in made:
        callee = re.search(r" <(.*)>$", call.text)
        if callee is None:
            yield "calls through a register, not directly"
        elif not re.match("^" + re.escape(routine) + r"\([^()]*\)$", callee.group(1)):
            yield f"calls {callee.group(1)}, not {routine}"


def routine_faults(listing: Listing, routine: str, words: Words, placed: bool, kind: str = "") -> Iterator[str]:
    """What is wrong with a routine, judged by the rules of kind (the
    routine it is a copy of; itself unless given)."""
    kind = kind or routine
    function = listing.routine(routine)
    code = body(function) if function else []
    if not code:
        yield f"{routine}: not found"
        return
    itself = re.compile(r"<(\S+ )?" + re.escape(routine) + r"\(")
    # A branch's target address (d850 <popcnt_a+0x10>) is no register.
    without_targets = [re.sub(r" ?[0-9a-f]* <.*", "", text) for text in code]
    instruction = ALGORITHM[kind] == trials.INSTRUCTION
    if instruction != any(re.search(words.own_count, text) for text in code):
        yield f"{routine} {'does not use' if instruction else 'uses'} {words.own_count_name}"
    if not instruction and any(re.search(words.vector_register, text) for text in without_targets):
        yield f"{routine} uses vector, floating-point or SVE registers"
    if any(re.search(MULTIPLY, text) for text in code):
        yield f"{routine} multiplies"
    if any(re.search(words.call, text) for text in code):
        yield f"{routine} calls out"
    if any(re.search(words.branch, text) and not itself.search(text) for text in code):
        yield f"{routine} jumps out of itself"
    if any(re.search(words.memory_read, text) and not text.startswith("lea ") for text in code):
        yield f"{routine} reads memory"
    if ALGORITHM[kind] == trials.CLEARING and not loop_starts(function, words):
        yield f"{routine} has no loop"
    if ALGORITHM[kind] in (trials.TREE, trials.INSTRUCTION, trials.CALL_ALONE) and any(
            re.search(words.conditional, text) for text in code):
        yield f"{routine} has a branch"
    if placed:
        for fault in routine_placement(function):
            yield f"{routine}: {fault}"


def copy_faults(listing: Listing, routine: str, placement: int, own_loop: str, words: Words,
                placed: bool) -> Iterator[str]:
    """What is wrong with a routine's copy at a placement and the copy of its
    loop that calls it."""
    copy = f"routine_copy<{routine}_entry, {placement}u>"
    yield from routine_faults(listing, copy, words, placed, routine)
    loop = next((f for f in listing.functions if re.search(
        rf"{re.escape(own_loop)}<[^,]+, &\(int {re.escape(copy)}\(.*\), {placement}u>", f.header)), None)
    if loop is None:
        yield f"{copy}: no timing loop of its own ({own_loop})"
        return
    for fault in direct_calls(loop, "int " + copy, words):
        yield f"{own_loop}<{copy}>: {fault}"
    if placed:
        for fault in loop_placement(loop):
            yield f"{own_loop}<{copy}>: {fault}"


def check(listing: Listing, routines: Sequence[str], own_loop: str, placed: bool, binary: str,
          placements: int = 1) -> List[str]:
    """Every fault of the binary's code, one line each: the routines' own
    faults, in the order of the routines, then their loops', then the
    copies' of each placement past the first."""
    words = AARCH64 if listing.aarch64 else X86
    placed = placed and not listing.aarch64
    faults: List[str] = []
    for routine in routines:
        for fault in routine_faults(listing, routine, words, placed):
            faults.append(fault.replace(f"{routine}: not found", f"{routine}: not found in {binary}"))
    for routine in routines:
        loop = next((f for f in listing.functions
                     if re.search(rf"{re.escape(own_loop)}<[^,]+, &\({re.escape(routine)}\(", f.header)), None)
        if loop is None:
            faults.append(f"{routine}: no timing loop of its own ({own_loop})")
            continue
        for fault in direct_calls(loop, routine, words):
            faults.append(f"{own_loop}<{routine}>: {fault}")
        if placed:
            for fault in loop_placement(loop):
                faults.append(f"{own_loop}<{routine}>: {fault}")
    for routine in routines:
        for placement in range(1, placements):
            faults.extend(copy_faults(listing, routine, placement, own_loop, words, placed))
    return faults


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="check.py", description="The machine-code check (see the module's text).")
    parser.add_argument("--unplaced", action="store_true")
    parser.add_argument("--loop", default="time_calls_to")
    parser.add_argument("--call-alone", action="store_true")
    parser.add_argument("--instruction", action="store_true")
    parser.add_argument("--placements", type=int, default=1)
    parser.add_argument("objdump")
    parser.add_argument("binary")
    parser.add_argument("routines", nargs="*")
    options = parser.parse_args(argv)
    unknown = [routine for routine in options.routines if routine not in ALGORITHM]
    if unknown:
        parser.error(f"{', '.join(unknown)}: none of the trial table's routines ({', '.join(ALGORITHM)})")
    routines = ((options.routines or list(COUNTING_ROUTINES)) + (list(INSTRUCTIONS) if options.instruction else [])
                + (list(CALLS_ALONE) if options.call_alone else []))
    # Wide enough that no instruction's bytes wrap onto a second line; with
    # the relocations, which name the function an object file's call goes to.
    done = subprocess.run([options.objdump, "-dr", "--insn-width=16", "-C", options.binary], capture_output=True,
                          env={"LC_ALL": "C", "PATH": "/usr/bin:/bin"} if sys.platform != "win32" else None)
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode(errors="replace"))
        return 1
    faults = check(parse(done.stdout.decode("utf-8", "replace")), routines, options.loop, not options.unplaced,
                   options.binary, options.placements)
    for fault in faults:
        print(f"FAIL: {fault}", file=sys.stderr)
    if faults:
        print(f"--- {options.binary}", file=sys.stderr)
        return 1
    print(f"ok: {options.binary}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
