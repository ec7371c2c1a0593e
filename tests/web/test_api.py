"""The server's JSON API against the planner's command line on the same
inputs, the page's files, and a table of bad requests, each answered with
its status and message while the server goes on answering.

Peers: the subpoints of /api/positions against Skyfield (python3-skyfield,
SGP4 from python-sgp4 and its own WGS-84), the satellites against the
element files' own fields, the stations against the station list.
"""
import datetime
import json
import os
import time
import urllib.parse
import xml.etree.ElementTree as ET

import pytest

from conftest import (ELEMENTS, STATIONS, WEB, Rotctld, Server, status_and_body, vxpass, json_lines, wait_for)

FROM = "2018-01-21T17:00:00Z"
DAYS = "0.5"
SVG = "{http://www.w3.org/2000/svg}"


def q(path, params):
    return path + "?" + urllib.parse.urlencode(params, doseq=True)


# ---- the API against the command line ----------------------------------

PASS_CASES = [
    ({"station": "Greenwich"}, ["--station", "Greenwich"]),
    ({"station": ["Greenwich", "Parkes"], "min-el": "20"}, ["--station", "Greenwich", "--station", "Parkes", "--min-el", "20"]),
    ({"sat": ["ISS (ZARYA)", "25338"], "visible": "1"}, ["-s", "ISS (ZARYA)", "-s", "25338", "--visible"]),
    ({"horizon": "10", "twilight": "-12", "station": "Svalbard"}, ["--horizon", "10", "--twilight", "-12", "--station", "Svalbard"]),
    ({}, []),
]


@pytest.mark.parametrize("params,options", PASS_CASES, ids=["station", "stations-min-el", "sats-visible", "horizon-twilight", "all"])
def test_passes_are_the_planners(server, params, options):
    answer = server.json(q("/api/passes", {"from": FROM, "days": DAYS, **params}))
    cli = json_lines(vxpass("--from", FROM, "--days", DAYS, "--format", "json", *options))
    assert answer["from"] == "2018-01-21T17:00:00.000Z"
    assert answer["to"] == "2018-01-22T05:00:00.000Z"
    assert len(cli) > 0
    assert answer["passes"] == cli
    assert json.dumps(answer["passes"]) == json.dumps(cli)
    assert answer["notes"] == []


def pass_tracks(rows):
    """The rows of a track report cut into one list per pass."""
    passes = []
    for r in rows:
        if r["event"] in ("aos", "start"):
            passes.append([])
        passes[-1].append(r)
    return passes


def test_track_is_the_planners_and_picks_a_pass_by_its_aos(server):
    base = {"from": FROM, "days": DAYS, "station": "Greenwich", "sat": "NOAA 19"}
    answer = server.json(q("/api/track", {**base, "step": "10", "freq": "137.1"}))
    cli = json_lines(vxpass("--from", FROM, "--days", DAYS, "--station", "Greenwich", "-s", "NOAA 19",
                            "--step", "10", "--downlink", "137.1", "--format", "json", command="track"))
    assert answer["rows"] == cli
    # The same numbers written alike: whole numbers (catalogue number,
    # hertz) as integers, as the command line writes them.
    assert json.dumps(answer["rows"]) == json.dumps(cli)
    assert isinstance(cli[0]["catalog_number"], int) and isinstance(cli[0]["downlink_hz"], int)
    assert "downlink_hz" in cli[0]

    tracks = pass_tracks(cli)
    assert len(tracks) >= 3
    passes = server.json(q("/api/passes", base))["passes"]
    chosen = server.json(q("/api/track", {**base, "step": "10", "freq": "137.1", "aos": passes[2]["aos"]}))
    assert chosen["rows"] == tracks[2]
    # Without a frequency there is no downlink column, as on the command line.
    plain = server.json(q("/api/track", {**base, "aos": passes[2]["aos"], "step": "30"}))
    assert all("downlink_hz" not in r for r in plain["rows"])
    assert [r["event"] for r in plain["rows"] if r["event"]] == ["aos", "tca", "los"]


def test_positions_are_the_ephemeris_views(server):
    t = "2018-01-21T17:05:00Z"
    answer = server.json(q("/api/positions", {"t": t, "station": ["Greenwich", "Tokyo"]}))
    assert answer["time"] == "2018-01-21T17:05:00.000Z"
    cli = json_lines(vxpass("--from", t, "--days", "0.0001", "--step", "60", "--station", "Greenwich",
                            "--station", "Tokyo", "--format", "json", command="ephemeris"))
    expected = {(r["satellite"], r["station"]): r for r in cli if r["time"] == "2018-01-21T17:05:00.000Z"}
    seen = 0
    for s in answer["satellites"]:
        for v in s["views"]:
            e = expected[(s["satellite"], v["station"])]
            for k in ("az", "el", "range_km", "range_rate_km_s"):
                assert v[k] == e[k], (s["satellite"], v["station"], k)
            seen += 1
    assert seen == len(expected) == 2 * len(answer["satellites"])
    assert answer["rotator"] is None


def test_positions_carry_the_rotators_as_its_daemon_reports_it():
    """With --rotctld the server reads where hamlib's dummy rotator
    points (it never moves it: the position stays what the test set),
    and says why not once the daemon is gone."""
    rot = Rotctld()
    server = Server("--rotctld", rot.address)
    try:
        assert server.banner.startswith("vxpass: serving")
        rot.point(12.0, 6.0)
        reading = lambda: server.json("/api/positions?sat=25544")["rotator"]
        got = wait_for(lambda: reading()["az"] == 12.0 and reading())
        assert got == {"daemon": rot.address, "az": 12.0, "el": 6.0}
        time.sleep(2.5)
        assert rot.position() == (12.0, 6.0)
        rot.stop()
        lost = wait_for(lambda: reading()["az"] is None and reading())
        assert lost["daemon"] == rot.address and lost["el"] is None
        assert lost["error"], lost
        assert server.alive()
    finally:
        server.stop()
        rot.stop()


def tle_sets():
    sets = []
    for f in ELEMENTS:
        lines = [l.rstrip("\n") for l in open(f) if l.strip()]
        for i in range(0, len(lines), 3):
            sets.append((lines[i].strip(), lines[i + 1], lines[i + 2]))
    return sets


def test_subpoints_against_a_peer(server):
    """Skyfield takes UT1 from its tables (UT1 - UTC was +0.2 s in
    January 2018, 0.00084 degree of the Earth's turn) and the full
    precession and nutation to the Earth's axes, the server UT1 = UTC and
    GMST82 from TEME; the answer rounds places to 1e-4 degree and heights
    to a metre. Measured: 0.0009 degree in longitude, 5e-5 in latitude,
    0.5 m in height."""
    skyfield = pytest.importorskip("skyfield.api", reason="Skyfield (python3-skyfield) is the peer")
    ts = skyfield.load.timescale(builtin=True)
    t = ts.utc(2018, 1, 21, 17, 5, 0)
    answer = server.json(q("/api/positions", {"t": "2018-01-21T17:05:00Z", "station": "Greenwich"}))
    by_name = {s["satellite"]: s for s in answer["satellites"]}
    for name, l1, l2 in tle_sets():
        sat = skyfield.EarthSatellite(l1, l2, name, ts)
        where = skyfield.wgs84.geographic_position_of(sat.at(t))
        s = by_name[name]
        assert s["lat"] == pytest.approx(where.latitude.degrees, abs=2e-4), name
        dlon = (s["lon"] - where.longitude.degrees + 180.0) % 360.0 - 180.0
        assert abs(dlon) < 0.0015, name
        assert s["height_km"] == pytest.approx(where.elevation.km, abs=0.002), name


def test_satellites_are_the_element_files(server):
    answer = server.json("/api/satellites")["satellites"]
    sets = tle_sets()
    assert [s["satellite"] for s in answer] == [name for name, _, _ in sets]
    for s, (name, l1, l2) in zip(answer, sets):
        assert s["catalog_number"] == int(l1[2:7])
        assert s["model"] == "sgp4"
        mean_motion = float(l2[52:63])
        assert s["mean_motion"] == pytest.approx(mean_motion, abs=5e-9)
        assert s["period_min"] == pytest.approx(1440.0 / mean_motion, abs=0.0005)
        year = 2000 + int(l1[18:20])
        epoch = datetime.datetime(year, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(days=float(l1[20:32]) - 1)
        got = datetime.datetime.strptime(s["epoch"], "%Y-%m-%dT%H:%M:%S.%f%z")
        assert abs((got - epoch).total_seconds()) <= 0.0005 + 1e-9, name


def test_stations_are_the_station_list(server):
    want = []
    for line in open(STATIONS):
        line = line.split("#")[0].strip()
        if line:
            name, lat, lon, height = [f.strip() for f in line.split(",")]
            want.append({"station": name, "lat": float(lat), "lon": float(lon), "height_m": float(height)})
    assert server.json("/api/stations")["stations"] == want


def svg_of(body):
    return ET.fromstring(body)


def groups(doc, cls):
    return [g for g in doc.iter(SVG + "g") if cls in (g.get("class") or "").split()]


def test_sky_plot_is_the_planners_and_chooses_passes(server, tmp_path):
    params = {"from": FROM, "days": DAYS, "station": "Greenwich", "min-el": "10"}
    status, headers, body = server.get(q("/api/sky.svg", params))
    assert status == 200
    assert headers["Content-Type"].startswith("image/svg+xml")
    out = tmp_path / "sky.svg"
    vxpass("--from", FROM, "--days", DAYS, "--station", "Greenwich", "--min-el", "10", "--svg", str(out))
    assert body == out.read_bytes()

    full = svg_of(body)
    colours = {g.get("id"): g.get("stroke") for g in groups(full, "pass")}
    n = len(colours)
    assert n > 5
    status, _, chosen_body = server.get(q("/api/sky.svg", {**params, "pass": "2,5"}))
    assert status == 200
    chosen = svg_of(chosen_body)
    drawn = {g.get("id"): g.get("stroke") for g in groups(chosen, "pass")}
    assert drawn == {k: colours[k] for k in ("pass-2", "pass-5")}
    rows = [g.get("id") for g in groups(chosen, "table-row")]
    assert rows == ["row-2", "row-5"]
    assert "2 of %d passes" % n in "".join(chosen.itertext())

    # at=: the passes up then and the next to rise; aos=: the pass of that AOS.
    passes = server.json(q("/api/passes", params))["passes"]
    k = next(i for i, p in enumerate(passes) if i >= 2 and not p["flags"])
    third = passes[k]
    at = server.get(q("/api/sky.svg", {**params, "at": third["aos"]}))[2]
    up = {"pass-%d" % (i + 1) for i, p in enumerate(passes) if p["aos"] <= third["aos"] <= p["los"]}
    following = [i for i, p in enumerate(passes) if p["aos"] > third["aos"]][:1]
    assert {g.get("id") for g in groups(svg_of(at), "pass")} == up | {"pass-%d" % (i + 1) for i in following}
    by_aos = server.get(q("/api/sky.svg", {**params, "aos": third["aos"]}))[2]
    assert [g.get("id") for g in groups(svg_of(by_aos), "pass")] == ["pass-%d" % (k + 1)]


def test_world_map_now_and_over_a_window(server):
    status, _, body = server.get(q("/api/map.svg", {"t": FROM, "station": "Greenwich",
                                                   "sat": ["ISS (ZARYA)", "NOAA 19"]}))
    assert status == 200
    doc = svg_of(body)
    area = next(e for e in doc.iter(SVG + "svg") if e.get("class") == "map-area")
    assert area.get("viewBox") == "-180 -90 360 180"
    stations = groups(doc, "station")
    assert [g.find(SVG + "title").text for g in stations] == ["Greenwich"]
    # The station's mark is where the stated projection puts it.
    x0, y0, w, h = (float(area.get(k)) for k in ("x", "y", "width", "height"))
    mark = stations[0].find(SVG + "rect")
    cx = float(mark.get("x")) + float(mark.get("width")) / 2
    cy = float(mark.get("y")) + float(mark.get("height")) / 2
    assert cx == pytest.approx(x0 + (-0.001545 + 180) / 360 * w, abs=0.1)
    assert cy == pytest.approx(y0 + (90 - 51.477928) / 180 * h, abs=0.1)
    assert [g.find(SVG + "title").text for g in groups(doc, "satellite-geometry")] == ["ISS (ZARYA)", "NOAA 19"]
    assert len(groups(doc, "satellite")) == 2
    assert "2018-01-21 17:00:00 UTC" in "".join(doc.itertext())
    night = groups(doc, "night")
    assert len(night) == 1 and len(list(night[0])) == 4

    status, _, body = server.get(q("/api/map.svg", {"from": FROM, "days": "0.25", "station": "Greenwich",
                                                   "sat": ["ISS (ZARYA)", "NOAA 19", "GOES 16"]}))
    assert status == 200
    doc = svg_of(body)
    passes = server.json(q("/api/passes", {"from": FROM, "days": "0.25", "station": "Greenwich",
                                           "sat": ["ISS (ZARYA)", "NOAA 19", "GOES 16"]}))["passes"]
    names = []
    for p in passes:
        if p["satellite"] not in names:
            names.append(p["satellite"])
    geometry = groups(doc, "satellite-geometry")
    assert [g.find(SVG + "title").text for g in geometry] == names
    for g in geometry:
        footprints = [e for e in g if e.get("class") == "footprint"]
        assert len(footprints) == sum(1 for p in passes if p["satellite"] == g.find(SVG + "title").text)


def test_page_files_and_headers(server):
    status, headers, body = server.get("/")
    assert status == 200
    assert body == open(os.path.join(WEB, "index.html"), "rb").read()
    assert headers["Content-Type"] == "text/html; charset=utf-8"
    assert "default-src 'self'" in headers["Content-Security-Policy"]
    assert headers["X-Content-Type-Options"] == "nosniff"
    status, headers, body = server.get("/js/app.js")
    assert status == 200 and headers["Content-Type"] == "text/javascript; charset=utf-8"
    status, headers, body = server.get("/api/stations", method="HEAD")
    assert status == 200 and body == b"" and int(headers["Content-Length"]) > 0
    assert headers["Cache-Control"] == "no-store"


# ---- bad requests ------------------------------------------------------

def raw_get(target, headers=b""):
    return b"GET " + target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + b"\r\n"


BAD = [
    # path tricks: refused before any lookup
    ("dot-dot", raw_get(b"/../etc/passwd"), 400, "no \"..\"", "path"),
    ("encoded dot-dot", "/%2e%2e/%2e%2e/etc/passwd", 400, "no \"..\"", "path"),
    ("encoded slashes", "/js/..%2f..%2fetc%2fpasswd", 400, "no \"..\"", "path"),
    ("double encoding", "/%252e%252e/etc/passwd", 400, "letters, digits", "path"),
    ("NUL", "/index.html%00.js", 400, "letters, digits", "path"),
    ("backslash", "/js%5c..%5capp.js", 400, "letters, digits", "path"),
    ("empty segment", raw_get(b"//etc/passwd"), 400, "empty or hidden", "path"),
    ("hidden file", "/.git/config", 400, "hidden", "path"),
    ("api dot-dot", raw_get(b"/api/../index.html"), 400, "no \"..\"", "path"),
    ("absolute form", raw_get(b"http://example.com/"), 400, "letters, digits", "path"),
    ("no such file", "/etc/passwd", 404, "no such file: /etc/passwd", "path"),
    ("no such path", "/api/nothing", 404, "no such path", "path"),
    # windows and sizes beyond the limits
    ("long window", "/api/passes?days=15", 413, "days: a window of at most 14 days", "days"),
    ("long window by to", "/api/passes?from=2018-01-21&to=2018-02-21", 413, "to: a window of at most 14 days", "to"),
    ("too much work", "/api/passes?days=14", 413, "34 satellites x 13 stations x 14 days", "days"),
    ("too many rows", "/api/track?sat=NOAA%2019&station=Greenwich&days=1&step=0.1", 413, "more than 20000 rows", "step"),
    ("long value", "/api/passes?sat=" + "A" * 300, 413, "a value of at most 256 bytes", "sat"),
    ("many parameters", "/api/passes?" + "&".join("p%d=1" % i for i in range(70)), 413, "at most 64 parameters", None),
    # times
    ("bad month", "/api/passes?from=2018-13-01", 400, "from: ", "from"),
    ("not a time", "/api/passes?from=yesterday", 400, "from: ", "from"),
    ("before 1901", "/api/positions?t=1800-01-01", 400, "t: ", "t"),
    ("end before start", "/api/passes?from=2018-01-21&to=2018-01-20", 400, "must end after it starts", "to"),
    ("two ends", "/api/passes?to=2018-01-22&days=1", 400, "give one", "days"),
    # what is not there
    ("unknown satellite", "/api/passes?sat=NO%20SUCH%20SAT", 404, "no satellite \"NO SUCH SAT\"", "sat"),
    ("unknown number", "/api/track?sat=99999", 404, "no satellite \"99999\"", "sat"),
    ("unknown station", "/api/positions?station=Atlantis", 404, "no station \"Atlantis\"", "station"),
    ("no such pass", "/api/sky.svg?station=Greenwich&from=2018-01-21T17:00Z&days=0.5&pass=999", 404, "no pass #999", "pass"),
    ("no pass at that aos", "/api/track?sat=NOAA%2019&station=Greenwich&from=2018-01-21T17:00Z&aos=2018-01-21T17:30:00Z",
     404, "no pass in the window with its AOS at", "aos"),
    # parameters
    ("unknown parameter", "/api/passes?color=red", 400, "unknown parameter \"color\"", "color"),
    ("twice", "/api/passes?from=58139&from=58140", 400, "from is given twice", "from"),
    ("empty value", "/api/passes?min-el=", 400, "min-el: an empty value", "min-el"),
    ("not a number", "/api/passes?min-el=abc", 400, "min-el must be a number", "min-el"),
    ("out of range", "/api/passes?min-el=91", 400, "min-el must lie within -90 and 90", "min-el"),
    ("not a flag", "/api/passes?visible=maybe", 400, "visible must be 1 or 0", "visible"),
    ("step too small", "/api/track?step=0.01", 400, "step must lie within 0.1 and 3600", "step"),
    ("takes none", "/api/stations?x=1", 400, "this path takes none", "x"),
    ("sky without station", "/api/sky.svg", 400, "name the station", "station"),
    # requests that are not what the server takes
    ("big header", raw_get(b"/api/stations", b"X-Big: " + b"a" * 20000 + b"\r\n"), 431, "must fit in 16384 bytes", None),
    ("long uri", raw_get(b"/api/passes?x=" + b"a" * 9000), 414, "must fit in 8192 bytes", None),
    ("malformed", b"BLAH\r\n\r\n", 400, "a malformed request", None),
    ("post", b"POST /api/passes HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nx=1", 405, "only GET and HEAD", "method"),
    ("body", b"GET /api/passes HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello", 413, "takes no body", "body"),
    ("chunked body", b"GET /api/passes HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
     413, "takes no body", "body"),
    ("other host", b"GET /api/stations HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403, "localhost only", "Host"),
]


@pytest.mark.parametrize("name,request_,status,message,parameter", BAD, ids=[b[0] for b in BAD])
def test_bad_requests(server, name, request_, status, message, parameter):
    if isinstance(request_, bytes):
        got, body = status_and_body(server.raw(request_))
    else:
        got, _, raw = server.get(request_)
        body = json.loads(raw)
    assert got == status, body
    assert message in body["error"], body
    if parameter is not None:
        assert body["parameter"] == parameter
    if status == 413 and parameter in ("days", "to", "step", "sat"):
        assert body["limit"] in (14, 5000, 20000, 256)
    # The server goes on answering.
    assert server.alive()
    assert server.get("/api/stations")[0] == 200


def test_a_request_that_never_comes_is_cut(server):
    started = time.monotonic()
    got, body = status_and_body(server.raw(b"GET /api/stat", wait_s=15))
    assert got == 408 and "did not arrive within 5 s" in body["error"]
    assert time.monotonic() - started < 14
    assert server.get("/api/stations")[0] == 200


def test_http_1_0_without_host_and_pipelined_requests(server):
    got, body = status_and_body(server.raw(b"GET /api/stations HTTP/1.0\r\n\r\n"))
    assert got == 200 and len(body["stations"]) == 13
    two = server.raw(raw_get(b"/api/stations") + raw_get(b"/api/satellites", b"Connection: close\r\n"))
    assert two.count(b"HTTP/1.1 200 OK") == 2
    assert b'"satellites":[' in two


def test_the_manuals_examples(server):
    """Each example of vxpass(1)'s serve section (a GET line and the
    answer after it, "..." where it leaves a part out) is what the server
    answers."""
    page = open(os.path.join(os.environ["ZORVEX_SOURCE_DIR"], "man", "vxpass.1")).read()
    blocks = [b.split(".fi")[0] for b in page.split(".nf\n")[1:]]
    checked = 0
    for block in blocks:
        lines = block.strip("\n").split("\n")
        if not lines[0].startswith("GET /api/") or len(lines) < 2:
            continue
        target = lines[0][4:].replace("\\-", "-")
        status, _, body = server.get(target.replace(" ", "%20"))
        assert status == 200, target
        answer = body.decode()
        shown = "".join(l.strip() for l in lines[1:])
        at = 0
        for part in shown.split("..."):
            part = part.strip(", ")
            found = answer.find(part, at)
            assert found >= 0, (target, part)
            at = found + len(part)
        checked += 1
    assert checked == 5


def test_passes_with_magnitudes_are_the_planners():
    """With --magnitudes the server's passes carry the brightness the
    planner gives with the same file."""
    magnitudes = os.path.join(os.path.dirname(ELEMENTS[0]), "magnitudes.txt")
    s = Server("--magnitudes", magnitudes)
    try:
        # The ISS's evening passes over Greenwich begin on 24 January.
        params = {"from": "2018-01-24T12:00:00Z", "days": "6", "sat": "ISS (ZARYA)", "visible": "1",
                  "station": "Greenwich"}
        answer = s.json(q("/api/passes", params))
    finally:
        s.stop()
    cli = json_lines(vxpass("--from", "2018-01-24T12:00:00Z", "--days", "6", "-s", "ISS (ZARYA)", "--visible",
                            "--station", "Greenwich", "--magnitudes", magnitudes, "--format", "json"))
    assert answer["passes"] == cli
    assert len(cli) > 0 and all(p["std_mag"] == -1.8 and p["part_brightest_mag"] is not None for p in cli)
