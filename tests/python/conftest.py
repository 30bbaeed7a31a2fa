"""What the tests of the Python package share: the programs and fixtures of the build."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


def program(variable: str) -> str:
    path = os.environ.get(variable)
    if not path:
        pytest.skip(f"{variable} names no program")
    return path


@pytest.fixture(scope="session")
def extractor() -> str:
    return program("KELVANE_EXTRACT")


@pytest.fixture(scope="session")
def sample() -> Path:
    return ROOT / "samples" / "icons.raw"


@pytest.fixture(scope="session")
def packs(tmp_path_factory) -> list:
    """Two generated containers of a few megabytes, with every kind of picture."""
    mkraw = program("KELVANE_MKRAW")
    folder = tmp_path_factory.mktemp("packs")
    made = []
    for seed in (3, 11):
        path = folder / f"pack{seed}.raw"
        subprocess.run([mkraw, "pack", str(path), "--seed", str(seed), "--megabytes", "3"],
                       check=True, capture_output=True)
        made.append(path)
    return made


def files_of(folder: Path) -> dict:
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir())}


def copy_into(source: Path, folder: Path, name: str = None) -> Path:
    folder.mkdir(parents=True, exist_ok=True)
    target = folder / (name or source.name)
    shutil.copyfile(source, target)
    return target
