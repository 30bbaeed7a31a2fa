"""The batch recipe of docs/python.md on a Dask cluster of this machine: the same files as the
command line's, from worker processes, and their verdicts and errors sent back whole."""

import subprocess
from pathlib import Path

import pytest

import kelvane
from conftest import copy_into, files_of

distributed = pytest.importorskip("distributed")


def test_client_map_extract_over_a_local_cluster(tmp_path, extractor, sample, packs):
    sources = [copy_into(s, tmp_path / "dask" / str(i)) for i, s in enumerate([sample, *packs])]
    expected = []
    for i, s in enumerate([sample, *packs]):
        theirs = copy_into(s, tmp_path / "cli" / str(i))
        subprocess.run([extractor, "--quiet", str(theirs)], check=True)
        expected.append(files_of(Path(kelvane.image_folder_of(theirs))))

    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        futures = client.map(kelvane.extract, [str(s) for s in sources], jobs=1)
        summaries = client.gather(futures)
        verdicts = client.gather(client.map(kelvane.test, sources, strict=True))
        cut = tmp_path / "cut.raw"
        cut.write_bytes(sample.read_bytes()[:20000])
        with pytest.raises(kelvane.LayoutError) as raised:
            client.submit(kelvane.extract, cut, tmp_path / "cut").result()

    assert [s.complete for s in summaries] == [True] * len(sources)
    assert [files_of(Path(s.folder)) for s in summaries] == expected
    assert verdicts == [kelvane.test(s, strict=True) for s in sources]
    assert raised.value.summary.past_end == 6
    assert raised.value.summary.bytes_written == sum(
        len(b) for b in files_of(tmp_path / "cut").values())
