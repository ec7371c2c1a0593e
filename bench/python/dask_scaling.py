"""zorvex.dask.passes on LocalClusters of 1, 2, 4 and 8 worker processes
(one thread each) against one process: the shared sets over the sample
stations (data/stations.txt) for a window of DAYS. Prints seconds, passes
and whether each result equals the single run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/dask_scaling.py [DAYS]
"""

import os
import sys
import time
import warnings

import zorvex
import zorvex.dask

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main():
    from distributed import Client, LocalCluster

    days = float(sys.argv[1]) if len(sys.argv) > 1 else 2.0
    warnings.simplefilter("ignore")
    sets = zorvex.load_elements(os.path.join(SOURCE, "tests", "data", "elements-2018-01.tle"))
    stations = zorvex.load_stations(os.path.join(SOURCE, "data", "stations.txt"))
    t0, t1 = 58139.0, 58139.0 + days
    t = time.perf_counter()
    single = zorvex.passes(sets, stations, t0, t1, threads=1).to_pandas()
    base = time.perf_counter() - t
    print(f"{len(sets)} sets x {len(stations)} stations x {days:g} days: one process, one thread "
          f"{base:.2f} s, {len(single)} passes")
    for workers in (1, 2, 4, 8):
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=None) as cluster, Client(cluster) as client:
            t = time.perf_counter()
            frame = zorvex.dask.passes(client, sets, stations, t0, t1).compute().reset_index(drop=True)
            took = time.perf_counter() - t
        print(f"{workers} workers: {took:.2f} s ({base / took:.2f}x one thread), equal: {frame.equals(single)}")


if __name__ == "__main__":
    main()
