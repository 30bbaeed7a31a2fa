"""The package against hostile callers and moments: buffers of any shape, the first pixels of a
fresh interpreter asked for by many threads at once, Ctrl-C while an extraction waits for its
folder, an extraction that would wait for itself, a PNG file Pillow cannot read, and a picture's
pixels held once."""

import fcntl
import os
import signal
import subprocess
import sys
import textwrap
import time

import numpy
import pytest

import kelvane
from conftest import copy_into, program


def python(code, *args, **options):
    """Runs `code` in an interpreter of its own, with the package this one imports."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code), *map(str, args)],
                          capture_output=True, text=True, **options)


def test_buffers_of_every_shape_are_read_in_c_order(sample):
    data = sample.read_bytes()
    array = numpy.frombuffer(data, dtype=numpy.uint8)
    assert len(data) == 19 * 1693
    shapes = {
        "bytes": data,
        "a bytearray": bytearray(data),
        "a memoryview": memoryview(data),
        "a reversed view of the reversed bytes": memoryview(data[::-1])[::-1],
        "every other byte": memoryview(numpy.repeat(array, 2).tobytes())[::2],
        "a reversed array": array[::-1].copy()[::-1],
        "an array in Fortran order": numpy.asfortranarray(array.reshape(19, 1693)),
        "a transposed array": numpy.ascontiguousarray(array.reshape(19, 1693).T).T,
    }
    with kelvane.from_bytes(data) as container:
        files = [entry.file() for entry in container if entry.holds_picture]
    for what, shape in shapes.items():
        with kelvane.from_bytes(shape) as container:
            assert [e.file() for e in container if e.holds_picture] == files, what
    # A large one that holds no container: refused, never read past or beneath.
    with pytest.raises(kelvane.LayoutError):
        kelvane.from_bytes(memoryview(bytes(64 << 20))[::-1])
    with pytest.raises(TypeError):
        kelvane.from_bytes("not a buffer")


def test_the_first_pixels_of_an_interpreter_from_many_threads_at_once(sample):
    code = """
        import sys, threading, kelvane
        container = kelvane.open(sys.argv[1])
        blocks = [entry for entry in container if entry.kind == "block"]
        start = threading.Barrier(8)
        def work(i):
            start.wait()
            blocks[i % len(blocks)].pixels()
        threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        print("done")
    """
    for _ in range(5):
        done = python(code, sample, timeout=60)
        assert done.stdout == "done\n", done.stderr


def test_ctrl_c_stops_an_extraction_that_waits_for_its_folder(tmp_path, sample):
    source = copy_into(sample, tmp_path)
    folder = tmp_path / "icons_img"
    folder.mkdir()
    held = os.open(folder, os.O_RDONLY)
    try:
        fcntl.flock(held, fcntl.LOCK_EX)  # as another run holds it, for the whole test
        code = """
            import signal, sys, kelvane
            signal.signal(signal.SIGINT, signal.default_int_handler)
            print("waiting", flush=True)
            try:
                kelvane.extract(sys.argv[1], wait=True)
            except KeyboardInterrupt:
                print("interrupted")
        """
        child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(code), str(source)],
                                 stdout=subprocess.PIPE, text=True)
        assert child.stdout.readline() == "waiting\n"
        time.sleep(0.5)  # well into the wait
        child.send_signal(signal.SIGINT)
        # The folder stays held: only the signal can end the wait.
        out, _ = child.communicate(timeout=60)
        assert out == "interrupted\n"
        assert child.returncode == 0
        assert os.listdir(folder) == []
    finally:
        os.close(held)


def test_an_extraction_that_would_wait_for_the_one_it_is_called_from_is_refused(tmp_path, sample):
    """From the progress function of an extraction, on the main thread and on another, in an
    interpreter of its own (that would wait for ever, were it let wait)."""
    source = copy_into(sample, tmp_path)
    done = python("""
        import sys, threading, kelvane

        def nested(source):
            raised = []
            def progress(done, total):
                if not raised:
                    try:
                        kelvane.extract(source, wait=True)
                    except kelvane.Error as e:
                        raised.append(e)
            kelvane.extract(source, progress=progress)
            error, = raised
            print(type(error).__name__, str(error).endswith("waiting for it would never end"))

        nested(sys.argv[1])
        worker = threading.Thread(target=nested, args=(sys.argv[1],))
        worker.start()
        worker.join()
    """, source, timeout=120)
    assert done.stdout == "FolderError True\n" * 2, done.stderr


def test_a_stored_png_that_pillow_cannot_read_is_a_picture_error(sample):
    pytest.importorskip("PIL")
    data = bytearray(sample.read_bytes())
    with kelvane.open(sample) as container:
        stored = next(entry for entry in container if entry.kind == "png")
    for k in range(60, stored.data_length - 20):  # its image data, past its header
        data[stored.data_start + k] ^= 0x33
    with kelvane.from_bytes(bytes(data)) as container:
        with pytest.raises(kelvane.PictureError) as raised:
            container[stored.index].to_pil()
    assert f"entry {stored.index} holds a PNG file that Pillow cannot read" in str(raised.value)
    assert raised.value.brief == "a PNG file that Pillow cannot read"
    assert isinstance(raised.value.__cause__, Exception)  # what Pillow said


def test_the_pixels_of_a_large_block_are_held_once(tmp_path):
    mkraw = program("KELVANE_MKRAW")
    big = tmp_path / "big.raw"
    subprocess.run([mkraw, "one-large", str(big), "--megabytes", "64"], check=True,
                   capture_output=True)
    done = python("""
        import resource, sys, kelvane
        entry = kelvane.open(sys.argv[1])[0]
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        pixels = entry.pixels()
        after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print(pixels.nbytes, (after - before) * 1024)
    """, big, timeout=120)
    nbytes, grown = map(int, done.stdout.split())
    assert nbytes > 63 << 20
    assert grown < nbytes * 5 // 4, f"{grown} bytes more resident for {nbytes} bytes of pixels"
