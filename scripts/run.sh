#!/usr/bin/env bash
# Installs what is missing, builds the programs it starts (not the tests, fuzz replays or
# benchmarks) and starts the window. Without a display it says so and runs the command-line
# extractor on the sample container instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  scripts/build.sh --target kelvane
  exec build/src/kelvane
fi
scripts/build.sh --target kelvane-extract
echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot open;"
echo "run: extracting the sample container with the command-line extractor instead."
echo
mkdir -p out
cp samples/icons.raw out/icons.raw
build/src/kelvane-extract out/icons.raw
echo
echo "The pictures are in $(pwd)/out/icons_img:"
ls out/icons_img
