#!/usr/bin/env bash
# kelvane-extract --ico: the icon file read back by icotool and ImageMagick, against the files an
# extraction writes for the same entries, and what an icon cannot hold refused with no file.
# Usage: icon_file_test.sh EXTRACTOR MKRAW SAMPLE
set -uo pipefail
extractor=$(realpath "$1")
mkraw=$(realpath "$2")
sample=$(realpath "$3")
for tool in icotool identify; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed"
    exit 77  # skipped
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cp "$sample" icons.raw
"$extractor" --quiet icons.raw 2>/dev/null
# The files of the entries an icon takes, in directory order: written pictures, not unknown, the
# first of each size. $1: options of choice.
icon_files() {
  "$extractor" --list "$@" icons.raw |
    awk '$6 != "unknown" && $8 == "write" && !seen[$4 "x" $5]++ { print $7 }'
}
# round_trip NAME OPTION...: the icon of the chosen entries against the extraction's files: the
# sizes icotool lists and ImageMagick reads. (Their pixels: icon_readers_test.py.)
round_trip() {
  local name=$1
  shift
  rm -rf "$name.ico" "$name"
  "$extractor" --quiet --ico "$name.ico" "$@" icons.raw || fail "$name: exit status $?"
  mapfile -t wanted < <(icon_files "$@")
  mapfile -t listed < <(icotool -l "$name.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\) .*/\1x\2/p')
  mapfile -t seen < <(identify -format '%wx%h\n' "$name.ico")
  [ "${#wanted[@]}" -gt 0 ] || fail "$name: no entries chosen"
  [ "${#listed[@]}" -eq "${#wanted[@]}" ] || fail "$name: icotool lists ${#listed[@]} pictures, not ${#wanted[@]}"
  [ "${#seen[@]}" -eq "${#wanted[@]}" ] || fail "$name: identify reads ${#seen[@]} pictures, not ${#wanted[@]}"
  local i=0
  for file in "${wanted[@]}"; do
    i=$((i + 1))
    local size
    size=$(identify -format '%wx%h' "icons_img/$file")
    [ "${listed[i - 1]}" = "$size" ] || fail "$name: picture $i is ${listed[i - 1]} in the icon, $size as a file"
    [ "${seen[i - 1]}" = "$size" ] || fail "$name: identify reads picture $i as ${seen[i - 1]}, not $size"
  done
}
round_trip all
round_trip small --width 16-48 --kind block

# What it says it holds, and what it left out.
said=$("$extractor" --ico said.ico --index 10-13 icons.raw)
[ "$said" = "Icon: said.ico, 2 pictures (48x48, 40x40); 2 entries without such a picture left out" ] ||
  fail "the line says: $said"
said=$("$extractor" --ico said.ico --index 12-13 icons.raw)
[ "$said" = "Icon: said.ico, 1 picture (40x40); 1 entry without such a picture left out" ] ||
  fail "the line says: $said"

# What an icon cannot hold: nothing is written, and a file already there is kept.
"$mkraw" one-large large.raw --megabytes 1 >/dev/null
echo "kept" >large.ico
"$extractor" --ico large.ico large.raw 2>err
status=$?
[ "$status" -eq 1 ] || fail "a tall picture: exit status $status"
grep -q "entry 0 is a picture of 255 x 1028 pixels, and an icon holds pictures of at most 256" err ||
  fail "a tall picture: $(cat err)"
[ "$(cat large.ico)" = kept ] || fail "a tall picture: the file there was replaced"
# A picture that claims sides far past an icon's is refused for its sides, before its bytes are
# reckoned or anything of it is made.
"$mkraw" hostile huge.raw --pictures 2 --side 46000 >/dev/null
"$extractor" --ico huge.ico huge.raw 2>err
[ $? -eq 1 ] && grep -q "entry 0 is a picture of 46000 x 46000 pixels" err ||
  fail "sides of 46000: $(cat err)"
[ -e huge.ico ] && fail "sides of 46000: a file was written"
"$extractor" --ico none.ico --kind unknown icons.raw 2>err
[ $? -eq 1 ] && grep -q "no entry chosen holds a picture an icon can show" err ||
  fail "no picture: $(cat err)"
[ -e none.ico ] && fail "no picture: a file was written"
# A source that is no container is said as an extraction says it, its reason once.
mkdir folder.raw
"$extractor" --ico folder.ico folder.raw 2>err
[ "$(cat err)" = "kelvane-extract: folder.raw: file not found! (it is a folder, a device or a pipe)" ] ||
  fail "a folder as the source: $(cat err)"
ls -a | grep -q kelvane- && fail "a temporary file was left: $(ls -a)"
# A link standing at the icon's path is replaced, never followed.
echo "target" >target
ln -s target link.ico
"$extractor" --quiet --ico link.ico --index 0 icons.raw || fail "over a link: exit status $?"
[ -L link.ico ] && fail "over a link: the link is still there"
[ "$(cat target)" = target ] || fail "over a link: its target was written"
# The command line: one SOURCE, and no other output beside it.
for args in "--list icons.raw" "--json icons.raw" "-C out icons.raw" "icons.raw icons.raw"; do
  # shellcheck disable=SC2086
  "$extractor" --ico x.ico $args >/dev/null 2>&1
  [ $? -eq 2 ] || fail "--ico x.ico $args is no usage error"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "icon files: all as expected"
