#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing kelvane need, if any is missing.
set -euo pipefail

# Usage: install-deps.sh [--fuzz] [--desktop] [--windows] [--package]
#   --fuzz     adds clang and LLVM, for fuzzing and coverage
#   --desktop  adds a virtual X display, a small window manager and the tools that drive the
#              window and take screenshots of it
#   --windows  adds the MinGW-w64 cross compiler and its zlib, Wine to run what it builds, NSIS
#              for the installer, and zip and unzip
#   --package  adds what builds and checks the Debian package: dpkg-dev (dpkg-shlibdeps and
#              dpkg-buildflags), lintian, appstreamcli, man-db, and GNOME's thumbnail factory
#              with its sandbox
packages=(
  g++ cmake make pkg-config clang-format git
  zlib1g-dev nlohmann-json3-dev libpng-dev libssl-dev libarchive-dev libgtest-dev libbenchmark-dev
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core
  help2man groff-base jq bash-completion python3-jsonschema parallel
  chromium chromium-driver python3-selenium
  python3-dev python3-venv python3-pip python3-setuptools python3-wheel pybind11-dev
  python3-pybind11 python3-numpy python3-pytest python3-pil python3-distributed python3-mypy
  shared-mime-info xdg-utils libglib2.0-bin desktop-file-utils imagemagick icoutils
  tumbler dbus-daemon python3-gi gir1.2-gdkpixbuf-2.0
)
for option in "$@"; do
  case "$option" in
    --fuzz) packages+=(clang-14 libclang-rt-14-dev llvm-14) ;;
    --desktop) packages+=(xvfb openbox xdotool imagemagick x11-utils xclip) ;;
    --windows) packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 nsis zip unzip) ;;
    --package) packages+=(dpkg-dev file lintian appstream man-db bubblewrap gir1.2-gnomedesktop-3.0) ;;
    *) echo "install-deps: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: run as root to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "install-deps: installing ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
