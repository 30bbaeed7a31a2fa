#!/usr/bin/env bash
# Uses the window as a user would, on a virtual X display (Xvfb) with a small window manager
# (openbox), driven by xdotool: Browse, a name typed into the dialog, Enter, then a single click on
# Start; and again on a pack of about 200 MB. Fails unless each run happened, and unless the
# window and its dialog left the session's configuration and home folders as empty as they were;
# takes three screenshots: the window at start, during the large run (the log filling, the share
# done in the title) and after the run on the sample container.
#
#   scripts/screenshot.sh [FOLDER]   (the screenshots go to FOLDER, docs/ by default)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$(realpath -m "${1:-docs}")
mkdir -p "$out"
scripts/install-deps.sh --desktop
scripts/build.sh >/dev/null

work=$(mktemp -d /tmp/kelvane-demo-XXXXXX)
display=:97
cleanup() { kill "${app:-}" "${wm:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
cp samples/icons.raw "$work/icons.raw"
build/tests/tools/kelvane-mkraw pack "$work/big.raw" --seed 11 --megabytes 200 >/dev/null
# A file manager that opens nothing, and settings of this session only.
mkdir -p "$work/bin" "$work/config" "$work/home"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open" && chmod +x "$work/bin/xdg-open"

fail() { echo "screenshot: $*" >&2; exit 1; }
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 & xvfb=$!
sleep 1
DISPLAY=$display openbox >/dev/null 2>&1 & wm=$!
sleep 1
(cd "$work" && DISPLAY=$display PATH="$work/bin:$PATH" XDG_CONFIG_HOME="$work/config" \
  HOME="$work/home" XDG_CACHE_HOME="$work/cache" exec "$root/build/src/kelvane") >/dev/null 2>&1 & app=$!
export DISPLAY=$display
for _ in $(seq 50); do window=$(xdotool search --name '^Kelvane$' | tail -1 || true); [ -n "$window" ] && break; sleep 0.2; done
[ -n "${window:-}" ] || fail "the window did not appear"
sleep 1
shot() { import -window root -crop 369x338+225+190 "$out/$1"; }
shot kelvane-start.png
# The frame stands at 225,190; the client area starts below the title bar.
read -r left top < <(xwininfo -id "$window" |
  awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
# Browse, a name, Enter, and one click on Start: the click must start the run.
run() {
  xdotool mousemove $((left + 317)) $((top + 36)) click 1   # Browse
  sleep 1.5
  xdotool type --delay 30 "$1"
  xdotool key Return
  sleep 1.5
  xdotool mousemove $((left + 180)) $((top + 284)) click 1  # Start
}
run icons.raw
sleep 2
pictures=$(ls "$work/icons_img" 2>/dev/null | wc -l)
[ "$pictures" -eq 13 ] || fail "one click on Start after the dialog did not run: $pictures pictures"
shot kelvane-window.png

run big.raw
# On many cores the large run takes well under a second: watch the title closely and take the
# picture as soon as it shows the share done.
seen=
for _ in $(seq 400); do
  title=$(xdotool getwindowname "$window")
  case "$title" in *%*) seen=$title; break ;; esac
  sleep 0.02
done
[ -n "$seen" ] || fail "no share done in the title during the run: '$title'"
shot kelvane-running.png
for _ in $(seq 300); do [ "$(xdotool getwindowname "$window")" = Kelvane ] && break; sleep 0.2; done
[ "$(xdotool getwindowname "$window")" = Kelvane ] || fail "the large run did not end"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
kept=$(find "$work/config" "$work/home" -mindepth 1)
[ -z "$kept" ] || fail "the window kept settings: $kept"
echo "screenshot: wrote $out/kelvane-start.png, kelvane-running.png and kelvane-window.png;" \
  "pictures: $pictures of the sample, $(ls "$work/big_img" | wc -l) of the large pack"
