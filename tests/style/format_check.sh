#!/usr/bin/env bash
# Every tracked C++ source must be as clang-format-14 and the committed
# .clang-format leave it; prints the differences otherwise.
set -euo pipefail
cd "${1:?source directory}"
mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.h')
[[ ${#files[@]} -gt 0 ]] || { echo "no tracked sources found"; exit 1; }
clang-format-14 --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files as .clang-format leaves them"
