"""Builds the Python package kelvane: the module kelvane._kelvane by the project's CMake (the
library and its pybind11 binding, nothing else), and the package's Python files beside it."""

import os
import re
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent

# pip builds the package with this Python's own setuptools and wheel (--no-build-isolation): say
# what is missing, where pip would only say "invalid command 'bdist_wheel'".
try:
    import wheel  # noqa: F401 - only its presence is wanted
except ImportError:
    sys.exit(f"kelvane: {sys.executable} has no module 'wheel', which building the package "
             "needs: make the venv with Debian's /usr/bin/python3 (its python3-wheel and "
             "python3-setuptools serve it), or install wheel into this Python")


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(kelvane VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build = Path(self.build_temp).resolve() / "cmake"
        subprocess.check_call([
            "cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
            "-DBUILD_TESTING=OFF", "-DKELVANE_BUILD_APP=OFF", "-DKELVANE_INSTALL_LIBRARY=OFF",
            "-DKELVANE_PYTHON=ON", f"-DPYTHON_EXECUTABLE={sys.executable}",
        ])
        subprocess.check_call(["cmake", "--build", str(build), "--target", "kelvane_python",
                               "-j", str(os.cpu_count() or 1)])
        built = next((build / "python" / "kelvane").glob("_kelvane*.so"))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))
        # Its type stubs, which the build makes where mypy's stubgen is installed.
        stubs = build / "python" / "kelvane" / "_kelvane.pyi"
        if stubs.exists():
            self.copy_file(str(stubs), str(target.parent / stubs.name))


setup(
    name="kelvane",
    version=project_version(),
    description="The pictures of resource containers, read and extracted by kelvane's C++ core",
    long_description=(ROOT / "docs" / "python.md").read_text(encoding="utf-8"),
    long_description_content_type="text/markdown",
    license="MIT",
    python_requires=">=3.11",
    packages=["kelvane"],
    package_dir={"": "python"},
    package_data={"kelvane": ["py.typed"]},
    ext_modules=[Extension("kelvane._kelvane", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    install_requires=["numpy"],
    extras_require={"pil": ["Pillow"], "dask": ["distributed"]},
    zip_safe=False,
    # Apart from build/, the project's own CMake build folder.
    options={"build": {"build_base": "build-python"}, "egg_info": {"egg_base": "build-python"}},
)
