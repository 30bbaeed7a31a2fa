#!/usr/bin/env bash
# Builds the core, the extractor and the tests of runs with ThreadSanitizer (every finding fatal)
# and runs every test labelled "runs": parallel and concurrent runs, safe output, the extractor
# end to end, the encoder's threads when memory runs out, and whatever joins them in
# tests/CMakeLists.txt's kelvane_run_tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_SANITIZE_THREAD=ON \
  -DKELVANE_WERROR=ON -DKELVANE_BUILD_BENCH=OFF -DKELVANE_BUILD_APP=OFF >/dev/null
cmake --build build-tsan -j "$(nproc)" --target kelvane_run_tests kelvane_encoder_tests \
  kelvane-extract
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" -L '^runs$'
