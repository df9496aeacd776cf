#!/usr/bin/env bash
# Builds the benchmark as a user chasing speed would, with CXX_FLAGS such as
# -O3 -march=native -flto, and checks its machine code, and that of
# popcount_epochs: the routines must keep their algorithms and the trials
# and epochs their calls, each routine's own loop calling it directly.
#
# usage: check_user_build.sh SOURCE_DIR PYTHON BUILD_DIR GENERATOR OBJDUMP CXX_FLAGS [CMAKE_ARGUMENT...]
#   CMAKE_ARGUMENT...  the compiler, toolchain file or linker to build with
set -eu
source_dir=$1 python=$2 build_dir=$3 generator=$4 objdump=$5 cxx_flags=$6
shift 6
cmake -S "$source_dir" -B "$build_dir" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="$cxx_flags" -DBUILD_TESTING=OFF "$@" >/dev/null
cmake --build "$build_dir" --target popcount_bench popcount_epochs >/dev/null
"$python" "$source_dir/tests/machine_code/check.py" "$objdump" "$build_dir/popcount_bench"
"$python" "$source_dir/tests/machine_code/check.py" --loop epoch_calls_to --call-alone "$objdump" \
  "$build_dir/popcount_epochs"
