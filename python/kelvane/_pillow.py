"""Containers in Pillow: once kelvane is imported, ``PIL.Image.open("icons.raw")`` opens a
container as a read-only image of many frames, one a picture (pixel blocks and stored PNG files,
in directory order; ``n_frames``, ``seek``), each frame the picture's RGBA pixels and its entry in
``info["entry"]``. The work is kelvane's, within its budgets: a file that holds no container is
left to Pillow (``UnidentifiedImageError``), and a damaged one raises kelvane's error.
"""

from __future__ import annotations

from typing import IO, Any, List, Optional

from PIL import Image, ImageFile

from . import _kelvane

#: The name Pillow knows the format by.
FORMAT = "KELVANE"

_MARKER = b"ICON_16BIT_V2"
#: The most a container can be: its offsets are signed 32-bit numbers.
_MOST_BYTES = 2**31 - 1
_PIECE = 1 << 20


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


class ContainerImageFile(ImageFile.ImageFile):  # type: ignore[misc]  # Pillow has no types here
    """A container as Pillow's image of many frames."""

    format = FORMAT
    format_description = "kelvane picture container"
    _close_exclusive_fp_after_loading = False

    def _open(self) -> None:
        if not _holds_marker(self.fp):
            raise SyntaxError("not a picture container")
        self.fp.seek(0)
        data = self.fp.read(_MOST_BYTES + 1)
        # A file with the marker that is no container, or a damaged one, raises kelvane's error.
        self._container = _kelvane.from_bytes(data)
        found = self._container.inspect()
        self._frames: List[Any] = [
            entry for entry in found.entries
            if entry.kind in ("block", "png") and entry.action in ("write", "repeat", "fail")
        ]
        if not self._frames:
            raise SyntaxError("the container holds no picture to show")
        self.n_frames = len(self._frames)
        self.is_animated = self.n_frames > 1
        self._frame = -1
        self._loaded: Optional[int] = None
        self._set(0)

    def _set(self, frame: int) -> None:
        entry = self._frames[frame]
        self._frame = frame
        width = entry.width
        height = entry.height if entry.height is not None else 0
        self._size = (width, height)
        _set_mode(self, "RGBA")
        self.info["entry"] = entry
        self.tile: List[Any] = []  # no tiles: load makes the frame itself

    def seek(self, frame: int) -> None:
        if not self._seek_check(frame):
            return
        self._set(frame)

    def tell(self) -> int:
        return self._frame

    def load(self) -> Any:
        if self._loaded != self._frame:
            entry = self._frames[self._frame]
            # A picture that cannot be made raises kelvane's PictureError here.
            rgba = entry.pixels()
            height, width = rgba.shape[0], rgba.shape[1]
            image = Image.frombuffer("RGBA", (width, height), rgba.tobytes(), "raw", "RGBA", 0, 1)
            self.im = image.im
            self._size = (width, height)
            _set_mode(self, "RGBA")
            self._loaded = self._frame
        return Image.Image.load(self)


def _set_mode(image: Image.Image, mode: str) -> None:
    """The image's mode, where Pillow keeps it: an attribute of its own, or behind a property."""
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode
    else:
        image.mode = mode


def register() -> None:
    """Makes Pillow open containers (done when kelvane is imported, where Pillow is installed)."""
    Image.register_open(FORMAT, ContainerImageFile)
