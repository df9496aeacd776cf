# Where the measured code lands must not change what the report says. On
# Skylake and its successors the microcode fix for the jump conditional code
# erratum keeps any jump, call, return or fused compare-and-jump that
# crosses or ends on a 32-byte boundary out of the decoded-instruction
# cache, and fetch works in 64-byte lines: moved by a few bytes, the same
# loop has read a third slower. So the counting routines start on 64-byte
# boundaries, the inner timing loop starts on one, and in both the
# assembler keeps every branch inside its 32-byte block (it pads earlier
# instructions with prefixes where it can, so that no padding runs in a
# loop).
#
# Only the timing loop is aligned as a loop: aligning the routines' loops
# would put padding between their entry and their loop, run on every call.
# Both the erratum and the loop and branch options are x86's; on other
# processors the routines still start on 64-byte boundaries.
#
# Per-file options do not all reach link-time code generation (the
# assembler's never do), so both files are built outside it: a user's
# -flto leaves the rest of the program to the link and these two as placed
# here. No part of them is meant to be inlined anywhere anyway.

set(branches_within_32_byte_blocks_gnu
    -Wa,-mbranches-within-32B-boundaries,-malign-branch=jcc+fused+jmp+call+ret+indirect)
set(branches_within_32_byte_blocks_clang -mbranches-within-32B-boundaries
                                         -malign-branch=fused,jcc,jmp,call,ret,indirect)

function(place_code target)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  target_compile_options(${target} PRIVATE -fno-lto)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "${x86_64_processor}")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE ${branches_within_32_byte_blocks_gnu})
    else()
      target_compile_options(${target} PRIVATE ${branches_within_32_byte_blocks_clang})
    endif()
  endif()
endfunction()

# The counting routines: each starts a 64-byte line.
function(place_routines target)
  place_code(${target})
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -falign-functions=64)
  endif()
endfunction()

# The timing loop: on x86-64 its inner loop, the one that makes the calls,
# starts a 64-byte line. GCC aligns every loop of the file, which puts the
# padding before the inner loop into the outer one: it runs once per 256
# calls.
function(place_timing_loop target)
  place_code(${target})
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "${x86_64_processor}")
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -falign-loops=64)
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE
                           "SHELL:-mllvm -x86-experimental-pref-innermost-loop-alignment=6")
  endif()
endfunction()
