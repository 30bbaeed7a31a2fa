"""Containers in Pillow: once kelvane is imported, ``PIL.Image.open("icons.raw")`` opens a
container as a read-only image of many frames, one a picture (pixel blocks and stored PNG files,
in directory order; ``n_frames``, ``seek``), each frame the picture's RGBA pixels and its entry in
``info["entry"]``. The work is kelvane's, within its budgets and Pillow's limit of pixels: a file
that no other format takes and that holds no container is left to Pillow
(``UnidentifiedImageError``), and a damaged one raises kelvane's error.
"""

from __future__ import annotations

from array import array
from typing import IO, Any, List, Optional, Tuple

from PIL import Image, ImageFile

from . import _kelvane
from ._errors import Error, LayoutError

#: The name Pillow knows the format by.
FORMAT = "KELVANE"

_MARKER = b"ICON_16BIT_V2"
#: The most a container can be: its offsets are signed 32-bit numbers.
_MOST_BYTES = 2**31 - 1
_PIECE = 1 << 20
#: A stored PNG file's width and height, in its header chunk.
_PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _holds_marker(fp: IO[bytes]) -> bool:
    """Whether the marker stands anywhere in the file, read a piece at a time from its start."""
    fp.seek(0)
    tail = b""
    read = 0
    while read <= _MOST_BYTES:
        piece = fp.read(_PIECE)
        if not piece:
            return False
        if _MARKER in tail + piece:
            return True
        read += len(piece)
        tail = piece[-(len(_MARKER) - 1):]
    return False


def _png_size(file: bytes) -> Optional[Tuple[int, int]]:
    """The width and height a PNG file's header gives, if it has one."""
    if len(file) < 24 or not file.startswith(_PNG_SIGNATURE) or file[12:16] != b"IHDR":
        return None
    return int.from_bytes(file[16:20], "big"), int.from_bytes(file[20:24], "big")


class ContainerImageFile(ImageFile.ImageFile):  # type: ignore[misc]  # Pillow has no types here
    """A container as Pillow's image of many frames."""

    format = FORMAT
    format_description = "kelvane picture container"
    _close_exclusive_fp_after_loading = False

    def _open(self) -> None:
        if not _holds_marker(self.fp):
            raise SyntaxError("not a picture container")
        # Read whole, as much as the file holds (a read of the most a container may be would
        # take that much memory first), up to that most.
        size = self.fp.seek(0, 2)
        self.fp.seek(0)
        # A file with the marker that is no container, or a damaged one, raises kelvane's error.
        self._container = _kelvane.from_bytes(self.fp.read(min(size, _MOST_BYTES + 1)))
        if len(self._container) == 0:
            raise SyntaxError("the container holds no picture to show")
        # What the container lacks is told whatever entry is looked at: the first alone.
        damage = self._container.inspect(indices=[(0, 0)], jobs=1).damage
        if damage is not None:
            raise LayoutError(damage)
        # The frames by their entries' indices alone: one entry at a time is made.
        self._frames = array("q", (entry.index for entry in self._container
                                   if entry.holds_picture and entry.kind in ("block", "png")))
        if not self._frames:
            raise SyntaxError("the container holds no picture to show")
        self.n_frames = len(self._frames)
        self.is_animated = self.n_frames > 1
        self._frame = -1
        self._set(0)

    def _set(self, frame: int) -> None:
        """Frame `frame` made current: its picture made (or what failed it kept for load)."""
        entry = self._container[self._frames[frame]]
        self._frame = frame
        self._rgba: Any = None
        self._failure: Optional[BaseException] = None
        size = (max(entry.width, 1), max(entry.width, 1))  # until the picture tells its own
        try:
            if entry.kind == "png":
                declared = _png_size(entry.file())
                if declared is not None and declared[0] > 0 and declared[1] > 0:
                    size = declared
                    Image._decompression_bomb_check(size)
            self._rgba = entry.pixels()
            size = (int(self._rgba.shape[1]), int(self._rgba.shape[0]))
            Image._decompression_bomb_check(size)
        except Image.DecompressionBombError:
            raise
        except Error as failed:
            # A picture that cannot be made raises kelvane's error once its frame is loaded.
            self._failure = failed
            self._rgba = None
        self._size = size
        _set_mode(self, "RGBA")
        self.info["entry"] = entry
        self.tile: List[Any] = []  # no tiles: the frame is made whole
        self.im = None

    def seek(self, frame: int) -> None:
        if not self._seek_check(frame):
            return
        self._set(frame)

    def tell(self) -> int:
        return self._frame

    def load(self) -> Any:
        if self.im is None:
            if self._failure is not None:
                raise self._failure
            height, width = self._rgba.shape[0], self._rgba.shape[1]
            image = Image.frombuffer("RGBA", (width, height), self._rgba.tobytes(), "raw", "RGBA",
                                     0, 1)
            self.im = image.im
        return Image.Image.load(self)


def _set_mode(image: Image.Image, mode: str) -> None:
    """The image's mode, where Pillow keeps it: an attribute of its own, or behind a property."""
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode
    else:
        image.mode = mode


def register() -> None:
    """Makes Pillow open containers (done when kelvane is imported, where Pillow is installed),
    after every format of Pillow's own: a PNG file whose text names the marker is still a PNG."""
    Image.init()
    Image.register_open(FORMAT, ContainerImageFile)
