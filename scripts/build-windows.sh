#!/usr/bin/env bash
# Cross-builds kelvane for 64-bit Windows into build-windows/ with Debian's MinGW-w64: the
# command-line extractor, the packer and the window (each one .exe with no DLL beside it), the
# test suite, which ctest runs under Wine, and what a Windows user downloads:
# build-windows/kelvane-VERSION-win64.zip (the programs, the README and the licence) and the
# installer kelvane-VERSION-win64.exe (NSIS: a Start menu entry and an uninstaller). Extra
# arguments go to CMake.
#
#   scripts/build-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/install-deps.sh --windows
build=$root/build-windows
deps=$build/deps
export KELVANE_WINDOWS_DEPS=$deps
toolchain=$root/cmake/mingw-w64-x86_64.cmake

# libpng, which kelvane-pack reads edited pictures with and the tests read our PNG files with:
# Debian has no MinGW build of it, so it is built here from Debian's own source package.
if [ ! -f "$deps/lib/libpng16.a" ] && [ ! -f "$deps/lib/libpng.a" ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  if ! apt-cache showsrc libpng1.6 2>/dev/null | grep -q "^Package:"; then
    if ! grep -rqs "deb-src" /etc/apt/sources.list /etc/apt/sources.list.d/; then
      # The source packages of the very archives this machine's packages come from, wherever
      # its mirror is: each of its entries again, for source packages.
      echo "build-windows: adding the source packages of this machine's archives to apt's sources, for libpng's"
      entries=$(mktemp)
      for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" && echo
      done >"$entries"
      [ -s "$entries" ] &&
        $sudo cp "$entries" /etc/apt/sources.list.d/kelvane-deb-src.sources
      # (A machine may have neither of these files: its archives are all in *.sources.)
      { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
        sed -n 's/^deb \(.*\)/deb-src \1/p' >"$entries"
      [ -s "$entries" ] && $sudo cp "$entries" /etc/apt/sources.list.d/kelvane-deb-src.list
      rm -f "$entries"
    fi
    echo "build-windows: updating apt's lists of source packages"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null
  fi
  echo "build-windows: building libpng for the tests from Debian's source package"
  work=$build/libpng-source
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && apt-get source --download-only -q libpng1.6 >/dev/null 2>&1 &&
    tar xf libpng1.6_*.orig.tar.gz)
  cmake -S "$work"/libpng-1.6.* -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DCMAKE_INSTALL_PREFIX="$deps" >/dev/null
  cmake --build "$work/build" -j "$(nproc)" >/dev/null
  cmake --install "$work/build" >/dev/null
fi

# RelWithDebInfo (-O2 -g), as the Linux build: GCC 12's -O3 warns wrongly about some standard
# library code. The packaged programs are stripped.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=ON -DKELVANE_GTEST_SOURCE=/usr/src/googletest -DKELVANE_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && cpack >/dev/null)
echo "build-windows: $(cd "$build" && ls kelvane-*-win64.zip kelvane-*-win64.exe | tr '\n' ' ')in $build"
