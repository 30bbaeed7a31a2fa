#!/usr/bin/env bash
# Installs what is missing, builds kelvane and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
mkdir -p out
build/src/kelvane-demo out/kelvane-demo.png
