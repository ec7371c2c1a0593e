"""The pass list cut into tasks: report spans of the core give together
what the whole window gives (the span rule, both models), and the Dask
path on a LocalCluster of several worker processes equals the single
process's result, row for row."""

import warnings

import numpy as np
import pandas as pd
import pytest

import zorvex
import zorvex.dask
from zorvex import _zorvex
from conftest import ELEMENTS, STATIONS

START, END = 58139.0, 58141.0  # 2018-01-21 to 2018-01-23


@pytest.fixture(scope="module")
def sets():
    every = zorvex.load_elements(ELEMENTS + ".tle")
    names = {"ISS (ZARYA)", "METEOSAT-10 (MSG-3)", "MOLNIYA 1-91", "NOAA 19", "IRIDIUM 6 [-]", "GOES 15"}
    chosen = [s for s in every if s.name in names]
    assert len(chosen) == len(names)
    return chosen + every[::25]


@pytest.fixture(scope="module")
def stations():
    return [zorvex.Station(*s) for s in STATIONS]


def spans_of(iss_pass_tca):
    """Spans whose inner boundaries fall on a culmination of the ISS (a
    pass under way there) and at odd places."""
    return [(START, 58139.31), (58139.31, iss_pass_tca), (iss_pass_tca, 58140.5), (58140.5, END)]


def raw(sets, stations, model, span=(float("nan"), float("nan"))):
    d = _zorvex.passes(sets, stations, START, END, model, 0.0, -90.0, False, -6.0, 4, span[0], span[1])
    keys = ["sat", "station", "aos", "tca", "los", "aos_az", "tca_el", "tca_az", "los_az", "duration_s",
            "sunlit_fraction", "visible_start", "visible_end", "flag_bits"]
    return {k: np.asarray(d[k]) for k in keys}


@pytest.mark.filterwarnings("ignore::UserWarning", "ignore::RuntimeWarning")
@pytest.mark.parametrize("model", ["sgp4", "zorvex"])
def test_spans_together_are_the_window(sets, stations, model):
    whole = raw(sets, stations, model)
    iss = [i for i, s in enumerate(sets) if s.name == "ISS (ZARYA)"][0]
    k = np.flatnonzero((whole["sat"] == iss) & (whole["aos"] > (58139.6 - 40587) * 86400000))[0]
    boundary = (int(whole["tca"][k]) / 86400000.0) + 40587.0
    parts = [raw(sets, stations, model, span) for span in spans_of(boundary)]
    # Each pass once, in the span where it rose, with the whole run's
    # values bit for bit (the window's order within each span).
    for key in whole:
        np.testing.assert_array_equal(np.concatenate([p[key] for p in parts]), whole[key], err_msg=key)
    # The straddling pass and one that never sets (always up over the
    # window) are each reported whole by the span where they rose.
    hit = [p for p in parts if ((p["sat"] == iss) & (p["aos"] == whole["aos"][k])).any()]
    assert len(hit) == 1 and hit[0] is parts[1]
    always = (whole["flag_bits"] & 4) != 0
    assert always.any()
    assert sum(((p["flag_bits"] & 4) != 0).sum() for p in parts) == always.sum()


def test_a_span_outside_the_window_is_refused(sets, stations):
    with pytest.raises(ValueError, match="the report span must lie within the window"):
        raw(sets[:1], stations, "sgp4", (58138.0, 58139.5))


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None, worker_dashboard_address=None)
    c = distributed.Client(cluster, timeout=60)
    yield c
    c.close()
    cluster.close()


@pytest.mark.filterwarnings("ignore::UserWarning", "ignore::RuntimeWarning")
@pytest.mark.parametrize("model", ["sgp4", "zorvex"])
def test_the_cluster_gives_the_single_run(client, sets, stations, model):
    single = zorvex.passes(sets, stations, START, END, model=model).to_pandas()
    ddf = zorvex.dask.passes(client, sets, stations, START, END, model=model, satellites_per_task=7,
                             stations_per_task=2, span_days=0.37)
    assert ddf.npartitions == 6
    # Each partition's index counts its own rows.
    pd.testing.assert_frame_equal(ddf.compute().reset_index(drop=True), single, check_exact=True)


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_a_satellite_given_twice_is_planned_once_across_tasks(client, sets, stations):
    """The sets of one satellite are chosen before the satellites are cut
    into tasks: given twice, with its copies in different tasks, it is
    planned once, as the single run plans it."""
    doubled = sets[:10] + sets[:10]
    with pytest.warns(UserWarning, match="element sets of satellites given more than once"):
        ddf = zorvex.dask.passes(client, doubled, stations, START, END, satellites_per_task=3)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        single = zorvex.passes(sets[:10], stations, START, END).to_pandas()
    pd.testing.assert_frame_equal(ddf.compute().reset_index(drop=True), single, check_exact=True)


@pytest.mark.filterwarnings("ignore::UserWarning", "ignore::RuntimeWarning")
def test_one_csv_file_a_partition(client, sets, stations, tmp_path):
    ddf = zorvex.dask.passes(client, sets[:10], stations, START, END, span_days=0.5)
    files = ddf.to_csv(str(tmp_path / "passes-*.csv"), index=False)
    assert len(files) == 4
    back = pd.concat([pd.read_csv(f) for f in sorted(files)], ignore_index=True)
    single = zorvex.passes(sets[:10], stations, START, END)
    assert back["aos"].tolist() == [str(t) for t in single.to_pandas()["aos"]]


def test_bad_input_is_refused_before_any_task(client, sets, stations):
    with pytest.raises(ValueError, match="--horizon must lie within -1 to 89 degrees"):
        zorvex.dask.passes(client, sets, stations, START, END, horizon=95)
    with pytest.raises(ValueError, match="--to: the window must end after it starts"):
        zorvex.dask.passes(client, sets, stations, END, START)


@pytest.mark.filterwarnings("ignore::UserWarning", "ignore::RuntimeWarning")
def test_a_cluster_started_by_hand(sets, stations, tmp_path):
    """`dask scheduler` and `dask worker` as the README starts them, on
    127.0.0.1, ended by the test."""
    import os
    import socket
    import subprocess
    import sys

    distributed = pytest.importorskip("distributed")
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    address = f"tcp://127.0.0.1:{port}"
    env = dict(os.environ)
    log = open(tmp_path / "cluster.log", "w")
    scheduler = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                  "--port", str(port), "--dashboard-address", "127.0.0.1:0"], stdout=log, stderr=log, env=env)
    worker = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", address, "--nworkers", "2",
                               "--nthreads", "1", "--host", "127.0.0.1", "--dashboard-address", "127.0.0.1:0"],
                              stdout=log, stderr=log, env=env)
    try:
        with distributed.Client(address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
            got = zorvex.dask.passes(client, sets[:20], stations, START, END, span_days=1).compute()
        single = zorvex.passes(sets[:20], stations, START, END).to_pandas()
        pd.testing.assert_frame_equal(got.reset_index(drop=True), single, check_exact=True)
    finally:
        for p in (worker, scheduler):
            p.terminate()
        for p in (worker, scheduler):
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
        log.close()
