#!/usr/bin/env bash
# Configures and builds kelvane into build/, with warnings as errors: the one configuration that
# both scripts/run.sh and scripts/test.sh build in, so that neither builds the other's work again.
#
#   scripts/build.sh [--target NAME]... [CMAKE-OPTION]...
#
# --target builds only that target (and what it needs): scripts/run.sh builds the programs
# alone. Other arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target) targets+=(--target "$2"); shift 2 ;;
    *) options+=("$1"); shift ;;
  esac
done
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_WERROR=ON "${options[@]}" >/dev/null
cmake --build build -j "$(nproc)" "${targets[@]}"
