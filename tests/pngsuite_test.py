"""PngSuite, the PNG conformance images, through kelvane-pack: every valid image put in place of a
pixel block of its size comes back from an extraction of the new container as its 8-bit RGBA
pixels (16-bit samples rounded, palettes and grey expanded, tRNS made alpha, gamma not applied),
as a reader of this test's own decodes them, libpng nowhere in the reckoning; every corrupt one
(x*.png) is refused with the file named, and no container is written.

Usage: pngsuite_test.py EXTRACTOR PACKER PNGSUITE_FOLDER
Exits 77 (skipped) when the folder is absent: the images are not part of the repository."""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

extractor, packer, suite = sys.argv[1], sys.argv[2], sys.argv[3]
if not os.path.isdir(suite):
    print(f"pngsuite: skipped: {suite} is absent (the images stay out of the repository)")
    sys.exit(77)

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
# Adam7: where each pass starts and how far it steps, across and down.
PASSES = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
          (0, 1, 1, 2)]


class Picture:
    """A PNG file read by this test: its header, palette and transparency, and its samples."""

    def __init__(self, data):
        if data[:8] != b"\x89PNG\r\n\x1a\n":
            raise ValueError("no signature")
        at, idat, self.palette, self.trns = 8, b"", None, None
        while at < len(data):
            length, kind = struct.unpack(">I4s", data[at:at + 8])
            body = data[at + 8:at + 8 + length]
            if kind == b"IHDR":
                (self.width, self.height, self.depth, self.kind, _, _,
                 self.interlace) = struct.unpack(">IIBBBBB", body)
            elif kind == b"PLTE":
                self.palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
            elif kind == b"tRNS":
                self.trns = body
            elif kind == b"IDAT":
                idat += body
            elif kind == b"IEND":
                break
            at += 12 + length
        self.samples = self.unfiltered(zlib.decompress(idat))

    def unfiltered(self, stream):
        """The samples of every pixel, row by row, passes put together."""
        channels, depth = CHANNELS[self.kind], self.depth
        step = max(1, channels * depth // 8)  # bytes a filter looks back
        grid = [[None] * self.width for _ in range(self.height)]
        passes = PASSES if self.interlace else [(0, 0, 1, 1)]
        at = 0
        for x0, y0, dx, dy in passes:
            width = (self.width - x0 + dx - 1) // dx
            height = (self.height - y0 + dy - 1) // dy
            if width <= 0 or height <= 0:
                continue
            stride = (width * channels * depth + 7) // 8
            above = bytearray(stride)
            for row in range(height):
                kind, line = stream[at], bytearray(stream[at + 1:at + 1 + stride])
                at += 1 + stride
                for i in range(stride):
                    a = line[i - step] if i >= step else 0
                    b = above[i]
                    c = above[i - step] if i >= step else 0
                    if kind == 1:
                        line[i] = (line[i] + a) & 255
                    elif kind == 2:
                        line[i] = (line[i] + b) & 255
                    elif kind == 3:
                        line[i] = (line[i] + (a + b) // 2) & 255
                    elif kind == 4:
                        p = a + b - c
                        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                        line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc
                                              else c)) & 255
                above = line
                values = []
                if depth == 16:
                    values = [line[i] << 8 | line[i + 1] for i in range(0, len(line), 2)]
                elif depth == 8:
                    values = list(line)
                else:
                    for byte in line:
                        for shift in range(8 - depth, -1, -depth):
                            values.append(byte >> shift & ((1 << depth) - 1))
                for x in range(width):
                    grid[y0 + row * dy][x0 + x * dx] = tuple(values[x * channels:(x + 1) *
                                                                    channels])
        return grid

    def rgba(self):
        """8-bit red, green, blue and alpha, rows top to bottom."""
        most = (1 << self.depth) - 1

        def eight(v):  # the nearest 8-bit value: rounded, never truncated
            return (v * 255 + most // 2) // most

        key = None
        if self.trns is not None and self.kind == 0:
            key = (struct.unpack(">H", self.trns[:2])[0],)
        elif self.trns is not None and self.kind == 2:
            key = struct.unpack(">HHH", self.trns[:6])
        out = bytearray()
        for row in self.samples:
            for pixel in row:
                if self.kind == 3:
                    r, g, b = self.palette[pixel[0]]
                    alpha = self.trns[pixel[0]] if self.trns and pixel[0] < len(self.trns) else 255
                    out += bytes((r, g, b, alpha))
                    continue
                colour = pixel[:3] if self.kind in (2, 6) else pixel[:1] * 3
                alpha = eight(pixel[-1]) if self.kind in (4, 6) else (
                    0 if key is not None and tuple(pixel[:len(key)]) == key else 255)
                out += bytes([eight(v) for v in colour] + [alpha])
        return bytes(out)


def container(width, rows):
    """A container of one pixel block of `width` x `rows`, clear black."""
    block = zlib.compress(bytes(4 * width * rows))
    marker, pheader = 100, 0
    offset = marker + 60 + 2 * pheader
    picbase = offset + 3 * (pheader + 2) + 4
    head = bytearray(marker - 12) + struct.pack("<ii", 4096, -1) + bytearray(4)
    head += b"ICON_16BIT_V2" + bytearray(27) + struct.pack("<i", pheader) + bytearray(12)
    head += struct.pack("<i", picbase - (marker - 12))
    record = bytes([0, width]) + bytearray(10) + block
    head += struct.pack("<I", 0)[:3] + struct.pack("<I", len(record))[:3]
    return bytes(head + bytearray(picbase - len(head)) + record)


failures, valid, corrupt = 0, 0, 0


def fail(what):
    global failures
    failures += 1
    print(f"FAIL: {what}")


def run(*args):
    return subprocess.run([*map(str, args)], capture_output=True, text=True)


with tempfile.TemporaryDirectory() as work:
    for name in sorted(n for n in os.listdir(suite) if n.endswith(".png")):
        data = open(os.path.join(suite, name), "rb").read()
        refused = name.startswith("x")
        width, height = struct.unpack(">II", data[16:24]) if len(data) >= 24 else (32, 32)
        if not refused:
            expected = Picture(data).rgba()
        if not 1 <= width <= 255:
            width = 32  # a corrupt header's: any block will do
        source = os.path.join(work, "c.raw")
        folder = os.path.join(work, "c_img")
        made = os.path.join(work, "new.raw")
        for path in (source, made):
            if os.path.exists(path):
                os.remove(path)
        subprocess.run(["rm", "-rf", folder, os.path.join(work, "new_img")], check=True)
        open(source, "wb").write(container(width, height if 0 < height < 4096 else 32))
        done = run(extractor, "--quiet", source)
        files = os.listdir(folder) if done.returncode == 0 else []
        if len(files) != 1:
            fail(f"{name}: the container made for it gave {files} ({done.stderr.strip()})")
            continue
        open(os.path.join(folder, files[0]), "wb").write(data)
        packed = run(packer, "--quiet", source, folder, "-o", made)
        if refused:
            corrupt += 1
            if packed.returncode != 1 or not packed.stderr.startswith(
                    f"kelvane-pack: {files[0]}: it is no PNG file that can be read ("):
                fail(f"{name}: not refused with the file named: {packed.stderr.strip()!r}")
            if os.path.exists(made):
                fail(f"{name}: refused, and a container was written")
            continue
        valid += 1
        if packed.returncode != 0:
            fail(f"{name}: refused: {packed.stderr.strip()}")
            continue
        again = run(extractor, "--quiet", made)
        written = os.listdir(os.path.join(work, "new_img")) if again.returncode == 0 else []
        if len(written) != 1:
            fail(f"{name}: the new container gave {written} ({again.stderr.strip()})")
            continue
        back = Picture(open(os.path.join(work, "new_img", written[0]), "rb").read())
        if (back.kind, back.depth) != (6, 8) or back.rgba() != expected:
            fail(f"{name}: it came back as other pixels")

print(f"pngsuite: {valid} valid images back as their pixels, {corrupt} corrupt ones refused, "
      f"{failures} failures")
sys.exit(1 if failures or valid == 0 else 0)
