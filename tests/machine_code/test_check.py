"""The machine-code check's rules, each on a listing of a few lines of its
own, written as objdump writes them: a rule's fault shows, and a sound
function passes."""

import unittest
from unittest import mock

import check

X86 = "prog:     file format elf64-x86-64\n\nDisassembly of section .text:\n\n"
ARM = "prog:     file format elf64-littleaarch64\n\nDisassembly of section .text:\n\n"


def function(name, address, *code):
    """A function's lines: (size, instruction) each, from address on."""
    lines = [f"{address:016x} <{name}>:"]
    for size, text in code:
        lines.append(f" {address:x}:\t{'90 ' * size}\t{text}")
        address += size
    return "\n".join(lines) + "\n\n"


# Sound routines, as GCC makes them, on 64-byte boundaries.
CLEARING = function("popcnt_a(unsigned int)", 0x1000, (2, "xor    %eax,%eax"), (2, "test   %edi,%edi"),
                    (2, "je     1010 <popcnt_a(unsigned int)+0x10>"), (3, "lea    -0x1(%rdi),%edx"),
                    (3, "add    $0x1,%eax"), (2, "and    %edx,%edi"), (2, "jne    1006 <popcnt_a(unsigned int)+0x6>"),
                    (1, "ret"))
TREE = function("popcnt_b(unsigned int)", 0x1040, (2, "mov    %edi,%eax"), (3, "shr    %eax"),
                (5, "and    $0x55555555,%eax"), (2, "sub    %eax,%edi"), (1, "ret"))


def faults(listing, routines, loop="time_calls_to", placed=True, placements=1):
    return check.check(check.parse(listing), routines, loop, placed, "prog", placements)


def routine_faults(text, routine="popcnt_a"):
    return [f for f in faults(X86 + text, [routine]) if not f.startswith(routine + ": no timing loop")]


class Parsing(unittest.TestCase):
    def test_reads_functions_instructions_and_their_targets(self):
        listing = check.parse(X86 + CLEARING + TREE)
        self.assertFalse(listing.aarch64)
        code = listing.function("popcnt_a(").instructions
        self.assertEqual([(i.address, i.size) for i in code[:2]], [(0x1000, 2), (0x1002, 2)])
        self.assertEqual(code[2].target, 0x1010)
        self.assertEqual(code[2].text, "je 1010 <popcnt_a(unsigned int)+0x10>")
        self.assertIsNone(code[0].target)
        self.assertEqual(listing.function("popcnt_b(").instructions[0].text, "mov %edi,%eax")

    def test_a_relocation_names_the_callee_and_prefixes_and_labels_go(self):
        text = (X86 + "0000000000000000 <x-0x10>:\n 0:\t90\tnop\n\n"
                + "0000000000000010 <f()>:\n 10:\t66 2e 0f 1f 84 00\tdata16 cs nopw 0x0(%rax,%rax,1)\n"
                + " 16:\te8 00 00 00 00\tcall   1b <f()+0xb>\n\t\t\t17: R_X86_64_PLT32\tpopcnt_b(unsigned int)-0x4\n\n")
        listing = check.parse(text)
        self.assertEqual([f.header for f in listing.functions], ["0000000000000010 <f()>:"])
        code = listing.function("f(").instructions
        self.assertEqual(code[0].text, "nopw 0x0(%rax,%rax,1)")
        self.assertEqual(code[1].text, "call 1b <popcnt_b(unsigned int)>")

    def test_knows_aarch64_and_its_comments(self):
        listing = check.parse(ARM + "0000000000000400 <popcnt_b(unsigned int)>:\n"
                              " 400:\t53017c01 \tlsr\tw1, w0, #1\t// comment\n\n")
        self.assertTrue(listing.aarch64)
        self.assertEqual(listing.function("popcnt_b(").instructions[0].text, "lsr w1, w0, #1")


class Routines(unittest.TestCase):
    def test_sound_routines_pass(self):
        self.assertEqual(routine_faults(CLEARING + TREE, "popcnt_a"), [])
        self.assertEqual(routine_faults(CLEARING + TREE, "popcnt_b"), [])

    def test_each_fault_of_a_routine(self):
        bad = [
            ("popcnt_a", [(4, "popcnt %edi,%eax"), (2, "jne 1000 <popcnt_a(unsigned int)>"), (1, "ret")],
             "popcnt_a uses the popcnt instruction"),
            ("popcnt_a", [(4, "movd %edi,%xmm0"), (2, "jne 1000 <popcnt_a(unsigned int)>"), (1, "ret")],
             "popcnt_a uses vector, floating-point or SVE registers"),
            ("popcnt_b", [(6, "imul $0x1010101,%eax,%eax"), (1, "ret")], "popcnt_b multiplies"),
            ("popcnt_b", [(5, "call 2000 <count_elsewhere(unsigned long)>"), (1, "ret")], "popcnt_b calls out"),
            ("call_alone", [(5, "jmp 2000 <count_elsewhere(unsigned long)>")],
             ["call_alone jumps out of itself", "call_alone has a branch"]),
            ("popcnt_b", [(6, "movzbl 0x2000(%rdi),%eax"), (1, "ret")], "popcnt_b reads memory"),
            ("popcnt_b", [(6, "lea 0x1(%rdi),%eax"), (1, "ret")], None),
            ("popcnt_a", [(2, "mov %edi,%eax"), (1, "ret")], "popcnt_a has no loop"),
            ("popcnt_b", [(2, "test %edi,%edi"), (2, "je 1006 <popcnt_b(unsigned int)+0x6>"), (1, "ret")],
             "popcnt_b has a branch"),
            ("call_alone", [(3, "cmove %edx,%eax"), (1, "ret")], "call_alone has a branch"),
        ]
        for routine, code, fault in bad:
            with self.subTest(fault=fault):
                found = routine_faults(function(f"{routine}(unsigned int)", 0x1000, *code), routine)
                self.assertEqual(found, fault if isinstance(fault, list) else [fault] if fault else [])

    def test_a_routine_s_rules_are_those_of_its_algorithm_in_the_trial_table(self):
        loopless_branching = [(2, "test %edi,%edi"), (3, "cmove %edx,%eax"), (1, "ret")]
        for algorithm, fault in ((check.trials.CLEARING, "count_bits has no loop"),
                                 (check.trials.TREE, "count_bits has a branch"),
                                 (check.trials.CALL_ALONE, "count_bits has a branch")):
            with self.subTest(algorithm=algorithm), mock.patch.dict(check.ALGORITHM, {"count_bits": algorithm}):
                self.assertEqual(routine_faults(function("count_bits(unsigned int)", 0x1000, *loopless_branching),
                                                "count_bits"), [fault])

    def test_where_a_routine_lies(self):
        off = function("popcnt_b(unsigned int)", 0x1010, (2, "mov %edi,%eax"), (1, "ret"))
        self.assertEqual(routine_faults(off, "popcnt_b"),
                         ["popcnt_b: it does not start on a 64-byte boundary (16 bytes past one)"])
        # A jne whose last byte ends on the 32-byte boundary at 0x1020.
        across = function("popcnt_a(unsigned int)", 0x1000, (30, "mov %edi,%eax"),
                          (2, "jne 1000 <popcnt_a(unsigned int)>"), (1, "ret"))
        self.assertEqual(routine_faults(across), ["popcnt_a: jne 30 bytes past a 64-byte boundary crosses or ends on "
                                                  "a 32-byte one"])
        fused = function("popcnt_a(unsigned int)", 0x1000, (28, "mov %edi,%eax"), (2, "test %edi,%edi"),
                         (2, "jne 1000 <popcnt_a(unsigned int)>"), (1, "ret"))
        self.assertIn("popcnt_a: test+jne 28 bytes past a 64-byte boundary crosses or ends on a 32-byte one",
                      routine_faults(fused))
        padded = function("popcnt_a(unsigned int)", 0x1000, (1, "nop"), (1, "nop"), (2, "add $0x1,%eax"), (1, "nop"),
                          (2, "jne 1002 <popcnt_a(unsigned int)+0x2>"), (1, "ret"))
        self.assertEqual(routine_faults(padded), ["popcnt_a: padding inside its loop",
                                                  "popcnt_a: 2 padding instructions before its loop"])

    def test_a_branch_target_that_reads_like_a_register_is_none(self):
        # At 0xd840 the loop's branch goes to d850, and b.ne's target is no
        # d register.
        code = function("popcnt_a(unsigned int)", 0xd840, (4, "mov w2, w0"),
                        (4, "cbz w2, d860 <popcnt_a(unsigned int)+0x20>"), (4, "sub w1, w2, #0x1"),
                        (4, "ands w2, w2, w1"), (4, "b.ne d850 <popcnt_a(unsigned int)+0x10>"), (4, "ret"))
        self.assertEqual(faults(ARM + code, ["popcnt_a"])[:1], ["popcnt_a: no timing loop of its own (time_calls_to)"])

    def test_aarch64_words_and_no_placement(self):
        code = function("popcnt_a(unsigned int)", 0x1010, (4, "cnt v0.8b, v0.8b"), (4, "addv b0, v0.8b"),
                        (4, "cbnz w0, 1010 <popcnt_a(unsigned int)>"), (4, "ret"))
        found = faults(ARM + code, ["popcnt_a"])
        self.assertEqual(found[:2], ["popcnt_a uses the vector unit's cnt",
                                     "popcnt_a uses vector, floating-point or SVE registers"])
        self.assertFalse(any("boundary" in f for f in found))


def loop(name, address, call, calls=1, padding=False):
    """A timing loop as GCC lays it out: its inner loop on address's 64-byte
    line, making calls calls of call a pass."""
    inner = [(2, "mov %ebp,%edi")] + [(5, call)] * calls + [(1, "nop")] * padding + [(3, "sub $0x1,%ebx")]
    inner_end = address + 0x40 + sum(size for size, _ in inner)
    return function(name, address, (6, "mov $0xf4240,%r12d"), (58, "nopw 0x0(%rax,%rax,1)"), *inner,
                    (2, f"jne {address + 0x40:x} <{name}+0x40>"), (4, "sub $0x1,%r12d"),
                    (2, f"jne {address + 6:x} <{name}+0x6>"), (1, "ret")) if inner_end else ""


OWN = "int time_calls_to<unsigned int, &(popcnt_b(unsigned int))>(unsigned int)"


class TimingLoops(unittest.TestCase):
    def loop_faults(self, text):
        return [f for f in faults(X86 + TREE + text, ["popcnt_b"]) if f.startswith("time_calls_to")]

    def test_a_sound_loop_passes(self):
        self.assertEqual(self.loop_faults(loop(OWN, 0x2000, "call 1040 <popcnt_b(unsigned int)>")), [])

    def test_each_fault_of_a_loop_s_calls(self):
        cases = [("call 1040 <popcnt_b(unsigned int) [clone .constprop.0]>", 1,
                  ["calls popcnt_b(unsigned int) [clone .constprop.0], not popcnt_b"]),
                 ("call 1000 <popcnt_a(unsigned int)>", 1, ["calls popcnt_a(unsigned int), not popcnt_b"]),
                 ("call *%r12", 1, ["calls through a register, not directly"]),
                 ("call 1040 <popcnt_b(unsigned int)>", 2, ["makes 2 calls a pass of its inner loop, not one"])]
        for call, calls, expected in cases:
            with self.subTest(call=call, calls=calls):
                self.assertEqual(self.loop_faults(loop(OWN, 0x2000, call, calls)),
                                 [f"time_calls_to<popcnt_b>: {fault}" for fault in expected])
        hoisted = function(OWN, 0x2000, (5, "call 1040 <popcnt_b(unsigned int)>"), (2, "mov %eax,%ecx"),
                           (2, "jmp 2005 <{OWN}+0x5>"))
        self.assertEqual(self.loop_faults(hoisted), ["time_calls_to<popcnt_b>: makes no call inside a loop"])
        self.assertEqual([f for f in faults(X86 + TREE, ["popcnt_b"]) if "timing loop of its own" in f],
                         ["popcnt_b: no timing loop of its own (time_calls_to)"])

    def test_where_a_loop_lies(self):
        off = loop(OWN, 0x2010, "call 1040 <popcnt_b(unsigned int)>")
        self.assertIn("time_calls_to<popcnt_b>: its inner loop does not start on a 64-byte boundary "
                      "(16 bytes past one)",
                      self.loop_faults(off))
        self.assertEqual([f for f in faults(X86 + TREE + off, ["popcnt_b"], placed=False)
                          if f.startswith("time_calls_to")], [])
        padded = loop(OWN, 0x2000, "call 1040 <popcnt_b(unsigned int)>", padding=True)
        self.assertEqual(self.loop_faults(padded), ["time_calls_to<popcnt_b>: padding inside its inner loop"])


def copy_of_tree(k, address, *code):
    return function(f"int routine_copy<popcnt_b_entry, {k}u>(popcnt_b_entry::word)", address, *code)


def epoch_loop(callee, k, address):
    name = f"timed_span epoch_calls_to<unsigned int, &({callee}), {k}u>(unsigned int, int)"
    return loop(name, address, f"call 1040 <{callee}>")


class Placements(unittest.TestCase):
    """popcount_epochs' copies of a routine and of its loop, one per
    placement past the first: each judged as the routine and its loop."""

    SOUND = (epoch_loop("popcnt_b(unsigned int)", 0, 0x2000) + copy_of_tree(1, 0x3000, (2, "mov %edi,%eax"), (1, "ret"))
             + epoch_loop("int routine_copy<popcnt_b_entry, 1u>(popcnt_b_entry::word)", 1, 0x4000))

    def copy_faults(self, text, placements=2):
        return faults(X86 + TREE + text, ["popcnt_b"], loop="epoch_calls_to", placements=placements)

    def test_sound_copies_pass(self):
        self.assertEqual(self.copy_faults(self.SOUND), [])

    def test_every_copy_and_its_loop_is_judged(self):
        copy = "int routine_copy<popcnt_b_entry, 2u>(popcnt_b_entry::word)"
        branching = copy_of_tree(2, 0x3010, (2, "test %edi,%edi"), (2, f"je 3016 <{copy}+0x6>"), (2, "mov %edi,%eax"),
                                 (1, "ret"))
        other_callee = loop(f"timed_span epoch_calls_to<unsigned int, &({copy}), 2u>(unsigned int, int)", 0x4100,
                            "call 1040 <popcnt_b(unsigned int)>")
        self.assertEqual(self.copy_faults(self.SOUND + branching + other_callee, placements=4), [
            "routine_copy<popcnt_b_entry, 2u> has a branch",
            "routine_copy<popcnt_b_entry, 2u>: it does not start on a 64-byte boundary (16 bytes past one)",
            "epoch_calls_to<routine_copy<popcnt_b_entry, 2u>>: calls popcnt_b(unsigned int), not int "
            "routine_copy<popcnt_b_entry, 2u>",
            "routine_copy<popcnt_b_entry, 3u>: not found",
            "routine_copy<popcnt_b_entry, 3u>: no timing loop of its own (epoch_calls_to)"])


if __name__ == "__main__":
    unittest.main()
