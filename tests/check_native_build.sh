#!/usr/bin/env bash
# Builds the benchmark as a user chasing speed would, for this very
# processor with link-time optimisation, and checks its machine code: the
# routines must keep their algorithms and the trials their indirect calls.
#
# usage: check_native_build.sh SOURCE_DIR BUILD_DIR GENERATOR CXX_COMPILER OBJDUMP
set -eu
source_dir=$1 build_dir=$2 generator=$3 cxx=$4 objdump=$5
# Clang's link-time optimisation runs in its own linker, lld.
case $("$cxx" --version) in
  *clang*) linker_flags=-fuse-ld=lld ;;
  *) linker_flags='' ;;
esac
cmake -S "$source_dir" -B "$build_dir" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="-O3 -march=native -flto" \
  -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" --target popcount_bench >/dev/null
bash "$source_dir/tests/check_disassembly.sh" "$objdump" "$build_dir/popcount_bench"
