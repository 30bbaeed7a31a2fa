"""kelvane: the pictures of resource containers, read and extracted by kelvane's own C++ core.

    import kelvane

    with kelvane.open("icons.raw") as container:
        for entry in container:
            if entry.kind == "block":
                rgba = entry.pixels()          # NumPy array, height x width x 4
    summary = kelvane.extract("icons.raw")     # as kelvane-extract does it

Every call lets other Python threads run while the library works, and may be made from several
threads at once.
"""

from __future__ import annotations

import os
import threading
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any, Callable, Iterable, Iterator, Optional, Sequence, Tuple, Union

from . import _kelvane

if TYPE_CHECKING:
    import numpy
    from PIL import Image

__all__ = [
    "API_VERSION", "__version__", "open", "from_bytes", "extract", "test", "image_folder_of",
    "Container", "Entry", "Header", "Inspection", "Summary",
    "Error", "NotFoundError", "LayoutError", "PictureError", "BudgetError", "OutputBudgetError",
    "InflateBudgetError", "FolderError", "OutputError", "CancelledError", "OutOfMemoryError",
    "InvalidArgumentError",
]

__version__: str = _kelvane.version()
#: The API's version, (major, minor): a major version keeps every name and meaning.
API_VERSION: Tuple[int, int] = tuple(_kelvane.API_VERSION)  # type: ignore[assignment]

class Error(Exception):
    """Every failure of the library. Its text (`str(error)`) is the command line's message."""

    #: What the system said ("Permission denied"), or "".
    reason: str = ""
    #: The error's own words, without the system's reason or the place of a failing picture
    #: that its text adds: "file not found!", "error".
    brief: str = ""
    #: The error that ends `extract` early: what the run wrote until then.
    summary: Optional["Summary"] = None
    #: The error that ends `test` early: what it had found until then.
    found: Optional["Inspection"] = None


class NotFoundError(Error, FileNotFoundError):
    """The source cannot be opened, or is no file to read."""


class LayoutError(Error):
    """No container: the marker, the header or the directory is missing."""


class PictureError(Error):
    """A picture cannot be made: its stream is broken, or its PNG file."""


class BudgetError(Error):
    """The work would pass one of its budgets."""


class OutputBudgetError(BudgetError):
    """The files would take more bytes than allowed (`max_output`)."""


class InflateBudgetError(BudgetError):
    """The pixel blocks would inflate to more bytes than allowed (`max_inflated`)."""


class FolderError(Error):
    """The image folder cannot be written into: a link, in use, or a page of the user's."""


class OutputError(Error):
    """A file cannot be made or written whole."""


class CancelledError(Error):
    """The work was asked to stop."""


class OutOfMemoryError(Error, MemoryError):
    """Memory ran out."""


class InvalidArgumentError(Error, ValueError):
    """The caller asked for what cannot be: an entry that holds no such picture, say."""


PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
#: A choice of numbers: 7, or a range (7, 9) with both ends taken.
Numbers = Iterable[Union[int, Tuple[int, int]]]
#: Called with (done, total) entries as the work goes on; returning False stops it
#: (CancelledError).
ProgressFunction = Callable[[int, int], Optional[bool]]


def _ranges(numbers: Optional[Numbers]) -> list[tuple[int, int]]:
    if numbers is None:
        return []
    ranges = []
    for n in numbers:
        if isinstance(n, tuple):
            first, last = n
            ranges.append((int(first), int(last)))
        else:
            ranges.append((int(n), int(n)))
    return ranges


def _kinds(kinds: Optional[Union[str, Iterable[str]]]) -> list[str]:
    if kinds is None:
        return []
    return [kinds] if isinstance(kinds, str) else list(kinds)


@dataclass(frozen=True)
class Header:
    """The fields of a container's header, as the log shows them (signed 32-bit values)."""

    marker: int
    base: int
    size: int
    pheader: int
    delta: int
    offset: int
    picbase: int


@dataclass(frozen=True)
class Entry:
    """One directory entry. `kind` is "png" (a stored PNG), "block" (a pixel block) or "unknown";
    None when the entry holds no picture. `action` ("write", "skip", "repeat", "nothing", "fail")
    and what follows it are known from an inspection (`Container.inspect`) only."""

    index: int
    data_start: int
    data_length: int
    holds_picture: bool
    width: int
    kind: Optional[str]
    file_name: str
    height: Optional[int] = None
    action: Optional[str] = None
    repeats: Optional[int] = None
    reason: Optional[str] = None
    bytes: Optional[int] = None
    pixel_bytes: Optional[int] = None
    _container: Optional["Container"] = field(default=None, repr=False, compare=False)

    def file(self) -> "builtins_bytes":
        """The bytes of the file an extraction writes for this entry: a stored picture as it is,
        a pixel block as the PNG file made of it."""
        return self._owner()._core().file(self.index, None, None)

    def png(self) -> "builtins_bytes":
        """The entry's picture as a PNG file, exactly as extraction writes it. Raises
        InvalidArgumentError for an entry that holds no PNG picture (an unknown kind)."""
        if self.kind == "unknown":
            raise InvalidArgumentError(f"entry {self.index} holds no PNG picture: its kind is unknown")
        return self.file()

    def pixels(self) -> "numpy.ndarray[Any, numpy.dtype[numpy.uint8]]":
        """The picture's pixels as a NumPy array of height x width x 4 bytes, RGBA, made by the
        library and not copied: a pixel block's rows, or a stored PNG file decoded to 8-bit RGBA
        (no gamma applied). Raises PictureError for a stored PNG file that cannot be read."""
        return self._owner()._core().pixels(self.index, None)

    def to_pil(self) -> "Image.Image":
        """The picture as a Pillow image (RGBA for a pixel block), read whole. Needs Pillow.
        Raises PictureError for a stored PNG file that Pillow cannot read."""
        from PIL import Image
        import io

        if self.kind == "block":
            return Image.fromarray(self.pixels(), "RGBA")
        data = self.png()
        try:
            image = Image.open(io.BytesIO(data))
            image.load()
        except MemoryError:
            raise
        except Exception as e:  # Pillow's own errors: OSError, SyntaxError, ValueError, ...
            raise PictureError(f"entry {self.index} holds a PNG file that Pillow cannot read: "
                               f"{e}") from e
        return image

    def _owner(self) -> "Container":
        if self._container is None:
            raise InvalidArgumentError("the entry belongs to no container")
        return self._container


builtins_bytes = bytes


@dataclass(frozen=True)
class _Counts:
    """What an extraction writes, or would write, and what it passes over."""

    png_from_blocks: int
    stored_png: int
    unknown: int
    skipped: int
    repeated: int
    taken: int
    total_entries: int
    past_end: int
    before_start: int


@dataclass(frozen=True)
class Inspection(_Counts):
    """What an inspection found: what `kelvane-extract --list` and `--test` report."""

    entries: Sequence[Entry]
    nothing: int
    failed: int
    stored_bytes: int
    pixel_bytes: int
    inflated_bytes: int
    ends_at: Optional[int]
    stopped_at_budget: bool
    #: Whether an extraction would write every picture the directory describes.
    passes: bool
    #: The entry at `ends_at`, as found: why an extraction would end there.
    ending: Optional[Entry] = None


@dataclass(frozen=True)
class Summary(_Counts):
    """What an extraction did."""

    folder: str
    bytes_written: int
    bytes_inflated: int
    #: Whether every picture the directory describes was written (none lies outside the source).
    complete: bool
    #: The gallery page written into the folder, when one was asked for.
    gallery: Optional[str] = None
    #: In the `summary` of an Error that ended an extraction: the entry whose picture could not
    #: be made.
    failed: Optional[Entry] = None


class Container:
    """A container read whole into memory; use `kelvane.open` or `kelvane.from_bytes`. A context
    manager: leaving it lets the memory go."""

    def __init__(self, core: _kelvane.Container, name: str) -> None:
        self._handle: Optional[_kelvane.Container] = core
        self.name = name

    def _core(self) -> _kelvane.Container:
        if self._handle is None:
            raise InvalidArgumentError("the container is closed")
        return self._handle

    def close(self) -> None:
        self._handle = None

    def __enter__(self) -> "Container":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        if self._handle is None:
            return f"<kelvane.Container {self.name!r} closed>"
        return (f"<kelvane.Container {self.name!r}: {len(self)} entries, "
                f"{self._handle.source_bytes} bytes>")

    @property
    def header(self) -> Header:
        return Header(**self._core().header)

    @property
    def source_bytes(self) -> int:
        return self._core().source_bytes

    def __len__(self) -> int:
        return self._core().entry_count

    def __getitem__(self, index: int) -> Entry:
        count = len(self)
        if index < 0:
            index += count
        if not 0 <= index < count:
            raise IndexError(f"entry {index} is not in the directory of {count} entries")
        return self._entry(self._core().entry(index))

    def __iter__(self) -> Iterator[Entry]:
        """The entries in directory order, as the directory describes them."""
        for index in range(len(self)):
            yield self._entry(self._core().entry(index))

    def inspect(self, *, jobs: Optional[int] = None, indices: Optional[Numbers] = None,
                widths: Optional[Numbers] = None, kinds: Optional[Union[str, Iterable[str]]] = None,
                max_output: Optional[int] = None, max_inflated: Optional[int] = None,
                progress: Optional[ProgressFunction] = None) -> Inspection:
        """Every chosen entry and what an extraction would do with it, inflating the pixel
        blocks but writing nothing: `kelvane-extract --list`. A damaged entry is reported and
        the inspection goes on, up to a budget."""
        found = self._core().inspect(jobs or 0, _ranges(indices), _ranges(widths), _kinds(kinds),
                                     max_output, max_inflated, progress)
        return _inspection(found, self)

    def _entry(self, fields: dict[str, Any]) -> Entry:
        return Entry(**fields, _container=self)


def _name(path: PathLike) -> builtins_bytes:
    return os.fsencode(path)


def _inspection(found: dict[str, Any], container: Optional[Container] = None) -> Inspection:
    """An inspection of the module's (the module makes the one of an Error with it too)."""
    counts = found.pop("counts")
    entries = [Entry(**e, _container=container) for e in found.pop("entries")]
    ending = found.pop("ending")
    found.pop("passes_strictly")
    return Inspection(entries=entries, **counts, **found,
                      ending=Entry(**ending, _container=container) if ending else None)


def _summary(found: dict[str, Any]) -> Summary:
    """A summary of the module's (the module makes the one of an Error with it too)."""
    found["folder"] = os.fsdecode(found["folder"])
    if "gallery" in found:
        found["gallery"] = os.fsdecode(found["gallery"])
    if "failed" in found:
        found["failed"] = Entry(**found["failed"])
    return Summary(**found)


def open(path: PathLike) -> Container:  # noqa: A001 - the package's own open
    """Reads the container at `path` (str, bytes or a path object; bytes for a name that is not
    UTF-8). Raises NotFoundError or LayoutError when it is no container."""
    return Container(_kelvane.open(_name(path)), os.fsdecode(path))


def from_bytes(data: Union[builtins_bytes, bytearray, memoryview]) -> Container:
    """A container from its bytes in memory (copied), in C order: a buffer that does not lie in
    memory in that order (a slice with a step, a transposed NumPy array) is read as
    `bytes(memoryview(data))` reads it."""
    return Container(_kelvane.from_bytes(data), "<bytes>")


def image_folder_of(source: PathLike) -> str:
    """The image folder beside `source` that an extraction writes into."""
    return os.fsdecode(_kelvane.image_folder_of(_name(source)))


#: The image folders of the extractions whose progress function runs on this thread now.
_reporting = threading.local()


def _reporting_into(folder: PathLike) -> bool:
    """Whether `folder` is the image folder of an extraction whose progress function this is."""
    for running in getattr(_reporting, "folders", ()):
        try:
            if os.path.samefile(running, folder):
                return True
        except OSError:
            continue
    return False


def _reports_into(folder: PathLike, progress: ProgressFunction) -> ProgressFunction:
    """`progress`, which while it runs counts as the progress function of an extraction into
    `folder`."""
    def reported(done: int, total: int) -> Optional[bool]:
        folders = _reporting.__dict__.setdefault("folders", [])
        folders.append(folder)
        try:
            return progress(done, total)
        finally:
            folders.pop()
    return reported


def extract(path: PathLike, folder: Optional[PathLike] = None, jobs: Optional[int] = None, *,
            indices: Optional[Numbers] = None, widths: Optional[Numbers] = None,
            kinds: Optional[Union[str, Iterable[str]]] = None, max_output: Optional[int] = None,
            max_inflated: Optional[int] = None, wait: bool = False, gallery: bool = False,
            progress: Optional[ProgressFunction] = None) -> Summary:
    """Extracts the pictures of the container at `path` into `folder` (by default its image
    folder beside it), as `kelvane-extract` does: the same files, byte for byte. Raises Error
    whenever `kelvane-extract` fails: when the run ends early (a broken picture, a budget, a
    folder in use), and as LayoutError when it reached its end in a container that does not
    hold every picture its directory describes (cut short: the command line's message, and in
    its `summary` what was written). A run that succeeds returns its summary. With `gallery`,
    the run also writes the page `index.html` of the pictures into the folder, as
    `kelvane-extract --gallery` does (`Summary.gallery`); an index.html there that no run wrote
    is kept, and the extraction raises FolderError before it writes anything.

    The Error that ends a run early has a `summary` too: what the run wrote until then (its
    files in place are whole), and in `summary.failed` the entry whose picture could not be
    made.

    On the main thread, Ctrl-C (or another signal whose handler raises) stops the work at once,
    waiting for the folder too, and is raised. An extraction that would wait for the one whose
    progress function makes it raises FolderError instead: that one cannot end before it."""
    target = folder if folder is not None else image_folder_of(path)
    if wait and _reporting_into(target):
        raise FolderError(f"{os.fsdecode(target)} is the image folder of the extraction whose "
                          "progress function this is: waiting for it would never end")
    if progress is not None:
        progress = _reports_into(target, progress)
    found = _kelvane.extract(_name(path), _name(folder) if folder is not None else b"", jobs or 0,
                             _ranges(indices), _ranges(widths), _kinds(kinds), max_output,
                             max_inflated, wait, gallery, progress)
    return _summary(found)


def test(path: PathLike, *, jobs: Optional[int] = None, strict: bool = False,
         max_output: Optional[int] = None, max_inflated: Optional[int] = None) -> Inspection:
    """Looks into the container at `path` as `kelvane-extract --test` does, reading it a piece at
    a time (the memory it takes does not grow with the file): its `passes` says whether an
    extraction would write every picture (with `strict`, and skip none). Its entries belong to
    no open container: use `kelvane.open` for their files."""
    found = _kelvane.inspect(_name(path), jobs or 0, [], [], [], max_output, max_inflated, None)
    if strict:
        found["passes"] = found["passes_strictly"]  # the library's verdict of --test --strict
    return _inspection(found, None)


test.__test__ = False  # type: ignore[attr-defined]  # not a test for pytest to collect

# What the module raises its errors as, and makes their summaries and findings with.
_kelvane._errors = {cls.__name__: cls for cls in (
    Error, NotFoundError, LayoutError, PictureError, OutputBudgetError, InflateBudgetError,
    FolderError, OutputError, CancelledError, OutOfMemoryError, InvalidArgumentError)}
_kelvane._summary = _summary
_kelvane._inspection = _inspection
