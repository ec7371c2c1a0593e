"""Ephemerides against the published SGP4 verification states (the
cases of SGP4-VER.TLE and tcppver.out, line by line), vectorised over
sets and times."""

import os

import numpy as np
import pytest

import zorvex
from conftest import DATA

# The module takes times as MJD (UTC): the time from epoch it hands SGP4
# is off by up to half a unit of an MJD's last place (3.6e-12 d, 0.3 us),
# which moves a satellite at most 11 km/s x 0.3 us = 3.4e-6 km; the
# propagation itself agrees with the published states to 1e-7 km.
POSITION_TOL_KM = 1e-5
VELOCITY_TOL_KM_S = 1e-8  # 0.3 us of at most 0.01 km/s^2, with margin
# Case 33333 (e = 0.995, the verification's test of the eccentricity's
# limits) is the one whose position moves far more than its speed
# explains for that rounding of the time: 1.4e-4 km at 5 minutes.
POSITION_TOL_OF = {33333: 1e-3}
# Case 33334 (1e-5 rev/day) fails at once (error 3, the perturbed
# eccentricity): its one published line is the case before's last state.
FAILS_AT_EPOCH = {33334: 3}


def cases():
    """(line 1, line 2) and the published (minutes, r, v) rows of each
    case, by catalogue number (one case is given twice: first wins)."""
    sets, published = [], {}
    lines = [l.rstrip("\n") for l in open(os.path.join(DATA, "sgp4", "SGP4-VER.TLE")) if l.strip() and l[0] != "#"]
    for i in range(0, len(lines), 2):
        sets.append(lines[i][:69] + "\n" + lines[i + 1][:69] + "\n")
    current = None
    for line in open(os.path.join(DATA, "sgp4", "tcppver.out")):
        f = line.split()
        if len(f) == 2 and f[1] == "xx":
            current = int(f[0])
            if current in published:
                current = None
            else:
                published[current] = []
        elif current is not None and len(f) >= 7:
            published[current].append([float(x) for x in f[:7]])
    return sets, published


SETS, PUBLISHED = cases()


def test_states_match_the_published_ones():
    checked = 0
    for text in SETS:
        e = zorvex.load_elements(text, verify_checksums=False)[0]
        rows = np.array(PUBLISHED[e.catalog_number])
        times = e.epoch_mjd + rows[:, 0] / 1440.0
        state = zorvex.ephemeris(e, times)
        if e.catalog_number in FAILS_AT_EPOCH:
            assert state.error.tolist() == [FAILS_AT_EPOCH[e.catalog_number]] and np.isnan(state.position).all()
            continue
        good = state.error == 0
        # The published file stops a case where the model fails; every
        # row it gives is a state the module must give too.
        assert good.all(), (e.catalog_number, state.error[~good])
        np.testing.assert_allclose(state.position, rows[:, 1:4], rtol=0, atol=POSITION_TOL_OF.get(e.catalog_number, POSITION_TOL_KM),
                                   err_msg=str(e.catalog_number))
        np.testing.assert_allclose(state.velocity, rows[:, 4:7], rtol=0, atol=VELOCITY_TOL_KM_S,
                                   err_msg=str(e.catalog_number))
        checked += len(rows)
    assert checked > 500


def test_a_decayed_satellite_has_error_codes_and_no_state():
    """Case 33334 decays soon after epoch: where SGP4 fails the error
    code is its own and the states are NaN, not zeros."""
    e = [zorvex.load_elements(t, verify_checksums=False)[0] for t in SETS]
    decaying = [s for s in e if s.catalog_number == 28872][0]  # decays after about 50 minutes
    state = zorvex.ephemeris(decaying, decaying.epoch_mjd + np.array([0.0, 40.0, 60.0, 1440.0]) / 1440.0)
    assert state.error[0] == 0 and state.error[-1] != 0
    assert np.isnan(state.position[state.error != 0]).all()
    assert np.isfinite(state.position[state.error == 0]).all()


def test_shapes_follow_sets_and_times():
    sets = [zorvex.load_elements(t, verify_checksums=False)[0] for t in SETS[:4]]
    times = np.array([[58139.0, 58139.5, 58140.0]] * 2)
    many = zorvex.ephemeris(sets, times)
    assert many.position.shape == (4, 2, 3, 3) and many.error.shape == (4, 2, 3)
    one = zorvex.ephemeris(sets[2], times)
    np.testing.assert_array_equal(one.position, many.position[2])
    scalar = zorvex.ephemeris(sets[2], 58139.5)
    np.testing.assert_array_equal(scalar.position, many.position[2, 0, 1])


def test_every_form_of_a_time_gives_the_same_state():
    """ISO text, aware datetime, datetime64 of any unit and the MJD the
    text reads as: one time, one state, bit for bit."""
    import datetime

    e = zorvex.load_elements(SETS[0], verify_checksums=False)[0]
    utc = datetime.timezone.utc
    forms = [
        "2018-01-21T06:30:15.250Z",
        "2018-01-21T08:30:15.250+02:00",
        datetime.datetime(2018, 1, 21, 6, 30, 15, 250000, tzinfo=utc),
        np.datetime64("2018-01-21T06:30:15.250", "ms"),
        np.datetime64("2018-01-21T06:30:15.250000", "us"),
        np.datetime64("2018-01-21T06:30:15.250000000", "ns"),
        zorvex.to_mjd("2018-01-21T06:30:15.250Z"),
    ]
    states = [zorvex.ephemeris(e, [t]).position for t in forms]
    # Units numpy counts in other than s, ms, us and ns.
    minutes = zorvex.ephemeris(e, np.arange("2018-01-21T06:30", "2018-01-21T06:33", dtype="datetime64[m]"))
    seconds = zorvex.ephemeris(e, np.array(["2018-01-21T06:30:00", "2018-01-21T06:31:00", "2018-01-21T06:32:00"],
                                            dtype="datetime64[s]"))
    np.testing.assert_array_equal(minutes.position, seconds.position)
    for s in states[1:]:
        np.testing.assert_array_equal(s, states[0])
    assert zorvex.to_mjd(datetime.date(2018, 1, 21)) == 58139.0
