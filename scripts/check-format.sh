#!/usr/bin/env bash
# Checks that every C++ file of the repository is as clang-format (Debian 12's, version 14) lays
# it out with the repository's .clang-format; names the files that are not, and fails.
#
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    format them in place instead
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2>/dev/null; then
  for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || echo "check-format: $file"
  done
  echo "check-format: run scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files as clang-format lays them out"
