#!/usr/bin/env bash
# The Python package as docs/python.md installs it, from Debian's packages alone: a wheel built
# from the tree without fetching anything, installed into a virtual environment that sees the
# system's packages (NumPy), and imported from outside the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
venv=$root/build/python-venv
rm -rf "$venv" "$root/build/wheels"
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/pip" wheel --quiet --no-build-isolation --no-deps -w "$root/build/wheels" .
"$venv/bin/pip" install --quiet --no-index "$root"/build/wheels/kelvane-*.whl
cd /tmp
said=$("$venv/bin/python3" -c "import kelvane; print(kelvane.open('$root/samples/icons.raw'))")
echo "$said"
grep -q "14 entries" <<<"$said"
"$venv/bin/python3" -c "import kelvane, pathlib; assert pathlib.Path(kelvane.__file__).is_relative_to('$venv')"
# With its types: the package's annotations and the module's stubs.
"$venv/bin/python3" -c "import kelvane, pathlib; p = pathlib.Path(kelvane.__file__).parent; assert (p / 'py.typed').exists() and (p / '_kelvane.pyi').exists(), sorted(p.iterdir())"
# A Python without the module wheel (here a venv that does not see the system's packages) is
# told what is missing, not "invalid command 'bdist_wheel'".
bare=$root/build/python-venv-bare
rm -rf "$bare"
/usr/bin/python3 -m venv "$bare"
if "$bare/bin/python3" -c "import wheel" 2>/dev/null; then
  echo "test-python-install: the bare venv has wheel: what a Python without it is told is not seen"
else
  said=$(cd "$root" && "$bare/bin/pip" install --no-build-isolation --no-index . 2>&1) &&
    { echo "test-python-install: a Python without wheel built the package" >&2; exit 1; }
  grep -q "has no module 'wheel', which building the package needs" <<<"$said" || {
    echo "test-python-install: a Python without wheel was told: $said" >&2
    exit 1
  }
fi
rm -rf "$bare"
echo "test-python-install: $(basename "$root"/build/wheels/kelvane-*.whl) installed and imported"
