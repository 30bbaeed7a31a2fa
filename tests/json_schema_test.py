#!/usr/bin/python3
"""Every JSON record kelvane-extract writes validates against docs/kelvane-json.schema.json.

Usage: json_schema_test.py SCHEMA KELVANE_EXTRACT KELVANE_MKRAW [KELVANE_PACK [KELVANE_DIFF]]

The containers: the sample, a generated pack, every broken shape, and sources whose names hold
markup, quotes and bytes that are not UTF-8; each extracted, listed and tested, one at a time
and several together. Besides the schema: each source's records are a container record, its
entries and a summary; a name that is not UTF-8 is given in base64 too, byte for byte. The
manifests of the same sources, and kelvane-diff's records of versions of them.
"""
import base64
import json
import os
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed")
    sys.exit(77)  # skipped

schema_path, extractor, mkraw = sys.argv[1:4]
packer = sys.argv[4] if len(sys.argv) > 4 else None
differ = sys.argv[5] if len(sys.argv) > 5 else None
with open(schema_path, encoding="utf-8") as f:
    schema = json.load(f)
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)

failures = 0
records_checked = 0


def fail(what):
    global failures
    failures += 1
    print("FAIL:", what)


def check(args, sources):
    """Runs the extractor with --json, validates each line, and checks the records' order."""
    global records_checked
    run = subprocess.run([extractor, "--json", *args, "--", *sources], capture_output=True)
    lines = run.stdout.split(b"\n")
    if lines[-1] != b"":
        fail(f"{args}: the output does not end with a line's end")
    records = []
    for line in lines[:-1]:
        try:
            text = line.decode("utf-8")  # JSON Lines are UTF-8, whatever the names hold
            record = json.loads(text)
        except (UnicodeDecodeError, json.JSONDecodeError) as error:
            fail(f"{args}: not a JSON line: {line[:80]!r}: {error}")
            continue
        for error in validator.iter_errors(record):
            fail(f"{args}: {record.get('type')} record: {error.message}")
        records.append(record)
        records_checked += 1
    # container, entries..., summary: once for each source, in order.
    at = 0
    for source in sources:
        if at >= len(records) or records[at]["type"] != "container":
            fail(f"{args}: no container record first for {source!r}")
            return
        container = records[at]
        raw = os.fsencode(source)
        named = (base64.b64decode(container["source_base64"]) if "source_base64" in container
                 else container["source"].encode("utf-8"))
        if named != raw:
            fail(f"{args}: the container record names {named!r}, not {raw!r}")
        at += 1
        while at < len(records) and records[at]["type"] == "entry":
            at += 1
        if at >= len(records) or records[at]["type"] != "summary":
            fail(f"{args}: no summary record for {source!r}")
            return
        at += 1
    if at != len(records):
        fail(f"{args}: records after the last summary")


def valid_lines(what, output):
    """Each line of `output` a valid record: the records."""
    global records_checked
    records = []
    for line in output.decode("utf-8").splitlines():
        record = json.loads(line)
        for error in validator.iter_errors(record):
            fail(f"{what}: {error.message} in {line[:200]}")
        records_checked += 1
        records.append(record)
    return records


def check_manifest(source):
    """kelvane-extract --manifest=-: a manifest record, then the entries with their digests."""
    run = subprocess.run([extractor, "--manifest=-", source], capture_output=True)
    records = valid_lines(f"manifest of {source!r}", run.stdout)
    if run.returncode != 0:
        return records
    if not records or records[0]["type"] != "manifest":
        fail(f"manifest of {source!r}: no manifest record first")
    elif any(r["type"] != "entry" for r in records[1:]):
        fail(f"manifest of {source!r}: records other than entries after the first")
    return records


def check_diff(args, status):
    """kelvane-diff --json: a diff record, differences, a summary; the exit status expected."""
    run = subprocess.run([differ, "--json", *args], capture_output=True)
    records = valid_lines(f"diff {args}", run.stdout)
    if run.returncode != status:
        fail(f"diff {args}: exit status {run.returncode}, not {status}: {run.stderr[:200]!r}")
    types = [r["type"] for r in records]
    if status != 2 and (types[:1] != ["diff"] or types[-1:] != ["diff_summary"] or
                        any(t != "difference" for t in types[1:-1])):
        fail(f"diff {args}: records {types}")


def check_pack(args, expect):
    """Runs the packer with --json: one record, valid, with the fields `expect` names."""
    global records_checked
    run = subprocess.run([packer, "--json", *args], capture_output=True)
    lines = run.stdout.split(b"\n")
    if len(lines) != 2 or lines[1] != b"":
        fail(f"pack {args}: not one line: {run.stdout[:200]!r}")
        return
    record = json.loads(lines[0].decode("utf-8"))
    for error in validator.iter_errors(record):
        fail(f"pack {args}: {error.message}")
    records_checked += 1
    for key, value in expect.items():
        if record.get(key) != value:
            fail(f"pack {args}: {key} is {record.get(key)!r}, not {value!r}")
    if (run.returncode == 0) == ("error" in record):
        fail(f"pack {args}: exit status {run.returncode} with {record}")


with tempfile.TemporaryDirectory() as work:
    os.chdir(work)
    subprocess.run([mkraw, "sample", "sample.raw"], check=True, capture_output=True)
    subprocess.run([mkraw, "pack", "pack.raw", "--megabytes", "1"], check=True,
                   capture_output=True)
    shapes = subprocess.run([mkraw, "list-broken"], check=True, capture_output=True,
                            text=True).stdout.split()
    broken = []
    for shape in shapes:
        if shape in ("huge-pheader", "tiny-entries"):
            continue
        subprocess.run([mkraw, "broken", shape, shape + ".raw"], check=True, capture_output=True)
        broken.append(shape + ".raw")
    # Names that markup, quotes and bytes that are not UTF-8 would break if taken as they are.
    hostile = ['<img src=x onerror=alert(1)> "quoted" & \'single\'.raw', "tab\tand\\back.raw",
               os.fsdecode(b"not-utf8-\xff\xfe.raw")]
    with open("sample.raw", "rb") as f:
        sample = f.read()
    for name in hostile:
        with open(name, "wb") as f:
            f.write(sample)
    everything = ["sample.raw", "pack.raw", *broken, *hostile, "missing.raw"]
    for mode in ([], ["--list"], ["--test"], ["--gallery", "--quiet"]):
        for source in everything:
            check(mode, [source])
        check(mode, everything)
    check(["--index", "0,3-5", "--kind", "block"], ["sample.raw"])
    check(["--update", "--delete"], ["sample.raw", "pack.raw"])
    check(["--no-clobber"], ["sample.raw"])
    check(["--keep-going", "--name", "*.png"], everything)
    for source in ["sample.raw", "pack.raw", *broken, *hostile]:
        check_manifest(source)

    if packer:
        subprocess.run([extractor, "--quiet", "sample.raw"], capture_output=True)
        check_pack(["sample.raw", "sample_img", "-o", "same.raw"], {"layout": "same"})
        unknown = [n for n in os.listdir("sample_img") if n.endswith(".unkn")][0]
        with open(os.path.join("sample_img", unknown), "ab") as f:
            f.write(b"edited")
        with open(os.fsencode("sample_img") + b"/notes-\xff.txt", "wb") as f:
            f.write(b"a file that names no picture")
        check_pack(["sample.raw", "sample_img", "-o", "edited.raw"],
                   {"changed": {"block": 0, "png": 0, "unknown": 1}})
        check_pack(["--dry-run", "sample.raw", "sample_img"], {"dry_run": True})
        check_pack([hostile[0], "no-such-folder", "-o", "x.raw"], {"original": hostile[0]})
        check_pack([hostile[2], "sample_img", "-o", os.fsdecode(b"new-\xff.raw")],
                   {"output_base64": base64.b64encode(b"new-\xff.raw").decode()})
        # Edits carried and patched: the record of each, and of a patch refused.
        os.rename(os.path.join("sample_img", unknown),
                  os.path.join("sample_img", unknown[:-5] + "_mine.unkn"))
        check_pack(["--patch", "edits.kpatch", "sample.raw", "sample_img"], {"folder": "sample_img"})
        check_pack(["--apply", "edits.kpatch", "sample.raw", "-o", "applied.raw"],
                   {"apply": "edits.kpatch"})
        check_pack(["--apply", "edits.kpatch", "--rebase", "edited.raw", "-o", "rebased.raw"],
                   {"apply": "edits.kpatch"})
        check_pack(["--base", "sample.raw", "--keep-theirs", "edited.raw", "sample_img", "-o",
                    "carried.raw"], {"base": "sample.raw"})
        check_pack(["--apply", "sample.raw", "sample.raw", "-o", "never.raw"],
                   {"apply": "sample.raw"})

    if differ:
        subprocess.run([extractor, "--quiet", "--manifest", hostile[2]], capture_output=True)
        check_diff(["sample.raw", "sample.raw"], 0)
        check_diff(["sample.raw", "pack.raw"], 1)
        check_diff(["--all", hostile[0], "sample_img"], 1)
        check_diff([hostile[2], os.fsdecode(os.fsencode(hostile[2])[:-4]) + "_img"], 0)
        check_diff(["sample.raw", "missing.raw"], 2)
        for shape in broken:
            run = subprocess.run([differ, "--quiet", "sample.raw", shape], capture_output=True)
            if run.returncode not in (1, 2) or b"Traceback" in run.stderr:
                fail(f"diff sample.raw {shape}: exit status {run.returncode}")
            check_diff(["sample.raw", shape], run.returncode)

print(f"json: {records_checked} records checked, {failures} failures")
sys.exit(1 if failures else 0)
