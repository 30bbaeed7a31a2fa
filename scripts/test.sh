#!/usr/bin/env bash
# Installs what is missing, builds kelvane with warnings as errors and runs the whole test suite,
# then builds and installs the Python package as its documentation says.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
scripts/test-python-install.sh
