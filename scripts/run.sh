#!/usr/bin/env bash
# Installs what is missing, builds kelvane and runs it on the sample container.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
mkdir -p out
cp samples/icons.raw out/icons.raw
build/src/kelvane-extract out/icons.raw
echo
echo "The pictures are in $(pwd)/out/icons_img:"
ls out/icons_img
