#!/usr/bin/env bash
# The library as others use it: installed from the build folder with its header and CMake
# package, found by a program of someone else's (tests/api_client), which must write the files
# kelvane-extract writes.
#   api_client_test.sh BUILD_DIR SOURCE_DIR KELVANE_EXTRACT SAMPLE
set -euo pipefail
build=$1 source=$2 extractor=$3 sample=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --component dev --prefix "$work/prefix" >/dev/null
test -f "$work/prefix/include/kelvane/kelvane.h"
cmake -S "$source/tests/api_client" -B "$work/client" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/client" >/dev/null
cp "$sample" "$work/icons.raw"
"$extractor" --quiet "$work/icons.raw"
"$work/client/api_client" "$work/icons.raw" "$work/api" | tee "$work/said"
grep -q "^14 entries, 9 blocks, version " "$work/said"
diff -r "$work/icons_img" "$work/api"
echo "api_client: the files of kelvane-extract, byte for byte"
