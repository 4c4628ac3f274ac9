#!/usr/bin/env bash
# Formats every tracked C and C++ file with the repository's .clang-format, or with --check
# only reports the files that differ and fails when there is one.
#   scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || { echo "missing clang-format (run scripts/setup.sh)" >&2; exit 1; }
mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || exit 0

if [ "${1:-}" = --check ]; then
  clang-format --dry-run --Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
