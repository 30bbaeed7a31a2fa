#!/usr/bin/env bash
# Prints a digest of every output kelvane gives for a fixed set of inputs: the files of each
# extraction, its log and exit status, the listing, the test's lines and the JSON records of
# each mode, the gallery page (less its nonce), an icon file, thumbnails, and containers packed
# from edited folders with their reports. Two builds that print the same lines give the same
# bytes; a change meant to keep every output (a refactoring) is checked by comparing them.
# Usage: output-digests.sh [BUILD]   (default: build)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath "${1:-build}")
extract=$build/src/kelvane-extract
pack=$build/src/kelvane-pack
thumbnailer=$build/src/kelvane-thumbnailer
mkraw=$build/tests/tools/kelvane-mkraw
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

digest() { sha256sum | cut -c1-16; }
folder_digest() { (cd "$1" 2>/dev/null && find . -type f | LC_ALL=C sort | xargs -r sha256sum) | digest; }
# say NAME COMMAND...: the digest of what COMMAND prints, its error output and its exit status,
# with the work folder's path left out.
say() {
  local name=$1
  shift
  "$@" >out 2>err
  local status=$?
  printf '%s %s out=%s err=%s\n' "$name" "$status" "$(sed "s|$work|W|g" out | digest)" \
    "$(sed "s|$work|W|g" err | digest)"
}

cp "$root/samples/icons.raw" sample.raw
"$mkraw" pack pack.raw --seed 7 --megabytes 12 >/dev/null
"$mkraw" short-streams short.raw --megabytes 2 >/dev/null
sources=(sample pack short)
for name in $("$mkraw" list-broken); do
  "$mkraw" broken "$name" "broken-$name.raw" >/dev/null
  sources+=("broken-$name")
done
head -c 20000 sample.raw >cut.raw
sources+=(cut)

for s in "${sources[@]}"; do
  say "$s:extract" "$extract" "$s.raw"
  echo "$s:folder $(folder_digest "${s}_img")"
  rm -rf "${s}_img"
  say "$s:extract-json" "$extract" --json "$s.raw"
  rm -rf "${s}_img"
  say "$s:list" "$extract" --list "$s.raw"
  say "$s:list-json" "$extract" --list --json "$s.raw"
  say "$s:test" "$extract" --test "$s.raw"
  say "$s:test-json" "$extract" --test --json "$s.raw"
  say "$s:list-width-32" "$extract" --list --width 32 "$s.raw"
  say "$s:budget" "$extract" --json --max-inflated 200K "$s.raw"
  rm -rf "${s}_img"
  say "$s:thumbnail" "$thumbnailer" -s 128 "$s.raw" "$s-thumb.png"
  echo "$s:thumbnail-file $( (cat "$s-thumb.png" 2>/dev/null || true) | digest)"
done

say "sample:gallery" "$extract" --gallery sample.raw
echo "sample:gallery-page $(sed -E -e 's/nonce(-|=")[0-9a-f]+/nonce\1N/g' -e "s|$work|W|g" sample_img/index.html | digest)"
rm -rf sample_img
say "sample:index" "$extract" --index 0-2,8 --kind block,png sample.raw
echo "sample:index-folder $(folder_digest sample_img)"
rm -rf sample_img
say "sample:ico" "$extract" --ico icons.ico sample.raw
echo "sample:ico-file $(digest <icons.ico)"
say "sample:ico-small" "$extract" --ico small.ico --width 16-48 sample.raw
echo "sample:ico-small-file $(digest <small.ico)"

# Packing: unchanged folders, and folders with edits of each kind.
for s in sample pack; do
  "$extract" --quiet "$s.raw" 2>/dev/null
  say "$s:pack-unchanged" "$pack" "$s.raw" "${s}_img" -o "$s-same.raw"
  echo "$s:pack-unchanged-file $(digest <"$s-same.raw")"
  unknown=$(cd "${s}_img" && ls ./*.unkn | head -n 1)
  printf 'edited' >>"${s}_img/$unknown"
  first=$(cd "${s}_img" && ls ./*.png | LC_ALL=C sort | head -n 1)
  convert "${s}_img/$first" -negate "PNG32:${s}_img/$first" 2>/dev/null
  say "$s:pack-edited" "$pack" "$s.raw" "${s}_img" -o "$s-new.raw"
  echo "$s:pack-edited-file $( (cat "$s-new.raw" 2>/dev/null || true) | digest)"
  say "$s:pack-edited-json" "$pack" --json --dry-run "$s.raw" "${s}_img"
  convert "${s}_img/$first" -resize 50% "${s}_img/$first" 2>/dev/null
  say "$s:pack-refused" "$pack" --json "$s.raw" "${s}_img" -o "$s-refused.raw"
  rm -rf "${s}_img"
done
