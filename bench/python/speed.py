"""The module's pass list against Skyfield's find_events on the same
work: the same element sets over the same station and window, events at
the same horizon. Prints seconds and passes of each.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/speed.py [SETS [DAYS]]
"""

import os
import sys
import time

import zorvex

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ELEMENTS = os.path.join(SOURCE, "tests", "data", "elements-2018-01.tle")


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 979
    days = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    import warnings

    warnings.simplefilter("ignore")
    sets = zorvex.load_elements(ELEMENTS)[:count]
    station = zorvex.Station(51.48, 0.0, 46.0, "Greenwich")
    for threads in (1, os.cpu_count()):
        t = time.perf_counter()
        p = zorvex.passes(sets, station, 58139.0, 58139.0 + days, threads=threads)
        print(f"zorvex.passes, {threads} threads: {time.perf_counter() - t:.3f} s, {len(p)} passes")

    from skyfield.api import EarthSatellite, load, wgs84

    ts = load.timescale(builtin=True)
    lines = [l.rstrip("\n") for l in open(ELEMENTS) if l.strip()]
    satellites = [EarthSatellite(lines[i + 1], lines[i + 2], lines[i], ts) for i in range(0, 3 * count, 3)]
    where = wgs84.latlon(51.48, 0.0, 46.0)
    t0, t1 = ts.tt_jd(2458139.5 + 69.184 / 86400), ts.tt_jd(2458139.5 + days + 69.184 / 86400)
    t = time.perf_counter()
    rises = 0
    for s in satellites:
        _, events = s.find_events(where, t0, t1, altitude_degrees=0.0)
        rises += int((events == 0).sum())
    print(f"skyfield find_events, 1 thread: {time.perf_counter() - t:.3f} s, {rises} rises")


if __name__ == "__main__":
    main()
