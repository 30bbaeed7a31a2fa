#!/usr/bin/env bash
# What file managers see: the file type told by content (with the system's own judges, gio and
# xdg-mime, over a data folder of this test's own), the desktop entries that offer the window
# and "Extract pictures here" for it and for nothing else, the helper behind that entry and the
# notification it sends, and the thumbnailer run as its .thumbnailer file says.
# Usage: desktop_files_test.sh SOURCE_DIR PROGRAM_DIR MKRAW
set -uo pipefail
source_dir=$(realpath "$1")
programs=$(realpath "$2")
mkraw=$(realpath "$3")
for tool in gio xdg-mime update-mime-database desktop-file-validate update-desktop-database identify; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed"
    exit 77  # skipped
  fi
done
desktop=$source_dir/packaging/desktop
type=application/x-kelvane-container

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# expect_equal WHAT WANTED GOT
expect_equal() {
  [ "$2" = "$3" ] || fail "$1: wanted \"$2\", got \"$3\""
}

# ---- Desktop files
desktop-file-validate "$source_dir/src/app/kelvane.desktop" "$desktop/kelvane.extract-here.desktop" ||
  fail "desktop-file-validate"
# KDE's service menus are a format of their own (Type=Service), which desktop-file-validate does
# not know: their keys are checked here.
kde=$desktop/kelvane-extract-here-kde.desktop
for line in "Type=Service" "MimeType=$type;" "Actions=extractPictures;" \
  "Exec=kelvane-extract-here %F" "Name=Extract pictures here"; do
  grep -qxF "$line" "$kde" || fail "the service menu has no line $line"
done

# ---- The file type, and who offers to open it
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CURRENT_DESKTOP=GNOME
mkdir -p "$XDG_DATA_HOME/mime/packages" "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
cp "$desktop/kelvane-container.xml" "$XDG_DATA_HOME/mime/packages/kelvane.xml"
update-mime-database "$XDG_DATA_HOME/mime" 2>/dev/null
cp "$source_dir/src/app/kelvane.desktop" "$desktop/kelvane.extract-here.desktop" \
  "$XDG_DATA_HOME/applications/"
update-desktop-database "$XDG_DATA_HOME/applications"

files=$work/files
mkdir -p "$files"
sample=$source_dir/samples/icons.raw
cp "$sample" "$files/icons.raw"
cp "$sample" "$files/icons.bin"
cp "$sample" "$files/icons"
cp "$sample" "$files/ICONS.RAW"
# The marker further into the file (the header and directory count from it): at 3,900, near the
# end of the 4,096 bytes that gio reads of a file to tell its type.
{ head -c 3800 /dev/zero | tr '\0' 'a'; cat "$sample"; } >"$files/far.raw"
# A camera raw file's header (this maker's raw files begin "IIU", a TIFF of its own).
{ printf 'IIU\0\x08\0\0\0'; head -c 4000 /dev/zero; } >"$files/photo.raw"
head -c 4096 /dev/urandom | tr -d 'I' >"$files/other.raw"
content_type() {
  gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}
for name in icons.raw icons.bin icons ICONS.RAW far.raw photo.raw other.raw; do
  case $name in
    photo.raw | other.raw) wanted=image/x-panasonic-rw ;;
    *) wanted=$type ;;
  esac
  expect_equal "gio info $name" "$wanted" "$(content_type "$files/$name")"
  expect_equal "xdg-mime query filetype $name" "$wanted" "$(xdg-mime query filetype "$files/$name")"
done
# gio offers an application only when its program is found.
export PATH=$programs:$desktop:$PATH
offered=$(gio mime "$type" 2>/dev/null)
for entry in kelvane.desktop kelvane.extract-here.desktop; do
  grep -q "$entry" <<<"$offered" || fail "$entry is not offered for $type"
done
# Opening a container opens the window; "Extract pictures here" is offered beside it.
expect_equal "gio's default for $type" "kelvane.desktop" \
  "$(sed -n 's/^Default application for .*: //p' <<<"$offered")"
for session in GNOME KDE XFCE; do
  expect_equal "xdg-mime's default for $type under $session" "kelvane.desktop" \
    "$(XDG_CURRENT_DESKTOP=$session xdg-mime query default "$type" 2>/dev/null)"
done
grep -q kelvane <<<"$(gio mime image/x-panasonic-rw 2>/dev/null)" &&
  fail "kelvane is offered for camera raw files"

# ---- Extract pictures here: the outcome in a notification
bin=$work/bin
mkdir -p "$bin"
cp "$desktop/kelvane-extract-here" "$bin/"
ln -s "$programs/kelvane-extract" "$bin/kelvane-extract"
cat >"$bin/notify-send" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$work/notified"
EOF
chmod +x "$bin/notify-send"
mkdir -p "$work/x"
cp "$sample" "$work/x/icons.raw"
cp "$sample" "$work/x/<b>&.raw"
cp "$files/photo.raw" "$work/x/photo.raw"
PATH=$bin:/usr/bin:/bin "$bin/kelvane-extract-here" "$work/x/icons.raw" ||
  fail "extract here: exit status $? for the sample"
[ -d "$work/x/icons_img" ] || fail "extract here: no image folder"
count=$(find "$work/x/icons_img" -type f | wc -l)
expect_equal "the notification" "--app-name=Kelvane
--icon=kelvane
--urgency=normal
--
Pictures extracted
icons.raw: $count files in $work/x/icons_img (1 picture skipped)" "$(cat "$work/notified")"
PATH=$bin:/usr/bin:/bin "$bin/kelvane-extract-here" "$work/x/<b>&.raw"
grep -qxF "&lt;b&gt;&amp;.raw: $count files in $work/x/&lt;b&gt;&amp;_img (1 picture skipped)" \
  "$work/notified" || fail "a name is shown as text: $(tail -n 1 "$work/notified")"
PATH=$bin:/usr/bin:/bin "$bin/kelvane-extract-here" "$work/x/photo.raw"
expect_equal "extract here: exit status for a photo" 1 $?
grep -qxF "Pictures not extracted" "$work/notified" || fail "no failure notified"
grep -q "photo.raw: The marker \"ICON_16BIT_V2\" was not found" "$work/notified" ||
  fail "the failure does not say why: $(tail -n 1 "$work/notified")"
# Names that no line of a log, nor an option of find, may stand for.
for name in "$(printf 'two\nlines')" "-x"; do
  cp "$sample" "$work/x/$name.raw"
  (cd "$work/x" && PATH=$bin:/usr/bin:/bin "$bin/kelvane-extract-here" "$name.raw") ||
    fail "extract here of $name.raw: exit status $?"
  expect_equal "the notification for $name.raw" \
    "$name.raw: $count files in $name""_img (1 picture skipped)" "$(tail -n +6 "$work/notified")"
done
rm "$bin/notify-send"
said=$(PATH=$bin:/usr/bin:/bin "$bin/kelvane-extract-here" "$work/x/icons.raw" 2>&1)
grep -q "^Pictures extracted: icons.raw: " <<<"$said" ||
  fail "without notifications the outcome goes to standard error: $said"

# ---- The thumbnailer, run as its .thumbnailer file says
exec_line=$(sed -n 's/^Exec=//p' "$desktop/kelvane.thumbnailer")
# thumbnail SIZE INPUT OUTPUT: runs the Exec line with its fields filled in.
thumbnail() {
  local -a words
  read -r -a words <<<"$exec_line"
  local -a command=()
  for word in "${words[@]}"; do
    case $word in
      %s) command+=("$1") ;;
      %i) command+=("$2") ;;
      %o) command+=("$3") ;;
      kelvane-thumbnailer) command+=("$programs/kelvane-thumbnailer") ;;
      *) command+=("$word") ;;
    esac
  done
  "${command[@]}"
}
for size in 128 256 32; do
  thumbnail "$size" "$files/icons.raw" "$work/thumb-$size.png" || fail "thumbnail $size: exit $?"
  expect_equal "thumbnail $size" "PNG ${size}x${size} srgba" \
    "$(identify -format '%m %wx%h %[channels]' "$work/thumb-$size.png" 2>&1)"
done
# Damaged: the sample with its picture area overwritten; and a file with no container in it.
cp "$sample" "$work/damaged.raw"
dd if=/dev/zero of="$work/damaged.raw" bs=1 seek=400 count=100000 conv=notrunc 2>/dev/null
for bad in "$work/damaged.raw" "$files/photo.raw"; do
  thumbnail 128 "$bad" "$work/bad.png" 2>/dev/null
  status=$?
  [ "$status" -eq 1 ] || fail "thumbnail of $(basename "$bad"): exit status $status"
  [ -e "$work/bad.png" ] && fail "thumbnail of $(basename "$bad"): a file was written"
done
# Hostile: one picture that inflates to 960 MiB, under a limit of memory far below it (a
# sanitizer's own reservations pass any such limit: there, without it).
"$mkraw" one-large "$work/large.raw" >/dev/null
limit=(prlimit --as=268435456)
[ -n "${KELVANE_SANITIZED-}" ] && limit=()
"${limit[@]}" "$programs/kelvane-thumbnailer" -s 128 "$work/large.raw" "$work/large.png" \
  2>"$work/large.err"
status=$?
[ "$status" -eq 1 ] || fail "thumbnail of a bomb: exit status $status ($(cat "$work/large.err"))"
grep -q "holds no picture that can be shown" "$work/large.err" ||
  fail "thumbnail of a bomb: $(cat "$work/large.err")"

# A source that is no file says why; an OUTPUT that is no regular file is refused before any
# work and stays as it was.
mkfifo "$work/pipe"
mkdir "$work/folder.png"
for source in "$work/pipe" "$work"; do
  said=$("$programs/kelvane-thumbnailer" "$source" "$work/out.png" 2>&1)
  expect_equal "thumbnail of $(basename "$source")" \
    "kelvane-thumbnailer: $source: file not found! (it is a folder, a device or a pipe)" "$said"
done
for output in "$work/pipe" "$work/folder.png"; do
  said=$("$programs/kelvane-thumbnailer" "$files/icons.raw" "$output" 2>&1)
  expect_equal "thumbnail into $(basename "$output")" "kelvane-thumbnailer: $files/icons.raw: \
Cannot create file $output (it is a folder, a device, a named pipe or a socket, and only a \
regular file is replaced)" "$said"
done
[ -p "$work/pipe" ] && [ -d "$work/folder.png" ] || fail "a thumbnail replaced what was no file"
# An OUTPUT that stands already is written in place (a service that made it may read it back
# through a descriptor of its own); a link there is replaced, never followed.
: >"$work/made.png"
inode=$(stat -c %i "$work/made.png")
"$programs/kelvane-thumbnailer" "$files/icons.raw" "$work/made.png" || fail "thumbnail into a file"
[ "$(stat -c %i "$work/made.png")" = "$inode" ] && [ -s "$work/made.png" ] ||
  fail "a thumbnail into a file that stood was not written into it"
echo victim >"$work/victim"
ln -s "$work/victim" "$work/link.png"
"$programs/kelvane-thumbnailer" "$files/icons.raw" "$work/link.png" || fail "thumbnail into a link"
[ ! -L "$work/link.png" ] && [ "$(cat "$work/victim")" = victim ] ||
  fail "a thumbnail went through a link"
# Hostile: eight stored PNG files whose text chunks claim 2 GiB, and a container of 1.5 GiB
# (sparse) with one small picture, under a limit of memory far below both.
"$mkraw" hostile "$work/hostile.raw" >/dev/null
"${limit[@]}" "$programs/kelvane-thumbnailer" -s 128 "$work/hostile.raw" "$work/hostile.png" \
  2>"$work/hostile.err"
status=$?
[ "$status" -eq 1 ] || fail "thumbnail of claims of 2 GiB: exit status $status"
grep -q "holds no picture that can be shown" "$work/hostile.err" ||
  fail "thumbnail of claims of 2 GiB: $(cat "$work/hostile.err")"
cp "$files/icons.raw" "$work/sparse.raw"
truncate -s 1536M "$work/sparse.raw"
"${limit[@]}" "$programs/kelvane-thumbnailer" -s 64 "$work/sparse.raw" "$work/sparse.png" ||
  fail "thumbnail of a container of 1.5 GiB: exit status $?"
expect_equal "thumbnail of a container of 1.5 GiB" "PNG 64x64" \
  "$(identify -format '%m %wx%h' "$work/sparse.png" 2>&1)"
rm -f "$work/sparse.raw"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "desktop files, file type, extract here and thumbnailer: all as expected"
