# The same cross build for 64-bit ARM Linux with Clang, using the GCC
# toolchain's headers and libraries, and lld, which also carries out
# Clang's link-time optimisation.
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${cross_prefix})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${cross_prefix})
set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld)
