"""A user's program as a type checker sees it: every name of the package used as documented."""

from pathlib import Path
from typing import Optional

import numpy

import kelvane


def blocks(path: Path) -> list[numpy.ndarray[object, numpy.dtype[numpy.uint8]]]:
    with kelvane.open(path) as container:
        header: kelvane.Header = container.header
        assert header.marker >= 0
        found: kelvane.Inspection = container.inspect(jobs=2, kinds="block")
        return [entry.pixels() for entry in found.entries if entry.action == "write"]


def extract(path: str) -> Optional[int]:
    try:
        summary: kelvane.Summary = kelvane.extract(path, jobs=1, indices=[0, (3, 5)])
    except kelvane.PictureError as error:
        done = error.summary
        print(error.reason, done.bytes_written if done else 0)
        return done.failed.index if done and done.failed else None
    except kelvane.BudgetError:
        return None
    return summary.png_from_blocks + len(summary.folder)


def verdict(path: bytes) -> bool:
    found = kelvane.test(path, strict=True)
    return found.passes == found.passes_strictly and kelvane.API_VERSION[0] == 1


def file_sizes(path: str) -> int:
    with kelvane.open(path) as container:
        first: kelvane.Entry = container[0]
        found = container.inspect(indices=[(first.index, len(container) - 1)])
        return sum(entry.file_size or 0 for entry in found.entries if entry.kind != "block")
