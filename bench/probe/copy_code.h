#pragma once

#include <cstdint>
#include <utility>

#include "bench/harness/routine_code.h"
#include "bench/probe/copies.h"

// Each shifted copy starts on a 64-byte boundary and then runs its nops
// (once per call of the copy, outside the measured span), which moves the
// rest of its code that many bytes on: the copies differ only in where the
// loop lands, unless the build places the loop itself. Placed only names
// the set a copy belongs to, so that the placed and the unplaced copies,
// built from this same code, are functions of their own.
template <bool Placed, class Word, int (*routine)(Word), unsigned shift>
[[gnu::noinline, gnu::aligned(64)]] timed_span shifted_copy(Word x) {
  asm volatile(".skip %c0, 0x90" : : "i"(shift));
  return direct_calls<Word, routine>(x, probe_passes);
}

template <bool Placed, class Word, int (*routine)(Word), std::size_t... copy>
constexpr probe_loops<Word> shifted_copies_of(std::index_sequence<copy...> /*copies*/) {
  return {shifted_copy<Placed, Word, routine, copy_shifts[copy]>...};
}

// The shifted copies of every counting routine, made where this is called.
template <bool Placed>
constexpr per_routine<shifted_copies, report_routines> shifted_copies_of_routines() {
  return make_per_routine<shifted_copies>(report_routines{}, []<class Entry>() {
    return shifted_copies_of<Placed, typename Entry::word, Entry::routine>(
        std::make_index_sequence<copy_count>());
  });
}

// Each moved copy first jumps over a gap of its own (outside the measured
// span), so that copy k's loop lies (k + 1) * 704 bytes, 11 lines of 64
// bytes, further on than it would: the copies lie far apart, and their
// loops, placed, on 64-byte boundaries.
constexpr unsigned gap_step = 704;

template <class Word, int (*routine)(Word), unsigned copy>
[[gnu::noinline, gnu::aligned(64)]] timed_span moved_direct_copy(Word x) {
  asm volatile("jmp 1f\n\t.skip %c0, 0xcc\n1:" : : "i"((copy + 1) * gap_step));
  return direct_calls<Word, routine>(x, probe_passes);
}

template <class Word, int (*routine)(Word), unsigned copy>
[[gnu::noinline, gnu::aligned(64)]] timed_span moved_pointer_copy(Word x) {
  asm volatile("jmp 1f\n\t.skip %c0, 0xcc\n1:" : : "i"((copy + 1) * gap_step));
  return calls_through<Word>(routine, x, probe_passes);
}

// The routine's copies, each the routine's own code at an address of its
// own; defined where they are built, with the routines' options.
template <class Word, int (*code)(Word), unsigned copy>
[[gnu::noinline]] int routine_copy(Word x);

template <class Entry, std::size_t... copy>
constexpr moved_copies<Entry> moved_copies_of(std::index_sequence<copy...> /*copies*/) {
  using word = typename Entry::word;
  return {{{moved_direct_copy<word, Entry::routine, copy>...},
           {moved_pointer_copy<word, Entry::routine, copy>...},
           {moved_direct_copy<word, routine_copy<word, code_of<Entry>(), copy>, copy>...}}};
}
