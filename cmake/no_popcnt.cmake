# GCC and Clang count bits with the target's own instruction wherever they
# recognise a population count: POPCNT on x86 as soon as the target has it
# (-march=native, -mpopcnt, -march=x86-64-v2 and later), the vector unit's
# cnt on AArch64. The benchmark would then time the hardware, not the
# algorithm, so the routines' own file is always built without them: no
# POPCNT on x86, no floating-point or vector registers at all on AArch64.
# The options are target options and so come after any CMAKE_CXX_FLAGS a
# user adds; the file is built outside link-time optimisation
# (cmake/placement.cmake), so they hold there too.
#
# The bit-clearing loop also hides its pattern from the optimiser in the
# source, which keeps it a loop where no option would (Clang knows a
# constant-time bit trick as well).
function(build_without_popcnt target)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "${x86_processor}")
    target_compile_options(${target} PRIVATE -mno-popcnt)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "${aarch64_processor}")
    target_compile_options(${target} PRIVATE -mgeneral-regs-only)
  endif()
endfunction()
