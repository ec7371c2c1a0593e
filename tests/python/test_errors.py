"""Bad input raises the right exception with the command line's message:
each case gives the module's call and the vxpass arguments of the same
mistake, and the two messages must be equal."""

import datetime

import numpy as np
import pytest

import zorvex
from conftest import ELEMENTS, vxpass_message

ISS = """ISS (ZARYA)
1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992
2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614
"""
AT = ["--at", "51.48,0,46,G"]
TLE = ELEMENTS + ".tle"
WINDOW = ["--from", "2018-01-21", "--to", "2018-01-22"]


def station():
    return zorvex.Station(51.48, 0.0, 46.0, "G")


def iss():
    return zorvex.load_elements(ISS)


def run_passes(**changes):
    args = dict(elements=iss(), stations=[station()], start="2018-01-21", end="2018-01-22")
    args.update(changes)
    return lambda: zorvex.passes(**args)


@pytest.fixture
def files(tmp_path):
    bad_sum = ISS.replace("0  9992", "0  9993")
    (tmp_path / "bad.tle").write_text(bad_sum)
    (tmp_path / "iss.tle").write_text(ISS)
    (tmp_path / "bad.csv").write_text("OBJECT_NAME,NORAD_CAT_ID\nX,1\n")
    (tmp_path / "stations.txt").write_text("Greenwich, 51.48, 0, 46\nNowhere, 91, 0, 0\n")
    (tmp_path / "VX.ORB").write_bytes(b"")
    (tmp_path / "mag.txt").write_text("25544 -1.8\n")
    (tmp_path / "mag-bad.txt").write_text("# standard magnitudes\n25544 bright\n")
    return tmp_path


# (id, the module's call given the fixture folder, vxpass's arguments, exception)
CASES = [
    ("horizon", lambda f: run_passes(horizon=90.0), [*AT, *WINDOW, "--horizon", "90", TLE], ValueError),
    ("min-el", lambda f: run_passes(min_el=-91.0), [*AT, *WINDOW, "--min-el", "-91", TLE], ValueError),
    ("twilight", lambda f: run_passes(twilight=95.0), [*AT, *WINDOW, "--twilight", "95", TLE], ValueError),
    ("threads", lambda f: run_passes(threads=2000), [*AT, *WINDOW, "-j", "2000", TLE], ValueError),
    ("start-text", lambda f: run_passes(start="2018-13-01"), [*AT, "--from", "2018-13-01", "--to", "2018-01-22", TLE],
     ValueError),
    ("start-not-time", lambda f: run_passes(start="soon"), [*AT, "--from", "soon", "--to", "2018-01-22", TLE], ValueError),
    ("end-before-start", lambda f: run_passes(end="2018-01-20"), [*AT, "--from", "2018-01-21", "--to", "2018-01-20", TLE],
     ValueError),
    ("window-too-long", lambda f: run_passes(end=58139.0 + 367), [*AT, "--from", "2018-01-21", "--to", "58506", TLE],
     ValueError),
    ("before-1901", lambda f: run_passes(start=15000.0), [*AT, "--from", "15000", "--to", "2018-01-22", TLE], ValueError),
    ("end-text", lambda f: run_passes(end="2018-01-22T25:00"), [*AT, "--from", "2018-01-21", "--to", "2018-01-22T25:00", TLE],
     ValueError),
    ("checksum", lambda f: lambda: zorvex.load_elements(str(f / "bad.tle")), [*AT, *WINDOW, "{f}/bad.tle"], ValueError),
    ("omm-csv", lambda f: lambda: zorvex.load_elements(str(f / "bad.csv")), [*AT, *WINDOW, "{f}/bad.csv"], ValueError),
    ("no-file", lambda f: lambda: zorvex.load_elements(str(f / "none.tle")), [*AT, *WINDOW, "{f}/none.tle"], OSError),
    ("folder", lambda f: lambda: zorvex.load_elements(str(f)), [*AT, *WINDOW, "{f}"], OSError),
    ("station-place", lambda f: lambda: zorvex.Station(95.0, 0.0, 0.0, "X"), ["--at", "95.0,0.0,0.0,X", *WINDOW, TLE],
     ValueError),
    ("station-height", lambda f: lambda: zorvex.Station(10.0, 20.0, 2e5), ["--at", "10.0,20.0,200000.0", *WINDOW, TLE],
     ValueError),
    ("station-name", lambda f: lambda: zorvex.Station(10.0, 20.0, 0.0, "N" * 20),
     ["--at", "10.0,20.0,0.0," + "N" * 20, *WINDOW, TLE], ValueError),
    ("station-list", lambda f: lambda: zorvex.load_stations(str(f / "stations.txt")),
     ["--stations", "{f}/stations.txt", *WINDOW, TLE], ValueError),
    ("station-list-missing", lambda f: lambda: zorvex.load_stations(str(f / "none.txt")),
     ["--stations", "{f}/none.txt", *WINDOW, TLE], OSError),
    ("vx-orb-empty", lambda f: lambda: zorvex.load_elements(str(f / "VX.ORB"), format="vx.orb"),
     [*AT, *WINDOW, "--db", "{f}/VX.ORB"], ValueError),
    ("max-mag-range", lambda f: run_passes(max_mag=31.0, magnitudes={25544: -1.8}),
     [*AT, *WINDOW, "--max-mag", "31", "--magnitudes", "{f}/mag.txt", TLE], ValueError),
    ("max-mag-without-magnitudes", lambda f: run_passes(max_mag=2.0), [*AT, *WINDOW, "--max-mag", "2", TLE], ValueError),
    ("magnitudes-file", lambda f: run_passes(magnitudes=str(f / "mag-bad.txt")),
     [*AT, *WINDOW, "--magnitudes", "{f}/mag-bad.txt", TLE], ValueError),
    ("magnitudes-missing", lambda f: run_passes(magnitudes=f / "none.txt"),
     [*AT, *WINDOW, "--magnitudes", "{f}/none.txt", TLE], OSError),
    ("pressure", lambda f: run_passes(refraction=True, pressure=1300.0),
     [*AT, *WINDOW, "--refraction", "--pressure", "1300", TLE], ValueError),
    ("temperature", lambda f: run_passes(refraction=True, temperature=-91.0),
     [*AT, *WINDOW, "--refraction", "--temperature", "-91", TLE], ValueError),
    ("refracted-horizon", lambda f: run_passes(refraction=True, horizon=-0.5),
     [*AT, *WINDOW, "--refraction", "--horizon", "-0.5", TLE], ValueError),
    ("sgp4-of-vx-orb", None, None, ValueError),  # below: needs a real VX.ORB
]


@pytest.mark.parametrize("case", [c for c in CASES if c[1]], ids=[c[0] for c in CASES if c[1]])
def test_messages_are_the_command_lines(case, files):
    _, call, args, kind = case
    expected = vxpass_message(*[a.replace("{f}", str(files)) for a in args])
    with pytest.raises(kind) as caught:
        call(files)()
    assert str(caught.value) == expected


def test_sgp4_of_vx_orb_is_refused_as_the_command_line_refuses_it(tmp_path):
    from conftest import vxdb

    vxdb("orb", "-o", str(tmp_path / "VX.ORB"), "--sat", "ISS (ZARYA)", ELEMENTS + ".tle")
    expected = vxpass_message("--db", str(tmp_path / "VX.ORB"), "--model", "sgp4", *AT, *WINDOW)
    sets = zorvex.load_elements(tmp_path / "VX.ORB")
    for call in (lambda: zorvex.passes(sets, station(), "2018-01-21", "2018-01-22"),
                 lambda: zorvex.ephemeris(sets, 58139.0)):
        with pytest.raises(ValueError) as caught:
            call()
        assert str(caught.value) == expected


@pytest.mark.parametrize(
    "call, kind, text",
    [
        (lambda: zorvex.to_mjd(datetime.datetime(2018, 1, 21)), ValueError, "without a time zone"),
        (lambda: zorvex.to_mjd(np.datetime64("NaT")), ValueError, "NaT"),
        (lambda: zorvex.to_mjd(True), TypeError, "bool"),
        (run_passes(model="sgp8"), ValueError, 'model must be "sgp4" or "zorvex"'),
        (run_passes(stations=[]), ValueError, "no station"),
        (run_passes(elements=[]), ValueError, "no element set"),
        (run_passes(elements=["ISS"]), TypeError, "ElementSet"),
        (lambda: zorvex.load_elements(ISS, format="tle3"), ValueError, "format must be one of"),
        (lambda: zorvex.load_elements(42), TypeError, "path, a text or columns"),
        (lambda: zorvex.load_elements("\n\n"), ValueError, "<text>: no element set in the file"),
        (lambda: zorvex.load_elements({"OBJECT_NAME": ["A", "B"], "NORAD_CAT_ID": [1]}), ValueError, "column"),
        (run_passes(magnitudes=[(25544, -1.8)]), TypeError, "magnitudes takes a path or a mapping"),
        (run_passes(magnitudes={0: -1.8}), ValueError, "0 is not a catalogue number"),
        (run_passes(magnitudes={True: -1.8}), ValueError, "True is not a catalogue number"),
        (run_passes(magnitudes={25544: "bright"}), ValueError, "magnitudes\\[25544\\]: magnitude"),
        (run_passes(magnitudes={25544: 99.9}), ValueError, "magnitudes\\[25544\\]: magnitude 99.9 out of range"),
    ],
    ids=["naive-datetime", "nat", "bool", "model", "no-station", "no-elements", "not-elements", "format",
         "not-input", "empty-text", "ragged-columns", "magnitudes-list", "magnitudes-number-zero",
         "magnitudes-number-bool", "magnitudes-text", "magnitudes-placeholder"],
)
def test_python_side_errors(call, kind, text):
    with pytest.raises(kind, match=text):
        call()
