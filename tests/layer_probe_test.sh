#!/usr/bin/env bash
# The programs are clients of the library's API: from them, a header of the inner layers is not
# found, while the API's header and the platform layer build.
# Usage: layer_probe_test.sh BUILD_DIR HEADER...
set -uo pipefail
build=$1
shift
failures=0
if ! cmake --build "$build" --target kelvane_layer_control >/dev/null 2>&1; then
  echo "FAIL: a client including kelvane/kelvane.h and platform/text.h does not build"
  failures=$((failures + 1))
fi
i=0
for header in "$@"; do
  output=$(cmake --build "$build" --target "kelvane_layer_probe_$i" 2>&1)
  status=$?
  if [ "$status" -eq 0 ] || ! grep -q "$header: No such file or directory" <<<"$output"; then
    echo "FAIL: a client including $header: exit status $status"
    grep -m3 -i "error" <<<"$output"
    failures=$((failures + 1))
  fi
  i=$((i + 1))
done
if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "layers: $# inner headers out of a client's sight"
