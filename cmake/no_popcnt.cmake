# GCC and Clang turn the bit-clearing loop into one POPCNT instruction as
# soon as the target has it (-march=native, -mpopcnt, -march=x86-64-v2 and
# later). The benchmark would then time the hardware, not the algorithm, so
# the routines' own file is always built without it. The option is a target
# option and so comes after any CMAKE_CXX_FLAGS a user adds; GCC and Clang
# keep it per function, so it holds through link-time optimisation too.
function(build_without_popcnt target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
     AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
    target_compile_options(${target} PRIVATE -mno-popcnt)
  endif()
endfunction()
