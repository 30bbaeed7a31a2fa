#!/usr/bin/env bash
# Builds the Debian packages (scripts/package.sh), checks them with lintian and appstreamcli,
# installs them with apt-get, runs the installed kelvane-extract on the sample (its exact log) and
# kelvane-pack on its pictures, finds the manual pages with man, drives the installed bash
# completions, imports the installed Python package and builds a program against the installed
# library (both must write kelvane-extract's files), and removes the packages again, checking
# that none of their files is left. Installs and removes system packages: for CI and throw-away
# machines.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# With the packaging flags (-O2, fortified), and as strict about warnings as the other builds.
mapfile -t debs < <(scripts/package.sh -DKELVANE_WERROR=ON | tail -n 3)
packages=(kelvane libkelvane-dev python3-kelvane)
for deb in "${debs[@]}"; do
  echo "test-package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
done
deb=${debs[0]}
[[ $(basename "$deb") == kelvane_* ]] || { echo "test-package: no kelvane package first" >&2; exit 1; }
work=$(mktemp -d /tmp/kelvane-package-XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "test-package: lintian"
lintian_status=0
lintian --fail-on error,warning --display-level '>=info' "${debs[@]}" >"$work/lintian" 2>&1 ||
  lintian_status=$?
grep -v 'running with root privileges' "$work/lintian" || true
[ "$lintian_status" -eq 0 ] || { echo "test-package: lintian found errors or warnings" >&2; exit 1; }
echo "test-package: appstreamcli validate"
dpkg-deb -x "$deb" "$work/contents"
appstreamcli validate --no-net "$work/contents/usr/share/metainfo/kelvane.metainfo.xml"

for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    echo "test-package: $package is installed already; remove it first" >&2
    exit 1
  fi
done
echo "test-package: apt-get install ${debs[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${debs[@]}" \
  >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
mapfile -t files < <(dpkg-query -L "${packages[@]}" | while read -r f; do [ -d "$f" ] || echo "$f"; done)

status=0
fail() { echo "test-package: $*" >&2; status=1; }

# The installed program on the sample, as a user runs it: the exact log and the pictures.
[ "$(command -v kelvane-extract)" = /usr/bin/kelvane-extract ] || fail "kelvane-extract is not /usr/bin/kelvane-extract"
mkdir "$work/run"
cp samples/icons.raw "$work/run/"
(cd "$work/run" && /usr/bin/kelvane-extract icons.raw >"$work/out" 2>"$work/err") || fail "kelvane-extract failed"
cmp -s "$work/out" samples/icons.log || { fail "the installed kelvane-extract logs otherwise:"; diff samples/icons.log "$work/out" >&2 || true; }
[ "$(cat "$work/err")" = "kelvane-extract: icons.raw: 1 picture skipped" ] || fail "unexpected errors: $(cat "$work/err")"
[ "$(find "$work/run/icons_img" -type f | wc -l)" -eq 13 ] || fail "not 13 pictures"
# The installed packer puts the (unedited) pictures back: the same container, byte for byte.
(cd "$work/run" && /usr/bin/kelvane-pack --quiet icons.raw icons_img -o icons-again.raw) ||
  fail "kelvane-pack failed"
cmp -s "$work/run/icons.raw" "$work/run/icons-again.raw" || fail "kelvane-pack changed the container"
# The installed comparer finds no difference between the container and its extraction.
/usr/bin/kelvane-diff --quiet "$work/run/icons.raw" "$work/run/icons_img" ||
  fail "kelvane-diff found differences between icons.raw and its extraction"
/usr/bin/kelvane-extract --version | head -n 1
/usr/bin/kelvane-pack --version | head -n 1
/usr/bin/kelvane --version | head -n 1

# The manual pages, the completion, the desktop entry and the metadata where their readers look.
for page in kelvane-extract kelvane-pack kelvane-diff kelvane kelvane-thumbnailer kelvane-extract-here; do
  where=$(man -w "$page" 2>/dev/null) || fail "man -w $page finds no page"
  echo "test-package: man -w $page: $where"
done
for program in kelvane-extract kelvane-pack kelvane-diff; do
  bash tests/completion_test.sh "/usr/share/bash-completion/completions/$program" \
    "/usr/bin/$program" || fail "the installed completion of $program"
done
for f in /usr/share/applications/kelvane.desktop /usr/share/metainfo/kelvane.metainfo.xml \
  /usr/share/icons/hicolor/256x256/apps/kelvane.png /usr/share/doc/kelvane/copyright; do
  [ -f "$f" ] || fail "$f is missing"
done

# The file type in the system's database, told by content (the package's trigger updated it), and
# the thumbnailer's command as file managers run it.
content_type() {
  gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}
cp samples/icons.raw "$work/run/container.raw"
type=$(content_type "$work/run/container.raw")
[ "$type" = application/x-kelvane-container ] || fail "the installed file type: gio says $type"
command=$(sed -n 's/^Exec=//p' /usr/share/thumbnailers/kelvane.thumbnailer)
command=${command//%s/128}
command=${command//%i/$work/run/container.raw}
command=${command//%o/$work/run/thumbnail.png}
# shellcheck disable=SC2086 # the Exec line's words, as the file manager splits them
$command || fail "the thumbnailer's command failed: $command"
[ -s "$work/run/thumbnail.png" ] || fail "the thumbnailer wrote no picture"
# The desktops' thumbnail services, tumbler over D-Bus and GNOME's factory in its sandbox, each
# put the installed thumbnailer's picture of the sample in their cache.
/usr/bin/python3 tests/thumbnail_services_test.py --gnome samples/icons.raw packaging/desktop ||
  fail "the thumbnail services made no thumbnail with the installed thumbnailer"
for f in /usr/share/applications/kelvane.extract-here.desktop \
  /usr/share/kio/servicemenus/kelvane-extract-here.desktop \
  /usr/share/icons/hicolor/48x48/mimetypes/application-x-kelvane-container.png; do
  [ -f "$f" ] || fail "$f is missing"
done

# The Python package, imported by the system's python3 from where Debian keeps packages, away
# from the source tree: the same files as kelvane-extract's.
(cd "$work" && /usr/bin/python3 -c "
import kelvane, sys
assert kelvane.__file__.startswith('/usr/lib/python3/dist-packages/kelvane/'), kelvane.__file__
with kelvane.open('run/icons.raw') as container:
    print('test-package: python3:', container)
summary = kelvane.extract('run/icons.raw', 'python')
assert summary.png_from_blocks == 9 and summary.stored_png == 3 and summary.unknown == 1, summary
") || fail "the installed Python package"
diff -r "$work/run/icons_img" "$work/python" >&2 || fail "the Python package wrote other files"
for f in py.typed _kelvane.pyi; do
  [ -f "/usr/lib/python3/dist-packages/kelvane/$f" ] || fail "python3-kelvane has no $f"
done
# A program of someone else's, built against the installed library and its CMake package.
cmake -S tests/api_client -B "$work/client" -DCMAKE_BUILD_TYPE=Release >/dev/null &&
  cmake --build "$work/client" >/dev/null || fail "no program builds on the installed library"
found=$(sed -n 's/^kelvane_DIR:PATH=//p' "$work/client/CMakeCache.txt")
[ "$found" = "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake/kelvane" ] ||
  fail "the client found kelvane's CMake package in $found"
"$work/client/api_client" "$work/run/icons.raw" "$work/client-files" || fail "the library's client"
diff -r "$work/run/icons_img" "$work/client-files" >&2 || fail "the library wrote other files"

echo "test-package: apt-get purge ${packages[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${packages[@]}" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; exit 1; }
for package in "${packages[@]}"; do
  ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed" ||
    fail "$package still installed"
done
left=0
for f in "${files[@]}"; do
  if [ -e "$f" ] || [ -L "$f" ]; then fail "left behind: $f"; left=$((left + 1)); fi
done
for package in "${packages[@]}"; do
  [ ! -e "/usr/share/doc/$package" ] || fail "left behind: /usr/share/doc/$package"
done
type=$(content_type "$work/run/container.raw")
[ "$type" != application/x-kelvane-container ] || fail "the file type is still known"
echo "test-package: removed; ${#files[@]} files installed, $left left"
[ "$status" -eq 0 ] && echo "test-package: the package builds, installs, runs and removes cleanly"
exit "$status"
