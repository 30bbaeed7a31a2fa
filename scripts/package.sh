#!/usr/bin/env bash
# Builds the Debian packages of kelvane into build-package/, with Debian's hardening flags, and
# prints their paths: kelvane (the programs, the desktop entry, the icons, the manual pages, bash
# completion, AppStream metadata), libkelvane-dev (the C++ library, its header and CMake
# package) and python3-kelvane (the Python package). Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DKELVANE_INSTALL_LIBRARY=ON -DKELVANE_PYTHON=ON \
  -DKELVANE_INSTALL_PYTHON=ON "$@" >/dev/null
cmake --build build-package -j "$(nproc)"
(cd build-package && cpack -G DEB >/dev/null)
ls "$(pwd)"/build-package/kelvane_*.deb "$(pwd)"/build-package/libkelvane-dev_*.deb \
  "$(pwd)"/build-package/python3-kelvane_*.deb
