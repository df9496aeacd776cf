#!/usr/bin/env bash
# Runs clang-tidy, with the repository's .clang-tidy, over the project's own
# sources as this build compiles them. The faulty fixture is left out: its
# faults are the point.
#
# usage: check_tidy.sh SOURCE_DIR BUILD_DIR CLANG_TIDY
set -eu
source_dir=$1 build_dir=$2 clang_tidy=$3
cd "$source_dir"
git ls-files -z 'bench/*.cpp' 'popcount/*.cpp' 'tests/*.cpp' ':!tests/fixtures/*' |
  xargs -0 -P "$(nproc)" -n 1 "$clang_tidy" -p "$build_dir" --quiet
echo "ok: clang-tidy"
