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
# A camera codec's thumbnail handler for .raw, as another program installs one for the machine:
# kelvane must hand it every photo, and give it back when it goes.
standin='{55A08A4F-98F2-4AC5-B959-FB2BE20036B2}'
slot='{e357fccd-a995-4576-b01f-234630154e96}'
ours='{6BB1F50E-DD45-42A7-AF8D-255721177620}'
command_class='{D9AD16E8-2538-4D86-A600-0D01981CD479}'
cp build-windows/tests/tools/kelvane-standin-thumbnails.dll "$work/"
wine reg add "HKLM\Software\Classes\CLSID\\$standin\InprocServer32" /ve /d "Z:${work//\//\\}\\kelvane-standin-thumbnails.dll" /f >/dev/null 2>&1
wine reg add "HKLM\Software\Classes\CLSID\\$standin\InprocServer32" /v ThreadingModel /d Apartment /f >/dev/null 2>&1
wine reg add "HKLM\Software\Classes\.raw\ShellEx\\$slot" /ve /d "$standin" /f >/dev/null 2>&1
# The values of a hive's classes, each with its key, one a line (reg export writes UTF-16). A
# key that holds no value is left out: an uninstaller removes the empty keys it finds, and
# cannot tell which of them it made.
registry() {
  wine reg export "$1" "$2" /y >/dev/null 2>&1 || : >"$2"
  iconv -f UTF-16 -t UTF-8 "$2" | tr -d '\r' | awk '/^\[/ { key = $0; next } NF { print key " " $0 }' | sort
}
registry 'HKLM\Software\Classes' "$work/before.reg" >"$work/before"
quiet wine "$installer" /S "/D=$target"
failed=0
# Explorer's extension, registered as Explorer finds it: the thumbnail provider in the slot of
# .raw, the handler it replaced kept for photos, and the command on the menu of every .raw.
[ "$(value "HKCR\.raw\ShellEx\\$slot" /ve)" = "$ours" ] ||
  { echo "test-windows: the thumbnail provider is not the handler of .raw" >&2; failed=1; }
[ "$(value "HKCR\CLSID\\$ours" /v PreviousThumbnailHandler)" = "$standin" ] ||
  { echo "test-windows: the installer did not keep the handler .raw had" >&2; failed=1; }
[[ $(value "HKCR\CLSID\\$ours\InprocServer32" /ve) == *'\kelvane-explorer.dll' ]] ||
  { echo "test-windows: the provider's class names no kelvane-explorer.dll" >&2; failed=1; }
[ "$(value 'HKCR\SystemFileAssociations\.raw\shell\Kelvane.ExtractHere' /v ExplorerCommandHandler)" = "$command_class" ] ||
  { echo "test-windows: \"Extract pictures here\" is not on the menu of .raw" >&2; failed=1; }

# The provider used as Explorer uses it (the class made by COM from the registry, a stream of
# the file, GetThumbnail), against the Linux thumbnailer: the same picture, pixel for pixel, with
# its alpha, or none where it gives none.
check=build-windows/tests/tools/kelvane-explorer-check.exe
mkdir -p "$work/shell"
cp samples/icons.raw "$work/shell/icons.raw"
# same_as_linux FILE SIZE: prints the provider's time in ms, or "none".
same_as_linux() {
  local got expected=none
  got=$(wine "$check" thumbnail "Z:$1" "$2" "Z:$work/shell/got.rgba" | tr -d '\r')
  if build/src/kelvane-thumbnailer -s "$2" "$1" "$work/shell/linux.png" 2>/dev/null; then
    convert "$work/shell/linux.png" -depth 8 "RGBA:$work/shell/linux.rgba"
    expected="$(identify -format '%wx%h' "$work/shell/linux.png") argb"
  fi
  if [ "$expected" = none ]; then
    [[ $got == 'none '* ]] && { echo none; return; }
  elif [ "${got% *}" = "$expected" ] && cmp -s "$work/shell/got.rgba" "$work/shell/linux.rgba"; then
    echo "${got##* }"
    return
  fi
  echo "test-windows: the thumbnail of $(basename "$1") at $2 is \"$got\", not the Linux thumbnailer's ($expected)" >&2
  failed=1
  echo failed
}
for size in 32 96 256; do
  echo "test-windows: the provider's thumbnail of the sample at $size: $(same_as_linux "$work/shell/icons.raw" "$size") ms"
done
# Cut, broken, hostile, bombing and empty files: the same as on Linux (mostly none), and never
# a crash; a camera raw photo gets the handler's own.
head -c 3000 samples/icons.raw >"$work/shell/cut.raw"
: >"$work/shell/empty.raw"
build/tests/tools/kelvane-mkraw one-large "$work/shell/bomb.raw" --megabytes 960 >/dev/null
build/tests/tools/kelvane-mkraw hostile "$work/shell/hostile.raw" >/dev/null
build/tests/tools/kelvane-mkraw hostile "$work/shell/hostile-side.raw" --side 100000 >/dev/null
for name in $(build/tests/tools/kelvane-mkraw list-broken); do
  build/tests/tools/kelvane-mkraw broken "$name" "$work/shell/broken-$name.raw" >/dev/null
done
# And the fuzz target's seeds and regressions. What is no container by its content (the marker
# not in its first 64 KiB, or with no room for a header's fields before it) goes to the handler
# .raw had, the stand-in.
for file in fuzz/seeds/preview/* fuzz/regressions/preview/*; do
  cp "$file" "$work/shell/fuzz-$(basename "$file").raw"
done
by_content() {
  local at
  at=$(head -c 65549 "$1" | grep -obUa 'ICON_16BIT_V2' | head -n 1 | cut -d: -f1)
  [ -n "$at" ] && [ "$at" -ge 12 ] && [ "$at" -le 65536 ]
}
shown=0 none=0 handed=0
for file in "$work"/shell/{cut,empty,bomb,hostile,hostile-side,broken-*,fuzz-*}.raw; do
  if ! by_content "$file"; then
    got=$(wine "$check" thumbnail "Z:$file" 96 "Z:$work/shell/got.rgba" | tr -d '\r')
    if [[ $got == '3x2 rgb '* ]]; then
      handed=$((handed + 1))
    else
      echo "test-windows: $(basename "$file") is no container, but its thumbnail is \"$got\"" >&2
      failed=1
    fi
    continue
  fi
  case $(same_as_linux "$file" 96) in
    none) none=$((none + 1)) ;;
    failed) ;;
    *) shown=$((shown + 1)) ;;
  esac
done
for file in bomb hostile-side broken-directory-past-end; do
  got=$(wine "$check" thumbnail "Z:$work/shell/$file.raw" 96 "Z:$work/shell/got.rgba" | tr -d '\r')
  [[ $got == 'none '* ]] || { echo "test-windows: a thumbnail of $file.raw: $got" >&2; failed=1; }
done
echo "test-windows: of $((shown + none)) damaged and hostile containers, $shown show a picture as on Linux and $none none; $handed files that are none went to the handler .raw had"
{ printf 'IIU\0\x08\0\0\0'; head -c 4000 /dev/zero; } >"$work/shell/photo.raw"
got=$(wine "$check" thumbnail "Z:$work/shell/photo.raw" 96 "Z:$work/shell/photo.rgba" | tr -d '\r')
[[ $got == '3x2 rgb '* ]] && [ "$(od -An -tx1 -N4 "$work/shell/photo.rgba" | tr -d ' ')" = 332211ff ] ||
  { echo "test-windows: the photo's thumbnail is \"$got\", not its own handler's" >&2; failed=1; }
# A previous handler that hands the photo back to kelvane (here a class treated as kelvane's):
# no thumbnail, and no stream handed to and fro without end.
loop='{0D1C2B3A-4F5E-4A6B-8C7D-9E0F1A2B3C4D}'
wine reg add "HKLM\Software\Classes\CLSID\\$loop\TreatAs" /ve /d "$ours" /f >/dev/null 2>&1
wine reg add "HKLM\Software\Classes\CLSID\\$ours" /v PreviousThumbnailHandler /d "$loop" /f >/dev/null 2>&1
got=$(wine "$check" thumbnail "Z:$work/shell/photo.raw" 96 "Z:$work/shell/loop.rgba" | tr -d '\r') || got="failed: $got"
[[ $got == 'none '* ]] ||
  { echo "test-windows: a handler that hands the photo back gave \"$got\"" >&2; failed=1; }
wine reg add "HKLM\Software\Classes\CLSID\\$ours" /v PreviousThumbnailHandler /d "$standin" /f >/dev/null 2>&1
wine reg delete "HKLM\Software\Classes\CLSID\\$loop" /f >/dev/null 2>&1
# The provider's time for a 200 MB generated pack (its container first, so that it is one by
# its content).
build/tests/tools/kelvane-mkraw pack "$work/shell/pack.raw" --seed 3 --megabytes 200 --filler-after >/dev/null
echo "test-windows: the provider's thumbnail of a 200 MB pack at 256: $(same_as_linux "$work/shell/pack.raw" 256) ms"
rm -f "$work/shell/pack.raw" "$work/shell/bomb.raw"

# "Extract pictures here": offered for a container only, and it extracts as kelvane-extract does.
[ "$(wine "$check" title | tr -d '\r')" = "Extract pictures here" ] ||
  { echo "test-windows: the command is not called \"Extract pictures here\"" >&2; failed=1; }
[ "$(wine "$check" state "Z:$work/shell/icons.raw" | tr -d '\r')" = enabled ] ||
  { echo "test-windows: the command is not offered for a container" >&2; failed=1; }
for selection in photo.raw "icons.raw photo.raw"; do
  # shellcheck disable=SC2086
  [ "$(cd "$work/shell" && wine "$root/$check" state $selection | tr -d '\r')" = hidden ] ||
    { echo "test-windows: the command is offered for $selection" >&2; failed=1; }
done
said=$(cd "$work/shell" && wine "$root/$check" invoke icons.raw | tr -d '\r') || true
count=$(find "$work/shell/icons_img" -type f 2>/dev/null | wc -l) || true
[ "$said" = "Pictures extracted
icons.raw: $count files in Z:${work//\//\\}\\shell\\icons_img (1 picture skipped)" ] ||
  { echo "test-windows: the command said: $said" >&2; failed=1; }
said=$(cd "$work/shell" && wine "$root/$check" invoke photo.raw | tr -d '\r') || true
[[ $said == "Pictures not extracted"$'\n'"photo.raw: The marker \"ICON_16BIT_V2\" was not found"* ]] ||
  { echo "test-windows: the command said of a photo: $said" >&2; failed=1; }
# A container cut short is extracted as far as it holds pictures, and told as not extracted, as
# kelvane-extract fails it; a selection of both says so.
said=$(cd "$work/shell" && wine "$root/$check" invoke icons.raw cut.raw | tr -d '\r') || true
[[ $said == "Pictures extracted, not of every file"$'\n'"icons.raw: "*$'\n'"cut.raw: the container is cut short: "*" past its end" ]] ||
  { echo "test-windows: the command said of a container cut short: $said" >&2; failed=1; }

has 'HKCR\.raw\OpenWithProgids' /v Kelvane.Container ||
  { echo "test-windows: the installer did not list Kelvane for .raw" >&2; failed=1; }
command=$(value 'HKCR\Kelvane.Container\shell\open\command' /ve)
[[ $command == *'kelvane.exe" "%1"' ]] ||
  { echo "test-windows: the open verb runs \"$command\"" >&2; failed=1; }
[ "$(value 'HKCU\Software\Classes\.raw' /ve)" = Viewer.Raw ] ||
  { echo "test-windows: the installer replaced the program that opens .raw" >&2; failed=1; }
quiet wine "$target\\Uninstall.exe" /S "_?=$target"
# Every key of the extension gone, and the handler .raw had back: the registry as it was.
[ "$(value "HKCR\.raw\ShellEx\\$slot" /ve)" = "$standin" ] ||
  { echo "test-windows: the uninstaller did not give .raw its thumbnail handler back" >&2; failed=1; }
registry 'HKLM\Software\Classes' "$work/after.reg" >"$work/after"
if ! diff "$work/before" "$work/after" >"$work/changed"; then
  echo "test-windows: the uninstaller left the registry changed:" >&2
  head -20 "$work/changed" >&2
  failed=1
fi
folder=$WINEPREFIX/drive_c/kelvane-installer-test
[ ! -e "$folder/kelvane-explorer.dll" ] && [ ! -e "$folder/kelvane-explorer.dll.old" ] ||
  { echo "test-windows: the uninstaller left Explorer's extension" >&2; failed=1; }
for key in 'HKCR\Kelvane.Container' 'HKCR\Applications\kelvane.exe' "HKCR\CLSID\\$ours" \
  "HKCR\CLSID\\$command_class" 'HKCR\SystemFileAssociations\.raw\shell\Kelvane.ExtractHere'; do
  has "$key" && { echo "test-windows: the uninstaller left $key" >&2; failed=1; }
done
has 'HKCR\.raw\OpenWithProgids' /v Kelvane.Container &&
  { echo "test-windows: the uninstaller left Kelvane among the programs for .raw" >&2; failed=1; }
[ "$(value 'HKCU\Software\Classes\.raw' /ve)" = Viewer.Raw ] ||
  { echo "test-windows: the uninstaller took the program that opens .raw" >&2; failed=1; }
wine reg delete "HKLM\Software\Classes\.raw\ShellEx" /f >/dev/null 2>&1

# A codec whose handler stands in the associations of .raw, not in the extension's own slot: the
# installer finds it where Explorer does (and keeps it when installed again over itself),
# photos still get its thumbnail, and the uninstaller leaves it where it was and the
# extension's slot as it found it, empty.
wine reg add "HKLM\Software\Classes\SystemFileAssociations\.raw\ShellEx\\$slot" /ve /d "$standin" /f >/dev/null 2>&1
registry 'HKLM\Software\Classes' "$work/before.reg" >"$work/before"
quiet wine "$installer" /S "/D=$target"
# Installed again over itself, as an update is: the extension replaced, what was recorded kept.
quiet wine "$installer" /S "/D=$target"
[ -f "$folder/kelvane-explorer.dll" ] && [ ! -e "$folder/kelvane-explorer.dll.old" ] ||
  { echo "test-windows: installed again, the extension is not in place alone" >&2; failed=1; }
[ "$(value "HKCR\CLSID\\$ours" /v PreviousThumbnailHandler)" = "$standin" ] ||
  { echo "test-windows: the installer did not find the handler in the associations of .raw" >&2; failed=1; }
got=$(wine "$check" thumbnail "Z:$work/shell/photo.raw" 96 "Z:$work/shell/photo.rgba" | tr -d '\r')
[[ $got == '3x2 rgb '* ]] ||
  { echo "test-windows: the photo's thumbnail is \"$got\", not its handler's in the associations" >&2; failed=1; }
quiet wine "$target\\Uninstall.exe" /S "_?=$target"
registry 'HKLM\Software\Classes' "$work/after.reg" >"$work/after"
diff "$work/before" "$work/after" >"$work/changed" ||
  { echo "test-windows: the uninstaller left the registry changed:" >&2; head -20 "$work/changed" >&2; failed=1; }
wine reg delete "HKLM\Software\Classes\SystemFileAssociations\.raw" /f >/dev/null 2>&1
wine reg delete 'HKCU\Software\Classes\.raw' /f >/dev/null 2>&1
wine reg delete "HKLM\Software\Classes\CLSID\\$standin" /f >/dev/null 2>&1
[ "$failed" -eq 0 ] || exit 1
echo "test-windows: the installer lists Kelvane for .raw, registers Explorer's extension beside the handler .raw had, and the uninstaller takes every key back"
