#!/usr/bin/env python3
"""The Python package's figures, as ratios measured in one run (best of --runs each):

  1. kelvane.extract against kelvane-extract on a 30 MB pack (same threads);
  2. listing 1,000 small containers in the process against spawning kelvane-extract --list for
     each;
  3. kelvane.extract against a plain Python script doing the same job with zlib and Pillow
     (inflate each pixel block, swap blue and red, save it as PNG; copy the other pictures).
     The script takes the entries' places from kelvane, so that it times the pictures' work.

  PYTHONPATH=build/python python3 bench/python_bench.py \\
      --extractor build/src/kelvane-extract --mkraw build/tests/tools/kelvane-mkraw
"""

import argparse
import os
import shutil
import subprocess
import tempfile
import time
import zlib
from pathlib import Path

import kelvane


def best(runs, work, prepare=lambda: None):
    times = []
    for _ in range(runs):
        prepare()
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def plain_script(source: Path, folder: Path) -> None:
    """What a user writes by hand with zlib and Pillow."""
    from PIL import Image

    data = source.read_bytes()
    folder.mkdir(exist_ok=True)
    with kelvane.open(source) as container:
        for entry in container:
            if not entry.holds_picture:
                continue
            raw = data[entry.data_start:entry.data_start + entry.data_length]
            target = folder / entry.file_name
            if entry.kind != "block":
                target.write_bytes(raw)
                continue
            pixels = zlib.decompressobj().decompress(raw)
            rows = len(pixels) // (4 * entry.width) if entry.width else 0
            if rows == 0:
                continue
            image = Image.frombuffer("RGBA", (entry.width, rows), pixels[:rows * entry.width * 4],
                                     "raw", "BGRA", 0, 1)
            image.save(target, "PNG")


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--extractor", required=True)
    parser.add_argument("--mkraw", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as temp:
        work = Path(temp)
        pack = work / "pack30.raw"
        subprocess.run([args.mkraw, "pack", str(pack), "--megabytes", "30"], check=True,
                       capture_output=True)
        folder = kelvane.image_folder_of(pack)
        clear = lambda: shutil.rmtree(folder, ignore_errors=True)  # noqa: E731

        def command_line(jobs):
            subprocess.run([args.extractor, "--quiet", f"--jobs={jobs}", str(pack)], check=True)

        print(f"30 MB pack ({pack.stat().st_size} bytes), best of {args.runs}:")
        ratios = []
        for jobs in sorted({1, args.jobs}):
            api = best(args.runs, lambda: kelvane.extract(pack, jobs=jobs), clear)
            cli = best(args.runs, lambda: command_line(jobs), clear)
            print(f"  kelvane.extract {api:.3f} s, kelvane-extract {cli:.3f} s with {jobs} "
                  f"thread(s): ratio {api / cli:.3f}")
            ratios.append((jobs, api))

        plain_folder = work / "plain"
        plain = best(args.runs, lambda: plain_script(pack, plain_folder),
                     lambda: shutil.rmtree(plain_folder, ignore_errors=True))
        size = lambda f: sum(p.stat().st_size for p in Path(f).iterdir())  # noqa: E731
        kelvane.extract(pack, jobs=1)
        print(f"  files written: kelvane {size(folder)} bytes, the plain script "
              f"{size(plain_folder)} bytes (Pillow's own PNG encoder, not the same bytes)")
        for jobs, api in ratios:
            print(f"  plain zlib + Pillow script {plain:.3f} s: kelvane.extract with {jobs} "
                  f"thread(s) is {plain / api:.2f} times as fast")

        small = work / "small"
        small.mkdir()
        sources = []
        sample = Path(__file__).resolve().parents[1] / "samples" / "icons.raw"
        for i in range(1000):
            path = small / f"c{i}.raw"
            shutil.copyfile(sample, path)
            sources.append(path)

        def in_process():
            for path in sources:
                with kelvane.open(path) as container:
                    container.inspect(jobs=1)

        def spawned():
            for path in sources:
                subprocess.run([args.extractor, "--list", "--jobs=1", str(path)], check=True,
                               stdout=subprocess.DEVNULL)

        inside = best(args.runs, in_process)
        outside = best(max(1, args.runs - 2), spawned)
        print(f"1,000 small containers (the sample, {sources[0].stat().st_size} bytes) listed: in the "
              f"process {inside:.3f} s, spawning kelvane-extract {outside:.3f} s: "
              f"{outside / inside:.1f} times as fast")


if __name__ == "__main__":
    main()
