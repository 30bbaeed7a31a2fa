"""Packing in Python: a folder back into its container as kelvane-pack does, edits carried onto
another version, patches made and applied, and every refusal in the error."""

import pickle
import subprocess
from pathlib import Path

import pytest

import kelvane
from conftest import copy_into, program


def _edit(path: Path) -> None:
    """Turns the bytes of an unknown picture's file over but for the first."""
    data = bytearray(path.read_bytes())
    for i in range(1, len(data)):
        data[i] ^= 0xFF
    path.write_bytes(bytes(data))


def test_pack_and_patch_give_kelvane_packs_containers(tmp_path, sample):
    packer = program("KELVANE_PACK")
    source = copy_into(sample, tmp_path)
    kelvane.extract(source)
    folder = Path(kelvane.image_folder_of(source))
    unknown = sorted(folder.glob("*.unkn"))[0]
    _edit(unknown)

    report = kelvane.pack(source, folder, tmp_path / "mine.raw", jobs=2)
    subprocess.run([packer, "-q", str(source), str(folder), "-o", str(tmp_path / "theirs.raw")],
                   check=True)
    assert (tmp_path / "mine.raw").read_bytes() == (tmp_path / "theirs.raw").read_bytes()
    assert [name for _, name, _ in report.changed] == [unknown.name]
    assert pickle.loads(pickle.dumps(report)) == report

    made = kelvane.pack(source, folder, patch=tmp_path / "edits.kpatch")
    assert [e.from_name for e in made.edits] == [unknown.name]
    assert made.patch_sha256 is not None
    kelvane.apply_patch(source, tmp_path / "edits.kpatch", tmp_path / "applied.raw")
    assert (tmp_path / "applied.raw").read_bytes() == (tmp_path / "mine.raw").read_bytes()

    # Onto another version whose picture changed otherwise: a conflict, unless told which stays.
    _edit(unknown)
    (folder / unknown.name).write_bytes(unknown.read_bytes()[:1] + b"mine" * 30)
    with pytest.raises(kelvane.RefusedError) as refused:
        kelvane.pack(tmp_path / "mine.raw", folder, tmp_path / "carried.raw", base=source)
    assert len(refused.value.refusals) == 1 and "--keep-mine" in refused.value.refusals[0]
    assert not (tmp_path / "carried.raw").exists()
    carried = kelvane.pack(tmp_path / "mine.raw", folder, tmp_path / "carried.raw", base=source,
                           keep="theirs")
    assert [(e.carried, e.applied) for e in carried.edits] == [("changed", False)]
    assert (tmp_path / "carried.raw").read_bytes() == (tmp_path / "mine.raw").read_bytes()


def test_refusals_are_all_told(tmp_path, sample):
    source = copy_into(sample, tmp_path)
    kelvane.extract(source)
    folder = Path(kelvane.image_folder_of(source))
    pngs = sorted(folder.glob("*.png"))
    pngs[0].write_bytes(b"\x89PNG broken")
    pngs[1].write_bytes(b"\x89PNG broken too")
    with pytest.raises(kelvane.RefusedError) as refused:
        kelvane.pack(source, folder, dry_run=True)
    assert len(refused.value.refusals) == 2
    with pytest.raises(ValueError):
        kelvane.pack(source, folder)  # neither output, in_place nor dry_run
