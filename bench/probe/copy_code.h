#pragma once

#include <cstdint>
#include <utility>

#include "bench/probe/copies.h"
#include "popcount/routines.h"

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

template <bool Placed, class Word, int (*routine)(Word)>
constexpr probe_loops<Word> shifted_copies() {
  return shifted_copies_of<Placed, Word, routine>(std::make_index_sequence<copy_count>());
}

// The shifted copies of every routine of a list, made where this is called.
template <bool Placed, class Word, class... Entries>
constexpr routine_sets<Word> shifted_copies_of_list(routine_list<Entries...> /*list*/) {
  return {shifted_copies<Placed, Word, Entries::routine>()...};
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
template <class Word, int (*algorithm)(Word), unsigned copy>
[[gnu::noinline]] int routine_copy(Word x);

template <class Word, int (*routine)(Word), int (*algorithm)(Word), std::size_t... copy>
constexpr std::array<probe_loops<Word>, 3> moved_copies_of(
    std::index_sequence<copy...> /*copies*/) {
  return {{{moved_direct_copy<Word, routine, copy>...},
           {moved_pointer_copy<Word, routine, copy>...},
           {moved_direct_copy<Word, routine_copy<Word, algorithm, copy>, copy>...}}};
}

template <class Word, int (*routine)(Word), int (*algorithm)(Word)>
constexpr std::array<probe_loops<Word>, 3> moved_copies() {
  return moved_copies_of<Word, routine, algorithm>(std::make_index_sequence<copy_count>());
}

template <class Word, class... Entries>
constexpr std::array<std::array<probe_loops<Word>, 3>, sizeof...(Entries)> moved_copies_of_list(
    routine_list<Entries...> /*list*/) {
  return {moved_copies<Word, Entries::routine, Entries::code>()...};
}
