#!/usr/bin/env bash
# ctest's runner of the Windows test programs: `wine PROGRAM ARGS...`. When many processes start
# at once, Wine itself now and then fails to start one: it ends at once with an error and the
# program has printed nothing (not even GoogleTest's first line). Such a start is tried again, up
# to three times, and said on the error output; a program that printed anything ran, and its
# outcome stands as it is.
set -uo pipefail
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  wine "$@" >"$out" 2>"$err"
  rc=$?
  if [ "$rc" -eq 0 ] || [ -s "$out" ] || [ "$attempt" -eq 3 ]; then
    break
  fi
  echo "wine-test: Wine ended with $rc before the program printed anything; started again" >&2
  cat "$err" >&2
done
cat "$out"
cat "$err" >&2
exit "$rc"
