#!/usr/bin/env bash
# Line and branch coverage of the core (src/extract, src/output, src/png, src/platform) reached
# by replaying the fuzzing seeds, the corpus and the regressions, measured with clang's
# source-based coverage. With --with-tests the whole test suite runs in the same build too.
#
#   fuzz/coverage.sh [--with-tests]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
with_tests=OFF
if [ "${1:-}" = "--with-tests" ]; then with_tests=ON; fi

scripts/install-deps.sh --fuzz
build=build-cov
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DKELVANE_COVERAGE=ON \
  -DBUILD_TESTING=ON -DKELVANE_BUILD_BENCH=OFF -DKELVANE_BUILD_APP=OFF \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -rf "$build/profiles" && mkdir -p "$build/profiles"
chmod 1777 "$build/profiles"  # the fault tests run the extractor as an unprivileged user too
export LLVM_PROFILE_FILE=$root/$build/profiles/%p-%m.profraw
objects=()
for t in extract inflate png_writer; do
  "$build/fuzz/fuzz_$t" fuzz/seeds/$t fuzz/corpus/$t fuzz/regressions/$t >/dev/null
  objects+=(-object "$build/fuzz/fuzz_$t")
done
if [ "$with_tests" = ON ]; then
  ctest --test-dir "$build" -j "$(nproc)" >/dev/null || true
  objects+=(-object "$build/tests/kelvane_tests" -object "$build/src/kelvane-extract")
fi
llvm-profdata-14 merge -sparse "$build"/profiles/*.profraw -o "$build/coverage.profdata"
first=${objects[1]}
rest=("${objects[@]:2}")
llvm-cov-14 report "$first" "${rest[@]}" -instr-profile="$build/coverage.profdata" \
  "$root/src/extract" "$root/src/output" "$root/src/png" "$root/src/platform" | tee "$build/coverage.txt"
# TOTAL columns: regions, missed, cover, functions, missed, executed, lines, missed, cover,
# branches, missed, cover.
awk '/^TOTAL/ {print "coverage: lines " $10 ", branches " $13}' "$build/coverage.txt"
