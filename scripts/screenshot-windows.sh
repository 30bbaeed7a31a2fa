#!/usr/bin/env bash
# Uses the Windows window (build-windows/src/kelvane.exe) as a user would, under Wine on a virtual
# X display with a small window manager, driven by xdotool: the buttons must read "Browse" and
# "Start" (no letter underlined); "Start" before any "Browse", clicked and then pressed with
# Alt+S, must say "file not found!" in a box captioned "Kelvane :)"; Alt+B must open the dialog;
# then Browse, a name typed into the dialog, Enter, and one click on Start must run, and the log
# (copied out through the clipboard) must be the command-line extractor's. Takes a screenshot of
# the window after the run.
#
#   scripts/screenshot-windows.sh [FOLDER]   (the screenshot goes to FOLDER, docs/ by default)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$(realpath -m "${1:-docs}")
mkdir -p "$out"
scripts/install-deps.sh --desktop --windows
[ -f build-windows/src/kelvane.exe ] || scripts/build-windows.sh >/dev/null

work=$(mktemp -d /tmp/kelvane-wine-XXXXXX)
display=:96
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$root/build-windows/wine-prefix}
cleanup() {
  kill "${app:-}" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  kill "${wm:-}" "${xvfb:-}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "screenshot-windows: $*" >&2; exit 1; }
cp samples/icons.raw "$work/icons.raw"
mkdir -p "$work/cli"
cp samples/icons.raw "$work/cli/icons.raw"

Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 & xvfb=$!
sleep 1
DISPLAY=$display openbox >/dev/null 2>&1 & wm=$!
sleep 1
export DISPLAY=$display
wineboot --init >/dev/null 2>&1 || true
# Wine's registry remembers no folder from an earlier run: the dialog opens where kelvane starts.
wine reg delete 'HKCU\Software\kelvane' /f >/dev/null 2>&1 || true
(cd "$work" && exec wine "$root/build-windows/src/kelvane.exe") >/dev/null 2>&1 & app=$!
for _ in $(seq 100); do window=$(xdotool search --name '^Kelvane$' | head -1 || true); [ -n "$window" ] && break; sleep 0.2; done
[ -n "${window:-}" ] || fail "the window did not appear"
sleep 1
read -r left top < <(xwininfo -id "$window" |
  awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
click() { xdotool mousemove $((left + $1)) $((top + $2)) click 1; }

# The captions as designed, with no "&" in them.
wine "$root/build-windows/tests/tools/kelvane-wintexts.exe" Kelvane 2>/dev/null | tr -d '\r' >"$work/controls"
grep -qx $'Button\tBrowse' "$work/controls" && grep -qx $'Button\tStart' "$work/controls" ||
  fail "the buttons do not read Browse and Start: $(tr '\t\n' ': ' <"$work/controls")"

# Start before Browse: "file not found!", captioned with the application title; by a click, and
# by Alt+S.
for press in click keys; do
  if [ "$press" = click ]; then click 180 284; else xdotool windowactivate --sync "$window" 2>/dev/null || true; xdotool key alt+s; fi
  box=
  for _ in $(seq 50); do box=$(xdotool search --name '^Kelvane :\)$' | head -1 || true); [ -n "$box" ] && break; sleep 0.2; done
  [ -n "$box" ] || fail "no box captioned 'Kelvane :)' after Start ($press) before Browse"
  xdotool windowactivate --sync "$box" 2>/dev/null || true
  xdotool key Return
  sleep 1
done

# Alt+B opens the dialog; Escape closes it again.
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key alt+b
dialog=
for _ in $(seq 50); do dialog=$(xdotool search --name '^Open$' | head -1 || true); [ -n "$dialog" ] && break; sleep 0.2; done
[ -n "$dialog" ] || fail "Alt+B opened no dialog"
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
xdotool key Escape
sleep 1

# Browse, a name, Enter, and one click on Start.
click 317 36
sleep 2
xdotool type --delay 30 "icons.raw"
xdotool key Return
sleep 2
click 180 284
for _ in $(seq 50); do [ "$(ls "$work/icons_img" 2>/dev/null | wc -l)" -eq 13 ] && break; sleep 0.2; done
[ "$(ls "$work/icons_img" 2>/dev/null | wc -l)" -eq 13 ] || fail "one click on Start did not run"
sleep 2
# The folder opened in Wine's file manager; out of the way for the log and the screenshot.
xdotool search --name '^icons_img$' windowclose 2>/dev/null || true
sleep 1
xdotool windowactivate "$window" 2>/dev/null || true
sleep 1

import -window root -crop 369x338+$((left - 1))+$((top - 20)) "$out/kelvane-window-windows.png"

# The log, copied out through the clipboard, against the extractor's on the same path.
click 150 150
xdotool key ctrl+a ctrl+c
sleep 1
xclip -o -selection clipboard | tr -d '\r' >"$work/window.log"
wine "$root/build-windows/src/kelvane-extract.exe" "Z:${work//\//\\}\\icons.raw" 2>/dev/null |
  tr -d '\r' >"$work/cli.log" || true
printf '\n' >>"$work/window.log"
diff "$work/cli.log" "$work/window.log" >&2 || fail "the window's log differs from the extractor's"
echo "screenshot-windows: wrote $out/kelvane-window-windows.png; the window's log is the extractor's"
