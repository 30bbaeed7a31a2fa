"""The package as a type checker sees it: the module's stubs (made from the module by stubgen
when it is built) and the package type-check under mypy --strict with a user's program, and a
user's mistakes are found where they are."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import kelvane

HERE = Path(__file__).resolve().parent / "typed"


def mypy(*files):
    pytest.importorskip("mypy")
    package = Path(kelvane.__file__).parent
    if not (package / "_kelvane.pyi").exists():
        pytest.skip("the module was built without its stubs (no mypy stubgen)")
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--config-file", str(HERE / "mypy.ini"), "--cache-dir",
         os.devnull, "--no-error-summary", *map(str, files)],
        cwd=package.parent, capture_output=True, text=True)


def test_the_package_and_a_users_program_type_check():
    done = mypy("kelvane", HERE / "client.py")
    assert done.returncode == 0, done.stdout + done.stderr


def test_a_users_mistakes_are_found():
    done = mypy(HERE / "misuse.py")
    found = {int(n) for n in re.findall(r"misuse\.py:(\d+): error", done.stdout)}
    lines = (HERE / "misuse.py").read_text().splitlines()
    marked = {n for n, line in enumerate(lines, 1) if re.search(r"\S\s+# wrong:", line)}
    assert found == marked, done.stdout + done.stderr
