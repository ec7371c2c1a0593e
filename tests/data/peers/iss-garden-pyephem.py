#!/usr/bin/python3
"""The rises and sets of the ISS over a garden near Cambridge (52.2 N,
0.12 E, 20 m) from 2018-01-24 to 2018-01-31, by PyEphem (Debian's
python3-ephem), geometric and in PyEphem's default air: the peer numbers
of iss-garden-pyephem.txt, which the tests read. Run once by hand:

    /usr/bin/python3 tests/data/peers/iss-garden-pyephem.py > tests/data/peers/iss-garden-pyephem.txt
"""

import ephem

# The ISS's set of tests/data/elements-2018-01.tle (epoch 2018-01-20.898).
TLE = ("ISS (ZARYA)",
       "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992",
       "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614")
START, END = "2018/1/24 00:00:00", "2018/1/31 00:00:00"


def passes(pressure, temperature):
    sat = ephem.readtle(*TLE)
    o = ephem.Observer()
    o.lat, o.lon, o.elevation = "52.2", "0.12", 20
    o.pressure, o.temp, o.horizon = pressure, temperature, "0"
    o.date = ephem.Date(START)
    end = ephem.Date(END)
    found = []
    while o.date < end:
        rise, _, _, _, setting, _ = o.next_pass(sat)
        if rise is None or rise > end or setting > end:
            break
        found.append((rise, setting))
        o.date = ephem.Date(setting + ephem.second)
    return found


def text(d):
    return ephem.Date(d).datetime().strftime("%Y-%m-%dT%H:%M:%S.%fZ")


print(f"# The ISS over 52.2 N 0.12 E, 20 m, {START} to {END} UTC, from its set of")
print("# tests/data/elements-2018-01.tle, by PyEphem " + ephem.__version__ + " (python3-ephem), Observer.next_pass at")
print("# horizon 0: 'geometric' with pressure 0, 'refracted' in PyEphem's default air (1010 mbar,")
print("# 15 C). Made by iss-garden-pyephem.py beside this file. Passes set before the end.")
print("# kind aos los (UTC)")
for kind, p, t in (("geometric", 0, 15), ("refracted", 1010, 15)):
    for rise, setting in passes(p, t):
        print(kind, text(rise), text(setting))
