#!/usr/bin/env bash
# Builds the benchmark as a user chasing speed would, for this very
# processor with link-time optimisation, and checks its machine code: the
# routines must keep their algorithms and the trials their indirect calls.
#
# usage: check_native_build.sh SOURCE_DIR BUILD_DIR GENERATOR CXX_COMPILER OBJDUMP
set -eu
source_dir=$1 build_dir=$2 generator=$3 cxx=$4 objdump=$5
cmake -S "$source_dir" -B "$build_dir" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="-O3 -march=native -flto" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" --target popcount_bench >/dev/null
bash "$source_dir/tests/check_disassembly.sh" "$objdump" "$build_dir/popcount_bench"
