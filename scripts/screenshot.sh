#!/usr/bin/env bash
# Takes docs/kelvane-window.png: the window after a run on the sample container, on a virtual
# X display (Xvfb) with a small window manager (openbox) for the frame, driven by xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/install-deps.sh --desktop
scripts/build.sh >/dev/null

work=/tmp/kelvane-demo
rm -rf "$work" && mkdir -p "$work"
display=:97
cleanup() { kill "${app:-}" "${wm:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
cp samples/icons.raw "$work/icons.raw"

Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 & xvfb=$!
sleep 1
DISPLAY=$display openbox >/dev/null 2>&1 & wm=$!
sleep 1
(cd "$work" && DISPLAY=$display exec "$root/build/src/kelvane") >/dev/null 2>&1 & app=$!
sleep 2
export DISPLAY=$display
# The frame stands at 225,190; the client area starts below the title bar.
read -r left top < <(xwininfo -id "$(xdotool search --name '^Kelvane$' | tail -1)" |
  awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
xdotool mousemove $((left + 317)) $((top + 36)) click 1   # Browse
sleep 1.5
xdotool type --delay 30 "icons.raw"
xdotool key Return
sleep 2
# Under Xvfb the first click after the dialog closes only brings the pointer back to the
# window; it is given to the empty top strip of the window.
xdotool mousemove $((left + 180)) $((top + 8)) click 1
sleep 1
xdotool mousemove $((left + 180)) $((top + 284)) click 1  # Start
sleep 2
import -window root -crop 369x338+225+190 "$root/docs/kelvane-window.png"
echo "wrote docs/kelvane-window.png; pictures: $(ls "$work/icons_img" | wc -l)"
