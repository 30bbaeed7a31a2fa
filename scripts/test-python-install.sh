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
echo "test-python-install: $(basename "$root"/build/wheels/kelvane-*.whl) installed and imported"
