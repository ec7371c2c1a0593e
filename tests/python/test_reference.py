"""The module's pass list against the command line's: zorvex.passes
equals `vxpass --format csv` field for field on the shared element sets,
for every format the readers take and both models (the family's through
VX.ORB too), with the options that change what is planned."""

import os

import numpy as np
import pytest

import zorvex
from conftest import ELEMENTS, STATIONS, at_args, csv_rows, vxdb, vxpass

START, END = "2018-01-21T00:00:00Z", "2018-01-22T00:00:00Z"

POINTS = ("start", "highest", "end", "brightest")
# The CSV's decimals of each numeric column.
DECIMALS = {"aos_az": 2, "tca_el": 2, "tca_az": 2, "los_az": 2, "duration_s": 3, "sunlit_fraction": 3}
DECIMALS.update({f"part_{p}_{x}": 2 for p in POINTS for x in ("az", "el", "mag")})
DECIMALS.update({"std_mag": 2, "sun_el": 2, "moon_el": 2, "moon_fraction": 3})


def number_text(v, decimals):
    """The CSV's number: correctly rounded, and no "-0.00"; empty for NaN."""
    if np.isnan(v):
        return ""
    t = f"{v:.{decimals}f}"
    return t[1:] if t.startswith("-") and set(t[1:]) <= set("0.") else t


def time_text(t):
    return "" if np.isnat(t) else str(t) + "Z"


def module_rows(p):
    """The module's passes as the CSV's fields."""
    rows = []
    for r in p:
        row = {
            "satellite": str(r["satellite"]),
            "catalog_number": "" if r["catalog_number"] == 0 else str(r["catalog_number"]),
            "station": str(r["station"]),
            "flags": str(r["flags"]),
        }
        for name in ("aos", "tca", "los", "visible_start", "visible_end") + tuple(f"part_{p}" for p in POINTS):
            row[name] = time_text(r[name])
        row["visible_parts"] = str(r["visible_parts"])
        for name in ("part_start_edge", "part_end_edge"):
            row[name] = str(r[name])
        for name, d in DECIMALS.items():
            row[name] = number_text(float(r[name]), d)
        rows.append(row)
    return rows


def assert_same(module, reference):
    assert len(module) == len(reference)
    for i, (m, c) in enumerate(zip(module, reference)):
        assert m == dict(c), f"row {i + 2} of the CSV"


@pytest.fixture(scope="module")
def stations():
    return [zorvex.Station(*s) for s in STATIONS]


@pytest.fixture(scope="module")
def family_orb(tmp_path_factory):
    """A VX.ORB of 150 of the shared sets (the file holds 198), made by
    vxdb from the two-line file."""
    folder = tmp_path_factory.mktemp("orb")
    sets = zorvex.load_elements(ELEMENTS + ".tle")
    numbers = sorted({s.catalog_number for s in sets})[::6][:150]
    (folder / "select.txt").write_text("".join(f"{n}\n" for n in numbers))
    vxdb("orb", "-o", str(folder / "VX.ORB"), "--select", str(folder / "select.txt"), ELEMENTS + ".tle")
    return str(folder / "VX.ORB")


CASES = [
    # (id, element file suffix, model, module keywords, vxpass options)
    ("tle-sgp4", ".tle", "sgp4", {}, []),
    ("csv-sgp4", ".csv", "sgp4", {}, []),
    ("json-sgp4", ".json", "sgp4", {}, []),
    ("xml-sgp4", ".xml", "sgp4", {}, []),
    ("tle-family", ".tle", "zorvex", {}, ["--model", "zorvex"]),
    ("horizon-min-el", ".tle", "sgp4", {"horizon": 5.0, "min_el": 20.0}, ["--horizon", "5", "--min-el", "20"]),
    ("visible-twilight", ".tle", "sgp4", {"visible": True, "twilight": -12.0}, ["--visible", "--twilight", "-12"]),
    ("family-horizon", ".tle", "zorvex", {"horizon": 3.0}, ["--model", "zorvex", "--horizon", "3"]),
]


@pytest.mark.filterwarnings("ignore::UserWarning", "ignore::RuntimeWarning")
@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_passes_equal_the_command_line(case, stations):
    _, suffix, model, keywords, options = case
    reference = vxpass("--format", "csv", "--from", START, "--to", END, *at_args(), *options, ELEMENTS + suffix)
    assert reference.status == 0, reference.err
    p = zorvex.passes(zorvex.load_elements(ELEMENTS + suffix), stations, START, END, model=model, **keywords)
    assert_same(module_rows(p), csv_rows(reference.out))
    assert len(p) > 1000


@pytest.fixture(scope="module")
def magnitudes_file(tmp_path_factory):
    """Standard magnitudes for every satellite of the shared sets (made up
    for the test, 0.5 to 5.5 by catalogue number), with a placeholder the
    reader leaves out and a line without a magnitude."""
    numbers = sorted({s.catalog_number for s in zorvex.load_elements(ELEMENTS + ".tle")})
    path = tmp_path_factory.mktemp("mag") / "magnitudes.txt"
    lines = ["# catalogue number, standard magnitude"] + [f"{n} {0.5 + (n % 11) * 0.5:.1f}" for n in numbers]
    path.write_text("\n".join(lines + ["99998 99.9", "99999 -"]) + "\n")
    return str(path), {n: 0.5 + (n % 11) * 0.5 for n in numbers}


SEEING_CASES = [
    # (id, module keywords, vxpass options); FILE is the magnitudes file
    ("magnitudes-file", {"visible": True, "magnitudes": "FILE"}, ["--visible", "--magnitudes", "FILE"]),
    ("magnitudes-mapping-max-mag", {"magnitudes": "MAPPING", "max_mag": 2.0}, ["--magnitudes", "FILE", "--max-mag", "2"]),
    ("refraction", {"refraction": True}, ["--refraction"]),
    ("refraction-air-visible", {"refraction": True, "pressure": 950.0, "temperature": -5.0, "visible": True,
                                "min_el": 10.0, "magnitudes": "FILE"},
     ["--refraction", "--pressure", "950", "--temperature", "-5", "--visible", "--min-el", "10", "--magnitudes", "FILE"]),
]


@pytest.mark.filterwarnings("ignore::UserWarning", "ignore::RuntimeWarning")
@pytest.mark.parametrize("case", SEEING_CASES, ids=[c[0] for c in SEEING_CASES])
def test_seeing_equals_the_command_line(case, stations, magnitudes_file):
    """Brightness, its rule and refraction: every column (the visible
    part's figures, magnitudes, the sky) as the CSV writes it."""
    _, keywords, options = case
    path, mapping = magnitudes_file
    keywords = {k: (path if v == "FILE" else mapping if v == "MAPPING" else v) for k, v in keywords.items()}
    options = [path if o == "FILE" else o for o in options]
    reference = vxpass("--format", "csv", "--from", START, "--to", END, *at_args(), *options, ELEMENTS + ".tle")
    assert reference.status == 0, reference.err
    p = zorvex.passes(zorvex.load_elements(ELEMENTS + ".tle"), stations, START, END, **keywords)
    assert_same(module_rows(p), csv_rows(reference.out))
    assert len(p) > 100
    if "magnitudes" in keywords:
        assert np.isfinite(p["part_brightest_mag"]).any()


def test_magnitudes_file_notes_are_the_command_lines(stations, magnitudes_file):
    path, _ = magnitudes_file
    reference = vxpass("--format", "csv", "--from", START, "--days", "0.1", *at_args(), "--magnitudes", path,
                       ELEMENTS + ".tle")
    notes = [line[len("vxpass: "):] for line in reference.err.splitlines() if path in line]
    assert notes == [f"warning: {path}:{len(open(path).read().splitlines()) - 1}: magnitude 99.9 out of range -15 to 30: "
                     "left out"]
    with pytest.warns(UserWarning) as caught:
        zorvex.passes(zorvex.load_elements(ELEMENTS + ".tle"), stations, START, 58139.1, magnitudes=path)
    assert [str(w.message) for w in caught if path in str(w.message)] == notes


@pytest.mark.filterwarnings("ignore::UserWarning", "ignore::RuntimeWarning")
def test_vx_orb_equals_the_command_line(family_orb, stations):
    reference = vxpass("--format", "csv", "--db", family_orb, "--from", START, "--days", "2", *at_args())
    assert reference.status == 0, reference.err
    sets = zorvex.load_elements(family_orb)
    assert len(sets) == 150 and all(s.family_record and s.catalog_number is None for s in sets)
    p = zorvex.passes(sets, stations, START, "2018-01-23", model="zorvex")
    assert_same(module_rows(p), csv_rows(reference.out))
    assert (p["catalog_number"] == 0).all()


def test_notes_are_the_command_lines(stations):
    """Old elements and a satellite lost in the window: the warnings
    carry vxpass's notes, in its order."""
    reference = vxpass("--format", "csv", "--from", START, "--to", END, *at_args(), ELEMENTS + ".tle")
    notes = [line[len("vxpass: "):] for line in reference.err.splitlines()]
    assert any("decayed" in n for n in notes) and any("old at the window's start" in n for n in notes)
    import warnings

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        zorvex.passes(zorvex.load_elements(ELEMENTS + ".tle"), stations, START, END)
    assert [str(w.message) for w in caught] == notes
    kinds = {str(w.message): w.category for w in caught}
    assert all(kinds[n] is (RuntimeWarning if "decayed" in n or "no-compute" in n else UserWarning) for n in notes)


# The ISS of September 2008: an older epoch of a satellite the shared
# sets hold.
OLD_ISS = """ISS (ZARYA)
1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927
2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537
"""


def test_a_satellite_given_more_than_once_is_planned_once(tmp_path, stations):
    """The shared file given twice with an old ISS between: one satellite
    per catalogue number, the newest epoch in the place of its first set,
    as vxpass plans it, with vxpass's note (naming the module's keyword);
    all_epochs keeps each distinct epoch, so the same file twice is still
    planned once, with the note vxpass --all-epochs gives."""
    import warnings

    old = tmp_path / "old-iss.tle"
    old.write_text(OLD_ISS)
    files = [ELEMENTS + ".tle", str(old), ELEMENTS + ".tle"]
    reference = vxpass("--format", "csv", "--from", START, "--to", END, *at_args(), *files)
    assert reference.status == 0, reference.err
    notes = [line[len("vxpass: "):] for line in reference.err.splitlines()]
    assert notes[0] == ("left out 980 element sets of satellites given more than once: the newest epoch of each is "
                        "used (--all-epochs keeps every epoch)")
    sets = [s for f in files for s in zorvex.load_elements(f)]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        p = zorvex.passes(sets, stations, START, END)
    assert [str(w.message) for w in caught] == [notes[0].replace("--all-epochs", "all_epochs=True")] + notes[1:]
    assert_same(module_rows(p), csv_rows(reference.out))

    once = zorvex.passes(zorvex.load_elements(ELEMENTS + ".tle"), stations, START, END)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        twice = zorvex.passes(sets[:979] + sets[980:], stations, START, END, all_epochs=True)
    assert [str(w.message) for w in caught if "left out" in str(w.message)] == [
        "left out 979 element sets of a catalogue number and epoch given before"]
    reference = vxpass("--format", "csv", "--all-epochs", "--from", START, "--to", END, *at_args(), *files[::2])
    assert reference.err.splitlines()[0] == "vxpass: left out 979 element sets of a catalogue number and epoch given before"
    assert module_rows(twice) == module_rows(once)
