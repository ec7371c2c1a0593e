"""What the module's tests share: the programs and data of the build
(from CTest's environment), a runner for vxpass, and vxpass's CSV read
back into fields."""

import csv
import io
import os
import subprocess

import pytest

SOURCE = os.environ.get("ZORVEX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
DATA = os.path.join(SOURCE, "tests", "data")
ELEMENTS = os.path.join(DATA, "elements-2018-01")  # .tle, .csv, .json, .xml
VXPASS = os.environ.get("ZORVEX_VXPASS", "")
VXDB = os.environ.get("ZORVEX_VXDB", "")

# Stations of three kinds: mid-latitude north, south, and high latitude
# (where low orbits pass nearly every revolution).
STATIONS = [
    (51.48, 0.0, 46.0, "Greenwich"),
    (-33.87, 151.21, 40.0, "Sydney"),
    (78.23, 15.4, 500.0, "Svalbard"),
]


def at_args(stations=STATIONS):
    args = []
    for lat, lon, h, name in stations:
        args += ["--at", f"{lat!r},{lon!r},{h!r},{name}"]
    return args


class Run:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err


def vxpass(*args, env=None):
    """vxpass with `args`, its status, standard output and error."""
    if not VXPASS:
        pytest.skip("ZORVEX_VXPASS is not set (run through CTest)")
    e = dict(os.environ, VANTORIX="/nonexistent", TZ="UTC")
    if env:
        e.update(env)
    p = subprocess.run([VXPASS, *args], capture_output=True, timeout=120, env=e)
    return Run(p.returncode, p.stdout.decode(), p.stderr.decode())


def vxpass_message(*args):
    """The message of a vxpass run that fails: its last line on standard
    error without the "vxpass: " prefix."""
    r = vxpass(*args)
    assert r.status == 1, r.err
    assert r.out == ""
    lines = r.err.strip().splitlines()
    assert lines and lines[-1].startswith("vxpass: "), r.err
    return lines[-1][len("vxpass: "):]


def csv_rows(text):
    """vxpass's CSV as a list of dicts (the header's names as keys)."""
    assert text.startswith("satellite,"), text[:200]
    return list(csv.DictReader(io.StringIO(text, newline="")))


def vxdb(*args):
    if not VXDB:
        pytest.skip("ZORVEX_VXDB is not set (run through CTest)")
    p = subprocess.run([VXDB, *args], capture_output=True, timeout=120)
    assert p.returncode == 0, p.stderr.decode()
