"""The Python package against kelvane-extract: the same files, entries and verdicts, clean
errors on hostile containers, any name a file can have, many threads, and no memory kept."""

import concurrent.futures
import hashlib
import io
import json
import os
import subprocess
import threading
from pathlib import Path

import numpy
import pytest

import kelvane
from conftest import ROOT, copy_into, files_of


def json_records(extractor, *args):
    done = subprocess.run([extractor, "--json", *map(str, args)], capture_output=True, text=True)
    return [json.loads(line) for line in done.stdout.splitlines()], done


def containers(sample, packs):
    return [sample, *packs]


def test_extract_writes_the_files_of_the_command_line(tmp_path, extractor, sample, packs):
    for source in containers(sample, packs):
        mine = copy_into(source, tmp_path / "api" / source.stem)
        theirs = copy_into(source, tmp_path / "cli" / source.stem)
        summary = kelvane.extract(mine, jobs=2)
        records, done = json_records(extractor, theirs)
        assert done.returncode == 0, done.stderr
        assert files_of(Path(summary.folder)) == files_of(Path(kelvane.image_folder_of(theirs)))
        end = records[-1]
        assert end["type"] == "summary" and end["completed"]
        assert (summary.png_from_blocks, summary.stored_png, summary.unknown) == \
            (end["written"]["block"], end["written"]["png"], end["written"]["unknown"])
        assert (summary.skipped, summary.repeated, summary.taken, summary.total_entries) == \
            (end["skipped"], end["repeated"], end["taken"], end["entries"])
        assert (summary.bytes_written, summary.bytes_inflated) == \
            (end["bytes"], end["inflated_bytes"])
        assert summary.complete
        assert summary.bytes_written == sum(len(b) for b in files_of(Path(summary.folder)).values())


def test_gallery_is_the_command_lines_page(tmp_path, monkeypatch, extractor, sample, packs):
    """The page of extract(gallery=True) is kelvane-extract --gallery's, but for the key of its
    style and script, which each page draws anew, and the whole path of its source, which is
    another folder's; a page of the user's is kept."""
    import re

    def page(folder):
        text = re.sub(r"nonce-?[0-9a-f]{32}|nonce=\"[0-9a-f]{32}\"", "NONCE",
                      (folder / "index.html").read_text(encoding="utf-8"))
        return re.sub(r'data-shell="[^"]*"', "SHELL", text)

    for source in (sample, packs[0]):
        mine = copy_into(source, tmp_path / "api" / source.stem)
        theirs = copy_into(source, tmp_path / "cli" / source.stem)
        # Each given by its name alone, as the page shows the source as given.
        monkeypatch.chdir(mine.parent)
        summary = kelvane.extract(mine.name, gallery=True)
        subprocess.run([extractor, "--quiet", "--gallery", theirs.name], check=True,
                       capture_output=True, cwd=theirs.parent)
        folder = Path(kelvane.image_folder_of(theirs))
        assert summary.gallery == os.path.join(summary.folder, "index.html")
        assert page(mine.parent / summary.folder) == page(folder)
        assert "NONCE" in page(folder) and "SHELL" in page(folder)
    assert kelvane.extract(mine).gallery is None
    own = copy_into(sample, tmp_path / "own")
    folder = Path(kelvane.image_folder_of(own))
    folder.mkdir()
    (folder / "index.html").write_text("mine")
    with pytest.raises(kelvane.FolderError, match="is not a gallery page of kelvane's"):
        kelvane.extract(own, gallery=True)
    assert [p.name for p in folder.iterdir()] == ["index.html"]
    assert (folder / "index.html").read_text() == "mine"


def test_entries_and_pictures_are_those_extraction_writes(tmp_path, extractor, sample, packs):
    from PIL import Image

    for source in containers(sample, packs):
        theirs = copy_into(source, tmp_path / source.stem)
        subprocess.run([extractor, "--quiet", str(theirs)], check=True)
        written = files_of(Path(kelvane.image_folder_of(theirs)))
        listed = [r for r in json_records(extractor, "--list", source)[0] if r["type"] == "entry"]
        with kelvane.open(source) as container:
            found = container.inspect()
            assert len(found.entries) == len(listed) == len(container)
            for entry, record in zip(found.entries, listed):
                assert (entry.index, entry.data_start, entry.data_length) == \
                    (record["index"], record["start"], record["length"])
                assert (entry.kind, entry.height, entry.pixel_bytes) == \
                    (record.get("kind"), record.get("height"), record.get("pixel_bytes"))
                assert entry.action == record["action"]
                assert container[entry.index].file_name == entry.file_name
                if entry.action != "write":
                    continue
                data = entry.file()
                assert data == written[entry.file_name], entry
                if entry.kind in ("block", "png"):
                    pixels = entry.pixels()
                    assert pixels.shape == (entry.height, entry.width, 4)
                    # An independent reader of the PNG file finds the same pixels, for a stored
                    # PNG file and a pixel block alike.
                    decoded = numpy.asarray(Image.open(io.BytesIO(data)).convert("RGBA"))
                    assert numpy.array_equal(pixels, decoded)
                    assert numpy.array_equal(numpy.asarray(entry.to_pil().convert("RGBA")),
                                             decoded)
                elif entry.kind == "unknown":
                    with pytest.raises(kelvane.InvalidArgumentError):
                        entry.png()


def test_test_gives_the_verdict_of_the_command_line(tmp_path, extractor, sample):
    damaged = tmp_path / "cut.raw"
    damaged.write_bytes(sample.read_bytes()[:20000])
    for source in (sample, damaged):
        done = subprocess.run([extractor, "--test", "--quiet", str(source)], capture_output=True)
        assert kelvane.test(source).passes == (done.returncode == 0)
    assert not kelvane.test(damaged).passes
    assert kelvane.test(sample).passes and not kelvane.test(sample, strict=True).passes


def test_verdicts_are_the_command_lines_whatever_is_chosen(tmp_path, extractor, sample):
    """extract raises exactly when kelvane-extract exits non-zero, test passes exactly when
    kelvane-extract --test exits 0, on a whole and on a cut-short container, with and without a
    choice of entries."""
    cut = tmp_path / "cut.raw"
    cut.write_bytes(sample.read_bytes()[:20000])
    choices = [({}, []), ({"widths": [32]}, ["--width", "32"]), ({"kinds": "png"}, ["--kind", "png"]),
               ({"indices": [0]}, ["--index", "0"])]
    for source in (sample, cut):
        for i, (chosen, options) in enumerate(choices):
            folder = tmp_path / f"{source.stem}-{i}"
            folder.mkdir()
            done = subprocess.run([extractor, "--quiet", *options, "-C", str(folder / "cli"),
                                   str(source)], capture_output=True, text=True)
            try:
                kelvane.extract(source, folder / "api", **chosen)
                raised = None
            except kelvane.Error as e:
                raised = e
            assert (raised is not None) == (done.returncode != 0), (source, options)
            if raised is not None:
                assert isinstance(raised, kelvane.LayoutError)
                assert str(raised) in done.stderr
                assert raised.summary.past_end == 6 and not raised.summary.complete
                written = folder / "api"
                files = list(written.iterdir()) if written.exists() else []
                assert raised.summary.bytes_written == sum(p.stat().st_size for p in files)
        tested = subprocess.run([extractor, "--test", "--quiet", str(source)], capture_output=True)
        assert kelvane.test(source).passes == (tested.returncode == 0)


def test_errors_are_the_command_lines(tmp_path, extractor, sample):
    cases = [
        (tmp_path / "missing.raw", {}, kelvane.NotFoundError),
        (ROOT / "README.md", {}, kelvane.LayoutError),
        (sample, {"max_inflated": 1000}, kelvane.InflateBudgetError),
        (sample, {"max_output": 1000}, kelvane.OutputBudgetError),
    ]
    for source, limits, error in cases:
        with pytest.raises(error) as raised:
            kelvane.extract(source, tmp_path / "out", **limits)
        assert isinstance(raised.value, kelvane.Error)
        options = [f"--max-{k.split('_')[1]}={v}" for k, v in limits.items()]
        done = subprocess.run([extractor, *options, "-C", str(tmp_path / "cli"), str(source)],
                              capture_output=True, text=True)
        assert done.returncode != 0
        assert str(raised.value) in done.stderr


def test_a_stored_png_that_cannot_be_read_has_no_pixels(tmp_path, extractor, sample):
    # Entry 8 of the sample is a stored PNG file of 558 bytes at 26992: its pixel data damaged,
    # it is still written as it is, but it has no pixels, and an icon cannot hold it.
    data = bytearray(sample.read_bytes())
    for at in range(26992 + 120, 26992 + 140):
        data[at] ^= 0x5A
    with kelvane.from_bytes(bytes(data)) as container:
        assert container[8].kind == "png"
        assert container[8].file() == bytes(data[26992:26992 + 558])
        with pytest.raises(kelvane.PictureError, match="entry 8 at 26992, width 16: it is no PNG file that can be read"):
            container[8].pixels()
    damaged = tmp_path / "damaged.raw"
    damaged.write_bytes(bytes(data))
    done = subprocess.run([extractor, "--ico", str(tmp_path / "a.ico"), "--index", "8",
                           str(damaged)], capture_output=True, text=True)
    assert done.returncode == 1 and "entry 8 at 26992" in done.stderr and "can be read" in done.stderr
    assert not (tmp_path / "a.ico").exists()


def test_each_error_has_the_code_of_what_went_wrong(tmp_path, sample):
    # A folder is no file to read, and an entry past the directory is the caller's mistake:
    # neither is a container's layout.
    with pytest.raises(kelvane.NotFoundError, match="file not found!"):
        kelvane.open(tmp_path)
    with pytest.raises(kelvane.InvalidArgumentError, match="There is no entry 99"):
        kelvane.extract(sample, tmp_path / "out", indices=[99])
    with kelvane.open(sample) as container:
        with pytest.raises(kelvane.InvalidArgumentError, match="There is no entry 99"):
            container.inspect(indices=[99])


def test_errors_and_findings_carry_what_the_library_says(tmp_path, sample):
    # A pixel block whose stream is damaged (entry 2 of the sample, at 1838): the inspection says
    # where an extraction would end, and why, in the entry it found there.
    data = bytearray(sample.read_bytes())
    for at in range(1838 + 40, 1838 + 60):
        data[at] ^= 0x5A
    damaged = tmp_path / "damaged.raw"
    damaged.write_bytes(bytes(data))
    found = kelvane.test(damaged)
    assert not found.passes and found.ends_at == 2
    assert found.ending is not None and found.ending.index == 2
    assert found.ending.action == "fail" and found.ending.reason
    # An inspection stopped early raises with what it had found; an error's own words apart.
    # Off the main thread the progress function is called as the work goes, so that it stops
    # at the third entry whatever the load (on the main thread the work may end first).
    def stopped_early():
        with kelvane.open(sample) as container:
            container.inspect(jobs=1, progress=lambda done, total: done < 3)

    with pytest.raises(kelvane.CancelledError) as stopped:
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            pool.submit(stopped_early).result()
    assert stopped.value.found is not None and 0 < stopped.value.found.taken < 14
    with pytest.raises(kelvane.NotFoundError) as missing:
        kelvane.test(tmp_path / "missing.raw")
    assert missing.value.brief == "file not found!" and missing.value.found is not None


def test_an_extraction_that_fails_tells_what_it_wrote(tmp_path, extractor, sample):
    """The Error that ends a run has the run's summary until then, as the command line's last
    record gives it, with the entry whose picture failed."""
    data = bytearray(sample.read_bytes())
    with kelvane.open(sample) as container:
        blocks = [e for e in container if e.kind == "block"]
    broken = blocks[len(blocks) // 2]
    for k in range(8, broken.data_length - 8):
        data[broken.data_start + k] ^= 0x5A
    source = tmp_path / "api" / "broken.raw"
    source.parent.mkdir()
    source.write_bytes(data)
    with pytest.raises(kelvane.PictureError) as raised:
        kelvane.extract(source)
    done = raised.value.summary
    cli = copy_into(source, tmp_path / "cli")
    records, run = json_records(extractor, cli)
    end = records[-1]
    assert run.returncode == 1 and not end["completed"]
    assert str(raised.value) in run.stderr
    assert (done.png_from_blocks, done.stored_png, done.unknown) == \
        (end["written"]["block"], end["written"]["png"], end["written"]["unknown"])
    assert done.bytes_written == end["bytes"] > 0
    assert not done.complete
    assert done.failed.index == end["ends_at"]["index"] == broken.index
    assert done.failed.action == "fail" and done.failed.reason == end["ends_at"]["reason"]
    assert files_of(Path(done.folder)) == files_of(Path(kelvane.image_folder_of(cli)))


def test_records_are_the_librarys_and_travel_whole(tmp_path, sample):
    """Header, Entry, Inspection and Summary are the library's own records: frozen, shown and
    compared by their fields, copied, and pickled whole (as Dask sends them) at every protocol, an
    error with what it carries too; a pickled entry belongs to no container, a copied one keeps
    its own."""
    import copy
    import pickle
    import unittest.mock

    cut = tmp_path / "cut.raw"
    cut.write_bytes(sample.read_bytes()[:20000])
    with pytest.raises(kelvane.LayoutError) as raised:
        kelvane.extract(cut)
    with kelvane.open(sample) as container:
        found = container.inspect(jobs=2)
        records = [container.header, container[2], found.entries[4], found,
                   kelvane.test(cut, strict=True), kelvane.extract(sample, tmp_path / "out"),
                   raised.value.summary]
        for record in records:
            for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
                again = pickle.loads(pickle.dumps(record, protocol))
                assert type(again) is type(record) and again == record, (protocol, record)
            assert repr(again) == repr(record)
            assert copy.copy(record) == copy.deepcopy(record) == record
            assert repr(record).startswith(type(record).__name__ + "(")
            field = record.__match_args__[0]
            with pytest.raises(AttributeError):
                setattr(record, field, getattr(record, field))
        assert found.entries[4].file() == container[4].file()
        assert copy.copy(found.entries[4]).file() == copy.deepcopy(found).entries[4].file()
        assert container[2] == unittest.mock.ANY  # an equality that is not its own is asked
        with pytest.raises(IndexError, match=f"entry {2**70} is not in the directory of 14"):
            container[2**70]
        # The field an entry's file size had before 1.3.
        stored = next(e for e in found.entries if e.kind == "png")
        assert stored.bytes == stored.file_size == len(stored.file())
    assert hash(records[1]) == hash(pickle.loads(pickle.dumps(records[1])))
    assert records[1] != found.entries[2]  # what an inspection adds is part of the entry
    assert records[4].passes is records[4].passes_strictly is False
    assert raised.value.summary.past_end == 6
    again = pickle.loads(pickle.dumps(raised.value))
    assert type(again) is kelvane.LayoutError and str(again) == str(raised.value)
    assert again.summary == raised.value.summary and again.brief == raised.value.brief
    with pytest.raises(kelvane.InvalidArgumentError, match="belongs to no container"):
        pickle.loads(pickle.dumps(found.entries[4])).file()
    # Whatever makes one (a pickle of no fields, __new__ alone), a record or container is a whole
    # one: of no fields set, or closed.
    assert pickle.loads(b"\x80\x02ckelvane._kelvane\nInspection\n)\x81.").entries == []
    for cls in (kelvane.Header, kelvane.Entry, kelvane.Inspection, kelvane.Summary):
        assert repr(cls.__new__(cls)).startswith(cls.__name__ + "(")
    with pytest.raises(kelvane.InvalidArgumentError, match="belongs to no container"):
        kelvane.Entry.__new__(kelvane.Entry).file()
    with pytest.raises(kelvane.InvalidArgumentError, match="the container is closed"):
        len(kelvane.Container.__new__(kelvane.Container))
    with pytest.raises(TypeError, match="the field width of the state is 300"):
        kelvane.Entry.__new__(kelvane.Entry, {"width": 300})


def test_hostile_containers_raise_clean_errors(tmp_path):
    corpus = sorted((ROOT / "fuzz" / "corpus" / "extract").iterdir()) + \
        sorted((ROOT / "fuzz" / "regressions" / "extract").iterdir())
    assert len(corpus) > 100
    outcomes = {"opened": 0, "refused": 0}
    for path in corpus:
        try:
            container = kelvane.from_bytes(path.read_bytes())
        except kelvane.LayoutError:
            outcomes["refused"] += 1
            continue
        outcomes["opened"] += 1
        with container:
            found = container.inspect(jobs=2, max_inflated=64 << 20)
            for entry in found.entries[:64]:
                try:
                    entry.file()
                    if entry.kind == "block":
                        entry.pixels()
                except kelvane.Error:
                    pass
    assert outcomes["opened"] > 0 and outcomes["refused"] > 0


def test_any_name_a_file_has(tmp_path, sample):
    names = [b"caf\xe9 \xff.raw", "ünïcode.raw"]
    for name in names:
        folder = os.fsencode(tmp_path) if isinstance(name, bytes) else tmp_path
        source = os.path.join(folder, name)
        with open(source, "wb") as f:
            f.write(sample.read_bytes())
        assert len(kelvane.open(source)) == 14
        summary = kelvane.extract(source)
        assert summary.folder == os.fsdecode(source)[:-4] + "_img"
        assert len(os.listdir(summary.folder)) == 13  # 9 blocks, 3 PNG files, 1 unknown
    with kelvane.open(Path(sample)) as container:
        assert container.header.marker == 100
    with pytest.raises(kelvane.InvalidArgumentError):
        container[0].file()  # closed


def test_progress_reports_and_stops(tmp_path, packs):
    seen = []
    kelvane.extract(packs[0], tmp_path / "a", progress=lambda done, total: seen.append((done, total)))
    assert seen and seen[-1][0] == seen[-1][1] and seen == sorted(seen)
    with pytest.raises(kelvane.CancelledError):
        kelvane.extract(packs[0], tmp_path / "b", progress=lambda done, total: done < 5)

    def fails(done, total):
        raise KeyError("from the callback")

    with pytest.raises(KeyError):
        kelvane.open(packs[0]).inspect(progress=fails)


def on_threads(work, count):
    """Calls work(0) to work(count - 1) on a thread each, all at once: what they raised."""
    errors = []

    def guarded(i):
        try:
            work(i)
        except Exception as e:  # noqa: BLE001 - given back
            errors.append(e)

    threads = [threading.Thread(target=guarded, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors


def test_many_threads_at_once(tmp_path, packs):
    def digest(source):
        with kelvane.open(source) as container:
            h = hashlib.sha256()
            for entry in container.inspect(jobs=1).entries:
                if entry.action == "write":
                    h.update(entry.file())
            return h.hexdigest()

    expected = [digest(p) for p in packs]
    results = {}

    def work(i):
        results[i] = digest(packs[i % 2])
        kelvane.extract(packs[i % 2], tmp_path / f"t{i}", jobs=1)

    assert not on_threads(work, 8)
    assert all(results[i] == expected[i % 2] for i in range(8))
    assert len({tuple(sorted(files_of(tmp_path / f"t{i}").items())) for i in (0, 2, 4, 6)}) == 1


def test_threads_shared_by_calls_on_many_threads(tmp_path, packs):
    """Extractions and tests from eight Python threads on one set of three worker threads: each
    call's files and verdict are those it gives on threads of its own."""
    for i, p in enumerate(packs):
        kelvane.extract(p, tmp_path / f"alone{i}")
    alone = [files_of(tmp_path / f"alone{i}") for i in range(len(packs))]
    workers = kelvane.Workers(3)
    assert workers.count == 3 and repr(workers) == "kelvane.Workers(3)"
    results = {}

    def work(i):
        kelvane.extract(packs[i % 2], tmp_path / f"s{i}", jobs=(0, 2)[i // 4], workers=workers)
        verdict = kelvane.test(packs[i % 2], workers=workers).passes
        results[i] = (files_of(tmp_path / f"s{i}"), verdict)

    assert not on_threads(work, 8)
    assert all(results[i] == (alone[i % 2], True) for i in range(8))
    with pytest.raises(TypeError):
        kelvane.extract(packs[0], tmp_path / "x", workers=3)


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_no_memory_kept_over_many_opens(sample):
    data = sample.read_bytes()

    def round_of_opens(count):
        for i in range(count):
            with (kelvane.open(sample) if i % 2 else kelvane.from_bytes(data)) as container:
                container[0].pixels()
                container[1].file()

    round_of_opens(500)  # the allocator's pools and the interpreter's caches settle
    before = resident_bytes()
    round_of_opens(10_000)
    grown = resident_bytes() - before
    # 10,000 containers of 32 KB kept would be 320 MB; pixels and files more.
    assert grown < 8 << 20, f"resident memory grew by {grown} bytes"
