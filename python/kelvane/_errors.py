"""The errors of kelvane: every failure of the library is an Error, raised as the class of what
went wrong. The module kelvane._kelvane raises them; the package kelvane gives their names."""

from __future__ import annotations

from typing import TYPE_CHECKING, List, Optional

if TYPE_CHECKING:
    from ._kelvane import Inspection, Summary

__all__ = [
    "Error", "NotFoundError", "LayoutError", "PictureError", "BudgetError", "OutputBudgetError",
    "InflateBudgetError", "FolderError", "OutputError", "CancelledError", "OutOfMemoryError",
    "InvalidArgumentError", "RefusedError",
]


class Error(Exception):
    """Every failure of the library. Its text (`str(error)`) is the command line's message."""

    #: What the system said ("Permission denied"), or "".
    reason: str = ""
    #: The error's own words, without the system's reason or the place of a failing picture
    #: that its text adds: "file not found!", "error".
    brief: str = ""
    #: The error that ends `extract` early: what the run wrote until then.
    summary: Optional[Summary] = None
    #: The error that ends `test` or `Container.inspect` early: what it had found until then.
    found: Optional[Inspection] = None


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


class RefusedError(Error):
    """A pack refused what it was given (a damaged or resized picture, a name of no entry, a
    conflict, a patch of another base): `refusals` holds each refusal's message."""

    #: Each refusal's message, in the order the pack found them.
    refusals: List[str] = []
