"""Versions in Python: the comparison is kelvane-diff's, a manifest the command line's, and an
update keeps what it should; the records pickle whole."""

import hashlib
import json
import os
import pickle
import subprocess
from pathlib import Path

import pytest

import kelvane
from conftest import copy_into, files_of, program


def test_diff_names_what_kelvane_diff_names(tmp_path, sample, packs):
    differ = program("KELVANE_DIFF")
    old = copy_into(sample, tmp_path)
    kelvane.extract(old)
    edited = Path(kelvane.image_folder_of(old))
    (edited / sorted(n for n in os.listdir(edited) if n.endswith(".unkn"))[0]).write_bytes(b"x")
    for before, after in [(old, edited), (packs[0], packs[1]), (old, old)]:
        comparison = kelvane.diff(before, after, jobs=2)
        run = subprocess.run([differ, "--json", "--all", str(before), str(after)],
                             capture_output=True, check=False)
        records = [json.loads(line) for line in run.stdout.decode().splitlines()]
        theirs = [(r["change"], r.get("old", {}).get("name"), r.get("new", {}).get("name"))
                  for r in records if r["type"] == "difference"]
        mine = [(d.change, d.before.file_name if d.before else None,
                 d.after.file_name if d.after else None) for d in comparison.differences]
        assert mine == theirs
        assert run.returncode == (1 if comparison.differs else 0)
        assert comparison.count("same") == records[-1]["same"]
        assert pickle.loads(pickle.dumps(comparison)) == comparison
    assert kelvane.diff(old, edited).count("changed") == 1


def test_manifest_and_update_keep_what_they_should(tmp_path, sample):
    source = copy_into(sample, tmp_path)
    summary = kelvane.extract(source, manifest=True)
    folder = Path(summary.folder)
    assert summary.manifest == str(folder / "manifest.jsonl")
    assert summary.sha256 == hashlib.sha256(source.read_bytes()).hexdigest()
    lines = [json.loads(line) for line in Path(summary.manifest).read_text().splitlines()]
    for record in lines[1:]:
        if record["action"] == "write":
            assert record["file_sha256"] == \
                hashlib.sha256((folder / record["name"]).read_bytes()).hexdigest()
    before = files_of(folder)
    edited = sorted(n for n in before if n.endswith(".png"))[0]
    (folder / edited).write_bytes(b"not a picture")
    (folder / "16-99999.png").write_bytes(b"a picture of no entry")
    again = kelvane.extract(source, update=True, delete=True, manifest=True)
    assert (again.kept, again.removed) == (sum(1 for n in before if n != "manifest.jsonl") - 1, 1)
    # The pictures as they were; the manifest now says which files were kept.
    now = files_of(folder)
    assert now.pop("manifest.jsonl") != before.pop("manifest.jsonl")
    assert now == before
    with pytest.raises(ValueError):
        kelvane.extract(source, update=True, no_clobber=True)
