"""The package as archive tools are used: past damaged pictures, by names of files, and
containers opened by Pillow as images of many frames."""

import os
import subprocess
import sys
from pathlib import Path

import numpy
import pytest
from PIL import Image, ImageSequence, PngImagePlugin, UnidentifiedImageError

import kelvane

from conftest import ROOT, files_of


def damaged(sample: Path, folder: Path, entries=(3,)) -> Path:
    """The sample with the streams of `entries` garbled in their middle."""
    data = bytearray(sample.read_bytes())
    with kelvane.open(sample) as container:
        for index in entries:
            entry = container[index]
            middle = entry.data_start + entry.data_length // 3
            for at in range(middle, middle + 40):
                data[at] ^= 0x5A
    path = folder / "damaged.raw"
    path.write_bytes(bytes(data))
    return path


def test_keep_going_writes_every_other_picture_and_raises_at_the_end(tmp_path, extractor, sample):
    source = damaged(sample, tmp_path, (3, 6))
    with pytest.raises(kelvane.PictureError) as raised:
        kelvane.extract(source, tmp_path / "lib", keep_going=True)
    summary = raised.value.summary
    assert [entry.index for entry in summary.failures] == [3, 6]
    assert all(entry.action == "fail" and entry.reason for entry in summary.failures)
    # The files are those of the command line's run with --keep-going, which fails too.
    run = subprocess.run([extractor, "--keep-going", "-q", "-C", str(tmp_path / "cli"),
                          str(source)], capture_output=True)
    assert run.returncode == 1
    assert files_of(tmp_path / "lib") == files_of(tmp_path / "cli" / "damaged_img")
    assert len(files_of(tmp_path / "lib")) == 11  # 13 files less the two
    # Without it the run ends at the first.
    with pytest.raises(kelvane.PictureError) as ended:
        kelvane.extract(source, tmp_path / "plain")
    assert ended.value.summary.failed.index == 3
    assert ended.value.summary.failures == []


def test_names_choose_as_the_command_line_does(tmp_path, extractor, sample):
    for names in ("*.unkn", ["16-*", "32-*"], ["[!1]*.png"]):
        folder = tmp_path / str(abs(hash(str(names))))
        summary = kelvane.extract(sample, folder, names=names)
        patterns = [names] if isinstance(names, str) else names
        args = [extractor, "-q", "-C", str(tmp_path / "cli")]
        for pattern in patterns:
            args += ["--name", pattern]
        cli = tmp_path / "cli" / "icons_img"
        subprocess.run(args + [str(sample)], check=True)
        assert files_of(folder) == files_of(cli)
        assert summary.taken == len(files_of(cli))
        listed = kelvane.open(sample).inspect(names=names).entries
        assert {entry.file_name for entry in listed} == set(files_of(cli))
        for path in cli.iterdir():
            path.unlink()
    for wrong, error in (([3], TypeError), (b"16-*", TypeError), ("", ValueError),
                         ("\udcff", ValueError)):
        with pytest.raises(error):
            kelvane.extract(sample, tmp_path / "typed", names=wrong)


def test_pillow_opens_a_container_as_frames_of_its_pictures(sample):
    with kelvane.open(sample) as container:
        pictures = [entry for entry in container.inspect().entries
                    if entry.kind in ("block", "png") and entry.action == "write"]
        expected = [entry.pixels() for entry in pictures]
    with Image.open(sample) as image:
        assert image.format == "KELVANE"
        assert image.n_frames == len(pictures)
        frames = 0
        for frame, entry, rgba in zip(ImageSequence.Iterator(image), pictures, expected):
            assert frame.mode == "RGBA"
            assert frame.size == (entry.width, entry.height)
            assert frame.info["entry"].index == entry.index
            assert numpy.array_equal(numpy.asarray(frame.convert("RGBA")), rgba)
            frames += 1
        assert frames == len(pictures)
        image.seek(2)
        assert image.tell() == 2
        with pytest.raises(EOFError):
            image.seek(image.n_frames)


def test_pillow_leaves_other_files_to_itself_and_tells_damage_in_kelvanes_words(tmp_path, sample):
    text = tmp_path / "notes.raw"
    text.write_bytes(b"no pictures in here\n" * 100)
    with pytest.raises(UnidentifiedImageError):
        Image.open(text)
    # A PNG file whose text names the marker is Pillow's PNG all the same.
    marked = tmp_path / "marked.png"
    note = PngImagePlugin.PngInfo()
    note.add_text("note", "ICON_16BIT_V2")
    Image.new("RGBA", (4, 4)).save(marked, pnginfo=note)
    assert Image.open(marked).format == "PNG"
    # A container cut before its directory, or through its pictures: kelvane's error, at once.
    for length in (200, 1000):
        cut = tmp_path / f"cut{length}.raw"
        cut.write_bytes(sample.read_bytes()[:length])
        with pytest.raises(kelvane.LayoutError):
            Image.open(cut)
    # A damaged picture, the first one too: the others load, that one raises when it is loaded.
    with Image.open(damaged(sample, tmp_path, (0, 3))) as image:
        assert image.size == (16, 16)
        with pytest.raises(kelvane.PictureError):
            image.load()
        image.seek(2)
        image.load()
        image.seek(3)
        with pytest.raises(kelvane.PictureError):
            image.load()


def test_pillow_on_the_fuzz_corpus_raises_only_clean_errors():
    seeds = sorted((ROOT / "fuzz" / "seeds").glob("*/*"))
    assert seeds
    for seed in seeds:
        try:
            with Image.open(seed) as image:
                for frame in range(image.n_frames):
                    image.seek(frame)
                    try:
                        image.load()
                    except kelvane.Error:
                        pass
        except (UnidentifiedImageError, Image.DecompressionBombError, kelvane.Error):
            pass  # what Pillow says of a file it cannot open or of too many pixels, or kelvane


def test_pillow_opens_a_container_under_a_limit_of_address_space(sample):
    """What a frame takes is what the file and its picture hold, not the most a container may
    be: the sample opens and loads under 768 MiB of address space."""
    code = ("import kelvane\nfrom PIL import Image, ImageSequence\n"
            f"frames = [f.load() for f in ImageSequence.Iterator(Image.open({str(sample)!r}))]\n"
            "print(len(frames))\n")

    def limited():
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (768 << 20, 768 << 20))

    done = subprocess.run([sys.executable, "-c", code], preexec_fn=limited, capture_output=True,
                          text=True, env=os.environ)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "12"
