"""kelvane-extract --ico read by the icon readers of other people: Pillow, GNOME's GdkPixbuf,
icotool and ImageMagick each find, for every picture the icon holds, the very pixels of the file
an extraction writes for its entry; the first picture of each size is the one kept.

Usage: icon_readers_test.py EXTRACTOR SAMPLE
Exits 77 (skipped) when a reader is not installed."""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

extractor, sample = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
try:
    import numpy
    from PIL import Image
    import gi

    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf, GLib
except (ImportError, ValueError) as e:
    print(f"icon readers: skipped: {e}")
    sys.exit(77)
for tool in ("icotool", "convert"):
    if shutil.which(tool) is None:
        print(f"icon readers: skipped: {tool} is not installed")
        sys.exit(77)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def rgba(image):
    return numpy.asarray(image.convert("RGBA"))


def pixbuf_rgba(pixbuf):
    width, height, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
    check(pixbuf.get_has_alpha() and pixbuf.get_n_channels() == 4, "GdkPixbuf: no alpha")
    data = numpy.frombuffer(pixbuf.get_pixels(), numpy.uint8)
    return numpy.stack([data[y * stride:y * stride + width * 4] for y in range(height)]).reshape(
        height, width, 4)


def held(listing, options):
    """The files of the entries an icon of `options` holds: written pictures that are not unknown,
    the first of each size, in directory order."""
    files, sizes = [], set()
    for line in listing.splitlines()[1:]:
        fields = line.split()
        if len(fields) < 8 or fields[7] != "write" or fields[5] == "unknown":
            continue
        size = (int(fields[3]), int(fields[4]))
        if size not in sizes:
            sizes.add(size)
            files.append(fields[6])
    return files


with tempfile.TemporaryDirectory() as work:
    os.chdir(work)
    shutil.copy(sample, "icons.raw")
    subprocess.run([extractor, "--quiet", "icons.raw"], stderr=subprocess.DEVNULL)
    for name, options in (("all", []), ("small", ["--width", "16,32,48"])):
        icon = f"{name}.ico"
        said = subprocess.run([extractor, "--ico", icon, *options, "icons.raw"], text=True,
                              capture_output=True)
        check(said.returncode == 0, f"{name}: exit status {said.returncode}: {said.stderr}")
        listing = subprocess.run([extractor, "--list", *options, "icons.raw"], text=True,
                                 capture_output=True, check=True).stdout
        files = held(listing, options)
        wanted = [rgba(Image.open(os.path.join("icons_img", f))) for f in files]
        sizes = [(w.shape[1], w.shape[0]) for w in wanted]
        check(len(files) == len(set(sizes)), f"{name}: one picture of each size: {sizes}")

        # Pillow: every size the directory holds.
        with Image.open(icon) as image:
            check(image.format == "ICO", f"{name}: Pillow reads {image.format}")
            for size, pixels in zip(sizes, wanted):
                got = rgba(image.ico.getimage(size))
                check(numpy.array_equal(got, pixels), f"{name}: Pillow's {size} differs")
        # GdkPixbuf shows one picture of an icon, its largest.
        try:
            pixbuf = GdkPixbuf.Pixbuf.new_from_file(icon)
        except GLib.Error as e:
            check(False, f"{name}: GdkPixbuf cannot open it: {e.message}")
        else:
            largest = max(range(len(sizes)), key=lambda i: sizes[i][0] * sizes[i][1])
            check(numpy.array_equal(pixbuf_rgba(pixbuf), wanted[largest]),
                  f"{name}: GdkPixbuf's {pixbuf.get_width()}x{pixbuf.get_height()} is not "
                  f"{files[largest]}")
        # icotool and ImageMagick: each picture, in the icon's order.
        os.mkdir(name)
        subprocess.run(["icotool", "-x", "-o", name, icon], check=True)
        taken = sorted(glob.glob(f"{name}/*.png"),
                       key=lambda f: int(re.search(r"_(\d+)_\d+x\d+x\d+\.png$", f).group(1)))
        check(len(taken) == len(files), f"{name}: icotool takes out {len(taken)} pictures")
        subprocess.run(["convert", icon, f"{name}/magick-%d.png"], check=True)
        for i, pixels in enumerate(wanted):
            if i < len(taken):
                check(numpy.array_equal(rgba(Image.open(taken[i])), pixels),
                      f"{name}: icotool's picture {i + 1} is not {files[i]}")
            check(numpy.array_equal(rgba(Image.open(f"{name}/magick-{i}.png")), pixels),
                  f"{name}: ImageMagick's picture {i} is not {files[i]}")
        if name == "small":
            # The sample's stored PNG files of 16, 32 and 48 pixels come after its pixel blocks of
            # those sizes: the blocks are kept, and the line says what was left out.
            check(files == ["16-259.png", "32-1838.png", "48-3315.png"], f"small holds {files}")
            check(said.stdout.strip() ==
                  "Icon: small.ico, 3 pictures (16x16, 32x32, 48x48); 3 pictures of a size "
                  "already held left out (the first of each size is kept)",
                  f"small: the line says {said.stdout!r}")

if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
print("icon readers: every picture as extracted")
