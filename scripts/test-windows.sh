#!/usr/bin/env bash
# Cross-builds kelvane for Windows (scripts/build-windows.sh), runs its whole test suite under
# Wine, and checks that the Windows extractor under Wine, taken from the zip a user downloads, and
# the Linux extractor write the same files with the same bytes for the same generated pack, and
# that both packers make the same container of the same edited folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/build-windows.sh -DKELVANE_WERROR=ON
[ -x build/src/kelvane-extract ] || scripts/build.sh -DKELVANE_WERROR=ON >/dev/null
export WINEDEBUG=-all
# One Wine prefix for the whole run: its first start takes a while.
export WINEPREFIX=${WINEPREFIX:-$root/build-windows/wine-prefix}
# Keep one Wine server for the whole run: one that quits while the next test starts drops that
# test's connection ("recvmsg: Connection reset by peer"). A server left running is replaced.
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true
wineserver -p
wineboot --init >/dev/null 2>&1 || true
trap 'wineserver -k 2>/dev/null || true' EXIT
ctest --test-dir build-windows --output-on-failure -j "$(nproc)" --timeout 600

# Byte identity: the same pack through both extractors, folders compared by name and content.
work=$(mktemp -d /tmp/kelvane-identity-XXXXXX)
trap 'rm -rf "$work"; wineserver -k 2>/dev/null || true' EXIT
build/tests/tools/kelvane-mkraw pack "$work/pack.raw" --seed 7 --megabytes 12 >/dev/null
mkdir -p "$work/linux" "$work/windows"
cp "$work/pack.raw" "$work/linux/pack.raw"
cp "$work/pack.raw" "$work/windows/pack.raw"
unzip -q -j build-windows/kelvane-*-win64.zip '*/kelvane-extract.exe' -d "$work/program"
build/src/kelvane-extract --quiet "$work/linux/pack.raw"
wine "$work/program/kelvane-extract.exe" --quiet "Z:$work/windows/pack.raw" 2>&1 |
  grep -v -e wine32 -e multiarch -e 'dpkg --add' -e 'wine32:i386' || true
digest() { (cd "$1" && find . -type f | LC_ALL=C sort | xargs sha256sum | sha256sum | cut -c1-64); }
linux=$(digest "$work/linux/pack_img")
windows=$(digest "$work/windows/pack_img")
count=$(find "$work/linux/pack_img" -type f | wc -l)
if [ "$linux" != "$windows" ]; then
  echo "test-windows: the Windows extractor wrote other files than the Linux one" >&2
  diff <(cd "$work/linux/pack_img" && find . -type f | sort | xargs sha256sum) \
    <(cd "$work/windows/pack_img" && find . -type f | sort | xargs sha256sum) | head >&2
  exit 1
fi
echo "test-windows: the same $count files, byte for byte, from both extractors ($linux)"

# The packer: both put the same edited folder back into the same container, byte for byte.
unzip -q -j build-windows/kelvane-*-win64.zip '*/kelvane-pack.exe' -d "$work/program"
unknown=$(cd "$work/linux/pack_img" && ls ./*.unkn | head -n 1)
printf 'edited' >>"$work/linux/pack_img/$unknown"
printf 'edited' >>"$work/windows/pack_img/$unknown"
build/src/kelvane-pack --quiet "$work/linux/pack.raw" "$work/linux/pack_img" -o "$work/linux/new.raw"
wine "$work/program/kelvane-pack.exe" --quiet "Z:$work/windows/pack.raw" "Z:$work/windows/pack_img" \
  -o "Z:$work/windows/new.raw" 2>&1 | grep -v -e wine32 -e multiarch -e 'dpkg --add' || true
if ! cmp "$work/linux/new.raw" "$work/windows/new.raw"; then
  echo "test-windows: the Windows packer made another container than the Linux one" >&2
  exit 1
fi
echo "test-windows: the same container, byte for byte, from both packers ($(stat -c %s "$work/linux/new.raw") bytes)"

# The installer: "Open with Kelvane" for *.raw beside the program the user opens them with, and
# nothing of it left after the uninstaller (which keeps the user's program too).
installer=$(ls "$root"/build-windows/kelvane-*-win64.exe)
target='C:\kelvane-installer-test'
quiet() { "$@" 2>&1 | grep -v -e wine32 -e multiarch -e 'dpkg --add' || true; }
has() { wine reg query "$@" >/dev/null 2>&1; }
value() { wine reg query "$1" "${@:2}" 2>/dev/null | tr -d '\r' | awk -F'    ' 'NF >= 4 { print $4 }'; }
wine reg add 'HKCU\Software\Classes\.raw' /ve /d 'Viewer.Raw' /f >/dev/null 2>&1
quiet wine "$installer" /S "/D=$target"
failed=0
has 'HKCR\.raw\OpenWithProgids' /v Kelvane.Container ||
  { echo "test-windows: the installer did not list Kelvane for .raw" >&2; failed=1; }
command=$(value 'HKCR\Kelvane.Container\shell\open\command' /ve)
[[ $command == *'kelvane.exe" "%1"' ]] ||
  { echo "test-windows: the open verb runs \"$command\"" >&2; failed=1; }
[ "$(value 'HKCU\Software\Classes\.raw' /ve)" = Viewer.Raw ] ||
  { echo "test-windows: the installer replaced the program that opens .raw" >&2; failed=1; }
quiet wine "$target\\Uninstall.exe" /S "_?=$target"
for key in 'HKCR\Kelvane.Container' 'HKCR\Applications\kelvane.exe'; do
  has "$key" && { echo "test-windows: the uninstaller left $key" >&2; failed=1; }
done
has 'HKCR\.raw\OpenWithProgids' /v Kelvane.Container &&
  { echo "test-windows: the uninstaller left Kelvane among the programs for .raw" >&2; failed=1; }
[ "$(value 'HKCU\Software\Classes\.raw' /ve)" = Viewer.Raw ] ||
  { echo "test-windows: the uninstaller took the program that opens .raw" >&2; failed=1; }
wine reg delete 'HKCU\Software\Classes\.raw' /f >/dev/null 2>&1
[ "$failed" -eq 0 ] || exit 1
echo "test-windows: the installer lists Kelvane for .raw and the uninstaller takes every key back"
