#!/usr/bin/python3
"""The peers' cost per pass on the planner's workload: the first N element
sets of an element file over the sample stations for D days from
2018-01-21 0h UTC, horizon 0.

  skyfield  EarthSatellite.find_events, a call a satellite and station
  sgp4      python-sgp4's Satrec on a 10 s grid propagated once a
            satellite and shared by the stations (numpy), crossings by
            linear interpolation, as a careful script does
  ephem     PyEphem's Observer.next_pass, chained

Prints one line a peer: passes, seconds, microseconds a pass. Usage:
  peer_passes.py TLE_FILE STATIONS_FILE SETS DAYS
"""
import sys
import time

import numpy as np


def read_sets(path, n):
    lines = [l.rstrip("\n") for l in open(path) if l.strip()]
    out = []
    i = 0
    while i + 2 < len(lines) and len(out) < n:
        if lines[i + 1].startswith("1 ") and lines[i + 2].startswith("2 "):
            out.append((lines[i].strip(), lines[i + 1], lines[i + 2]))
            i += 3
        else:
            i += 1
    return out


def read_stations(path):
    out = []
    for line in open(path):
        line = line.split("#")[0].strip()
        if not line:
            continue
        name, lat, lon, h = [x.strip() for x in line.split(",")[:4]]
        out.append((name, float(lat), float(lon), float(h)))
    return out


def skyfield_passes(sets, stations, days):
    from skyfield.api import EarthSatellite, load, wgs84
    ts = load.timescale(builtin=True)
    t0 = ts.utc(2018, 1, 21)
    t1 = ts.utc(2018, 1, 21 + days)
    places = [wgs84.latlon(lat, lon, elevation_m=h) for _, lat, lon, h in stations]
    n = 0
    for name, l1, l2 in sets:
        sat = EarthSatellite(l1, l2, name, ts)
        for p in places:
            try:
                _, events = sat.find_events(p, t0, t1, altitude_degrees=0.0)
            except Exception:
                continue
            n += int(np.sum(events == 0))
    return n


def sgp4_passes(sets, stations, days):
    from sgp4.api import Satrec, jday
    jd0, fr0 = jday(2018, 1, 21, 0, 0, 0)
    step = 10.0 / 86400.0
    fr = fr0 + np.arange(0.0, days + step / 2, step)
    jd = np.full(fr.shape, jd0)
    # GMST (IAU 1982) for the grid, and the stations' Earth-fixed vectors
    t = (jd - 2451545.0 + fr) / 36525.0
    gmst = np.radians(((67310.54841 + (876600 * 3600 + 8640184.812866) * t + 0.093104 * t * t) % 86400) / 240.0)
    c, s = np.cos(gmst), np.sin(gmst)
    a, f = 6378.137, 1 / 298.257223563
    e2 = f * (2 - f)
    ups, sites = [], []
    for _, lat, lon, h in stations:
        la, lo = np.radians(lat), np.radians(lon)
        nn = a / np.sqrt(1 - e2 * np.sin(la) ** 2)
        sites.append(np.array([(nn + h / 1000) * np.cos(la) * np.cos(lo), (nn + h / 1000) * np.cos(la) * np.sin(lo),
                               (nn * (1 - e2) + h / 1000) * np.sin(la)]))
        ups.append(np.array([np.cos(la) * np.cos(lo), np.cos(la) * np.sin(lo), np.sin(la)]))
    n = 0
    for name, l1, l2 in sets:
        sat = Satrec.twoline2rv(l1, l2)
        err, r, _ = sat.sgp4_array(jd, fr)
        ok = err == 0
        x = c * r[:, 0] + s * r[:, 1]
        y = c * r[:, 1] - s * r[:, 0]
        p = np.stack([x, y, r[:, 2]], axis=1)
        for site, up in zip(sites, ups):
            h = (p - site) @ up
            h = np.where(ok, h, -1.0)
            rise = np.nonzero((h[:-1] <= 0) & (h[1:] > 0))[0]
            n += len(rise) + (1 if h[0] > 0 else 0)
    return n


def ephem_passes(sets, stations, days):
    import ephem
    n = 0
    start = ephem.Date("2018/1/21 00:00:00")
    end = start + days
    for name, l1, l2 in sets:
        body = ephem.readtle(name, l1, l2)
        for sname, lat, lon, h in stations:
            o = ephem.Observer()
            o.lat, o.lon, o.elevation = str(lat), str(lon), h
            o.pressure = 0
            o.horizon = "0"
            o.date = start
            for _ in range(2000):
                try:
                    rise, _, _, _, los, _ = o.next_pass(body)
                except Exception:
                    break
                if rise is None or los is None or rise > end:
                    break
                n += 1
                o.date = los + ephem.second
    return n


def main():
    tle, stations_file, count, days = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    sets = read_sets(tle, count)
    stations = read_stations(stations_file)
    for name, fn in (("skyfield", skyfield_passes), ("sgp4", sgp4_passes), ("ephem", ephem_passes)):
        t = time.perf_counter()
        n = fn(sets, stations, days)
        dt = time.perf_counter() - t
        print(f"{name} {n} {dt:.3f} {dt / max(n, 1) * 1e6:.2f}")


if __name__ == "__main__":
    main()
