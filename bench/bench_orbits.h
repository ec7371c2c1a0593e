/*
 * bench_orbits.h - the element sets the benchmarks of passes share: a
 * low, a sun-synchronous, a Molniya and a geostationary satellite of
 * January 2018, and the window start they are timed from.
 */
#ifndef BENCH_ORBITS_H
#define BENCH_ORBITS_H

namespace bench {

inline const char *const ORBIT_SETS[] = {
    "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992\n"
    "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614\n",
    "1 33591U 09005A   18020.91958580  .00000107  00000-0  83477-4 0  9992\n"
    "2 33591  99.1238 356.1693 0014450  24.0615 336.1228 14.12247534461122\n",
    "1 25485U 98054A   18020.59692113  .00001350  00000-0  30675-3 0  9990\n"
    "2 25485  61.9914  82.2968 7500781 275.3765 275.9103  2.00669830141494\n",
    "1 38552U 12035B   18020.66448600  .00000004  00000-0  00000-0 0  9993\n"
    "2 38552   0.8615  19.7927 0001834 253.4930  86.6796  1.00273123 20117\n",
};
inline const char *const ORBIT_LABELS[] = {"ISS", "NOAA 19", "MOLNIYA 1-91", "METEOSAT-10"};
constexpr double ORBIT_WINDOW_START = 58139.25;  /* 21 January 2018 06:00 UTC */

} // namespace bench

#endif
