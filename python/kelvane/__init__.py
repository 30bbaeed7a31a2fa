"""kelvane: the pictures of resource containers, read and extracted by kelvane's own C++ core.

    import kelvane

    with kelvane.open("icons.raw") as container:
        for entry in container:
            if entry.kind == "block":
                rgba = entry.pixels()          # NumPy array, height x width x 4
    summary = kelvane.extract("icons.raw")     # as kelvane-extract does it

Every call lets other Python threads run while the library works, and may be made from several
threads at once. The classes and functions are the library's own (kelvane._kelvane), its errors
those of kelvane._errors.
"""

from __future__ import annotations

import functools
import os
from typing import Any, Callable, Iterable, Optional, Tuple, TypeVar, Union, cast

from ._errors import (BudgetError, CancelledError, Error, FolderError, InflateBudgetError,
                      InvalidArgumentError, LayoutError, NotFoundError, OutOfMemoryError,
                      OutputBudgetError, OutputError, PictureError, RefusedError)
from ._kelvane import (CarriedEdit, Comparison, Container, Difference, Entry, Header,
                       Inspection, PackReport, PixelDifference, Summary, Workers)
from . import _kelvane

__all__ = [
    "API_VERSION", "__version__", "open", "from_bytes", "extract", "test", "diff", "pack",
    "apply_patch", "image_folder_of", "Container", "Entry", "Header", "Inspection", "Summary",
    "Workers", "Comparison", "Difference", "PixelDifference", "PackReport", "CarriedEdit",
    "RefusedError",
    "Error", "NotFoundError", "LayoutError", "PictureError", "BudgetError", "OutputBudgetError",
    "InflateBudgetError", "FolderError", "OutputError", "CancelledError", "OutOfMemoryError",
    "InvalidArgumentError",
]

__version__: str = _kelvane.version()
#: The API's version, (major, minor): a major version keeps every name and meaning.
API_VERSION: Tuple[int, int] = _kelvane.api_version()

#: What a path may be given as: bytes for a name that is not UTF-8.
PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
#: A choice of numbers: 7, or a range (7, 9) with both ends taken.
Numbers = Iterable[Union[int, Tuple[int, int]]]
#: Called with (done, total) entries as the work goes on; returning False stops it
#: (CancelledError).
ProgressFunction = Callable[[int, int], Optional[bool]]

_Function = TypeVar("_Function", bound=Callable[..., Any])


def _by_name(function: _Function) -> _Function:
    """The module's `function` as the package's, the same in all but that it pickles by its name
    (kelvane.extract), as Dask sends it to its workers: a function of the module itself does
    not pickle."""

    @functools.wraps(function)
    def called(*args: Any, **kwargs: Any) -> Any:
        return function(*args, **kwargs)

    called.__module__, called.__qualname__ = __name__, function.__name__
    return cast(_Function, called)


open = _by_name(_kelvane.open)  # noqa: A001 - the package's own open
from_bytes = _by_name(_kelvane.from_bytes)
image_folder_of = _by_name(_kelvane.image_folder_of)
extract = _by_name(_kelvane.extract)
test = _by_name(_kelvane.test)
diff = _by_name(_kelvane.diff)
pack = _by_name(_kelvane.pack)
apply_patch = _by_name(_kelvane.apply_patch)
test.__test__ = False  # type: ignore[attr-defined]  # not a test for pytest to collect

try:
    from . import _pillow
except ImportError:  # no Pillow: nothing to register with
    pass
else:
    _pillow.register()
