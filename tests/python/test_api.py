"""The module's inputs and results: every format and columns give the
same sets, bit for bit; values survive pickling (the Dask path sends
them); the forms of a time agree; the pass list's columns and its pandas
form; views against the pass list's own events; the GIL is free while
the core plans."""

import pickle
import threading
import time

import numpy as np
import pandas as pd
import pytest

import zorvex
from conftest import ELEMENTS

FIELDS = ["name", "catalog_number", "object_id", "epoch_mjd", "mean_motion", "eccentricity", "inclination", "raan",
          "arg_perigee", "mean_anomaly", "bstar", "mean_motion_dot"]


def same(a, b):
    """Two pass lists alike, bit for bit (NaT equals NaT)."""
    return a.dtype == b.dtype and a.tobytes() == b.tobytes()


def values(sets):
    return [tuple(getattr(s, f) for f in FIELDS) for s in sets]


@pytest.fixture(scope="module")
def tle_sets():
    return zorvex.load_elements(ELEMENTS + ".tle")


@pytest.mark.parametrize("source", [
    lambda: zorvex.load_elements(ELEMENTS + ".csv"),
    lambda: zorvex.load_elements(ELEMENTS + ".json", format="omm-json"),
    lambda: zorvex.load_elements(ELEMENTS + ".xml"),
    lambda: zorvex.load_elements(open(ELEMENTS + ".tle").read()),
    lambda: zorvex.load_elements(open(ELEMENTS + ".xml", "rb").read()),
    lambda: zorvex.load_elements(pd.read_csv(ELEMENTS + ".csv", dtype={"OBJECT_ID": str})),
    lambda: zorvex.load_elements(pd.read_csv(ELEMENTS + ".csv").rename(columns=str.lower)),
    lambda: zorvex.load_elements(pd.read_csv(ELEMENTS + ".csv").to_records(index=False)),
    lambda: zorvex.load_elements(pd.read_csv(ELEMENTS + ".csv", parse_dates=["EPOCH"])),
], ids=["csv", "json", "xml", "tle-text", "xml-bytes", "dataframe", "lower-case-columns", "structured-array",
        "datetime-column"])
def test_every_input_gives_the_same_sets(source, tle_sets):
    got = source()
    # OMM keeps the two-line digits and an epoch to the microsecond: the
    # same numbers, except the epoch, within that microsecond.
    for a, b in zip(values(got), values(tle_sets)):
        assert a[:2] == b[:2] and a[4:] == b[4:]  # the designator as each format writes it
        assert abs(a[3] - b[3]) * 86400 <= 0.5e-6
    assert len(got) == len(tle_sets) == 979


def test_a_bad_row_of_columns_is_named():
    frame = pd.read_csv(ELEMENTS + ".csv").head(5)
    frame.loc[3, "INCLINATION"] = 181.0
    with pytest.raises(ValueError, match=r"^<columns>:4: INCLINATION: 181.0 out of range 0 to 180"):
        zorvex.load_elements(frame)
    with pytest.raises(ValueError, match="MEAN_MOTION"):
        zorvex.load_elements(frame.drop(columns=["MEAN_MOTION"]))


def test_values_survive_pickling(tle_sets, tmp_path):
    from conftest import vxdb

    vxdb("orb", "-o", str(tmp_path / "VX.ORB"), "--sat", "ISS (ZARYA)", ELEMENTS + ".tle")
    family = zorvex.load_elements(tmp_path / "VX.ORB")
    station = zorvex.Station(51.48, 0.0, 46.0, "Greenwich")
    back = pickle.loads(pickle.dumps((tle_sets[:50], family, station)))
    assert values(back[0]) == values(tle_sets[:50]) and back[2] == station
    for original, copy, model in ((tle_sets[:50], back[0], "sgp4"), (family, back[1], "zorvex")):
        a = zorvex.passes(original, station, 58139.0, 58140.0, model=model)
        b = zorvex.passes(copy, station, 58139.0, 58140.0, model=model)
        assert same(a, b) and len(a) > 0


def test_station_lists_and_defaults(tmp_path):
    (tmp_path / "s.txt").write_text("# stations\nGreenwich, 51.48, 0, 46\n\nSydney, -33.87, 151.21, 40 # harbour\n")
    got = zorvex.load_stations(tmp_path / "s.txt")
    assert [(s.name, s.lat, s.lon, s.height_m) for s in got] == [("Greenwich", 51.48, 0.0, 46.0),
                                                                ("Sydney", -33.87, 151.21, 40.0)]
    unnamed = zorvex.Station(50.0, 10.0)
    assert (unnamed.name, unnamed.height_m) == ("50.0000,10.0000", 0.0)


@pytest.mark.filterwarnings("ignore::UserWarning", "ignore::RuntimeWarning")
def test_the_window_in_every_form(tle_sets):
    import datetime

    utc = datetime.timezone.utc
    iss = [s for s in tle_sets if s.catalog_number == 25544]
    st = zorvex.Station(51.48, 0.0, 46.0, "G")
    forms = [
        ("2018-01-21T06:00Z", "2018-01-22T06:00Z"),
        ("2018-01-21T07:00+01:00", 58140.25),
        (datetime.datetime(2018, 1, 21, 6, tzinfo=utc), np.datetime64("2018-01-22T06:00")),
        (np.datetime64("2018-01-21T06:00:00.000000000"), datetime.datetime(2018, 1, 22, 6, tzinfo=utc)),
        ("58139.25", "2018-01-22 06:00"),
    ]
    results = [zorvex.passes(iss, st, a, b) for a, b in forms]
    for r in results[1:]:
        assert same(r, results[0])
    assert len(results[0]) == 6  # as vxpass --from 2018-01-21T06:00Z --days 1 -s 25544 lists


@pytest.mark.filterwarnings("ignore::UserWarning", "ignore::RuntimeWarning")
def test_columns_and_their_pandas_form(tle_sets):
    p = zorvex.passes(tle_sets[:100], [zorvex.Station(51.48, 0.0, 46.0, "G")], 58139.0, 58140.0)
    assert p.dtype.names == tuple(zorvex.PASS_DTYPE.names)
    assert p.dtype["aos"] == np.dtype("datetime64[ms]")
    assert (p["aos"] <= p["tca"]).all() and (p["tca"] <= p["los"]).all()
    # Only visible passes have a visible part, which lies within the pass.
    seen = ~np.isnat(p["visible_start"])
    assert seen.any() and (~seen).any()
    assert (p["visible_start"][seen] >= p["aos"][seen]).all() and (p["visible_end"][seen] <= p["los"][seen]).all()
    frame = p.to_pandas()
    assert list(frame.columns) == list(p.dtype.names) and len(frame) == len(p)
    assert str(frame["aos"].dtype) == "datetime64[ns, UTC]"
    assert frame["aos"].iloc[0].value // 1000000 == p["aos"][0].astype(np.int64)
    assert pd.isna(frame.loc[~seen, "visible_start"]).all()


@pytest.mark.filterwarnings("ignore::UserWarning", "ignore::RuntimeWarning")
@pytest.mark.parametrize("model", ["sgp4", "zorvex"])
def test_views_at_the_pass_lists_events(tle_sets, model):
    """At each rise and set the elevation is the horizon's; at the
    culmination the elevation and azimuth are the list's, and the range
    rate changes sign (the satellite stops approaching)."""
    st = zorvex.Station(51.48, 0.0, 46.0, "G")
    sats = [s for s in tle_sets if s.name in ("ISS (ZARYA)", "NOAA 19")]
    p = zorvex.passes(sats, st, 58139.0, 58141.0, model=model, horizon=5.0)
    p = p[p["flags"] == ""]
    assert len(p) > 10
    by_name = {s.name: s for s in sats}
    for row in p:
        e = by_name[str(row["satellite"])]
        times = np.array([row["aos"], row["tca"], row["los"]])
        v = zorvex.look(e, st, times, model=model)
        # Times to the millisecond: 1 ms moves a low satellite's
        # elevation by under 0.001 degrees.
        np.testing.assert_allclose(v.el[[0, 2]], 5.0, atol=2e-3)
        assert abs(v.el[1] - row["tca_el"]) < 1e-3 and abs(v.az[1] - row["tca_az"]) < 0.05
        rate = zorvex.look(e, st, times[1] + np.array([-5000, 5000], dtype="timedelta64[ms]"), model=model)
        assert rate.range_rate[0] < 0 < rate.range_rate[1]
    many = zorvex.look(sats, st, np.array([58139.5, 58139.6]), model=model)
    assert many.el.shape == (2, 2)


def test_the_gil_is_free_while_the_core_plans(tle_sets):
    st = [zorvex.Station(51.48, 0.0, 46.0, "G"), zorvex.Station(-33.87, 151.21, 40.0, "S")]
    done = []
    worker = threading.Thread(target=lambda: done.append(
        zorvex.passes(tle_sets, st, 58139.0, 58146.0, threads=1)))
    with pytest.warns(Warning):
        worker.start()
        ticks = 0
        while worker.is_alive():
            ticks += 1
            time.sleep(0.001)
        worker.join()
    # Held through the call, the GIL would let this loop run once or
    # twice; the plan takes about a second.
    assert done and ticks > 50
