#!/usr/bin/env bash
# Every tracked C++ source must be as clang-format and the committed
# .clang-format leave it; prints the differences otherwise. The code is
# written so that the clang-format of Debian 12 (14) and of Debian 13 (19)
# agree, for example `struct stat info = {};` where 19 would close up
# `info {}` and 14 would not.
set -euo pipefail
cd "${1:?source directory}"
mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.h')
[[ ${#files[@]} -gt 0 ]] || { echo "no tracked sources found"; exit 1; }
clang-format --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files as $(clang-format --version | sed 's/ *(.*//') and .clang-format leave them"
