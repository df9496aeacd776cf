#!/usr/bin/env bash
# Fails when a C++ source of the project differs from what clang-format
# makes of it under the repository's .clang-format.
#
# usage: check_format.sh SOURCE_DIR CLANG_FORMAT
set -eu
cd "$1"
git ls-files -z '*.cpp' '*.h' | xargs -0 "$2" --dry-run --Werror
echo "ok: formatted"
