#!/usr/bin/env bash
# Builds the core, the extractor and the test suite with ThreadSanitizer (every finding fatal) and
# runs the tests of runs: parallel and concurrent runs, safe output and the extractor end to end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_SANITIZE_THREAD=ON \
  -DKELVANE_WERROR=ON -DKELVANE_BUILD_BENCH=OFF -DKELVANE_BUILD_APP=OFF >/dev/null
cmake --build build-tsan -j "$(nproc)" --target kelvane_tests kelvane-extract
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" \
  -R '^(ParallelRun|ConcurrentRuns|SafeOutput|ExtractorOutcome|ExtractCli)\.'
