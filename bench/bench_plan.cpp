/*
 * bench_plan - the cost of one planner job: a day of a satellite's passes
 * over a station at 52 N with azimuths, culmination, sunlight and the
 * visible part, for a low, a sun-synchronous, a Molniya and a
 * geostationary satellite, in the family's model and in SGP4.
 *
 * Counters: passes a job, model views a job, and the time per pass.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "elements.h"
#include "plan.h"
#include "stations.h"

namespace {

const char *const SETS[] = {
    "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992\n"
    "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614\n",
    "1 33591U 09005A   18020.91958580  .00000107  00000-0  83477-4 0  9992\n"
    "2 33591  99.1238 356.1693 0014450  24.0615 336.1228 14.12247534461122\n",
    "1 25485U 98054A   18020.59692113  .00001350  00000-0  30675-3 0  9990\n"
    "2 25485  61.9914  82.2968 7500781 275.3765 275.9103  2.00669830141494\n",
    "1 38552U 12035B   18020.66448600  .00000004  00000-0  00000-0 0  9993\n"
    "2 38552   0.8615  19.7927 0001834 253.4930  86.6796  1.00273123 20117\n",
};
const char *const LABELS[] = {"ISS", "NOAA 19", "MOLNIYA 1-91", "METEOSAT-10"};
constexpr double WINDOW_START = 58139.25;  /* 21 January 2018 06:00 UTC */

/* range(0): the satellite; range(1): 0 the family's model, 1 SGP4 */
void BM_plan_job(benchmark::State &state)
{
    const int k = static_cast<int>(state.range(0));
    const orbit_model model = state.range(1) == 0 ? orbit_model::zorvex : orbit_model::sgp4;
    std::vector<element_set> sets;
    std::string message;
    if (!read_tle_text(SETS[k], LABELS[k], &sets, &message)) std::abort();
    const plan_satellite sat = plan_satellite_of(sets[0], model);
    station_site site;
    if (!parse_station_argument("52,0,100,Bench", &site, &message)) std::abort();
    std::vector<plan_station> stations(1);
    if (!plan_station_of(site, &stations[0], &message)) std::abort();
    plan_options o;
    o.t0 = WINDOW_START;
    o.t1 = WINDOW_START + 1.0;
    const plan_context ctx(o, stations);
    long passes = 0, views = 0;
    for (auto _ : state) {
        plan_job_result r = plan_job(sat, 0, stations[0], 0, ctx);
        passes += static_cast<long>(r.passes.size());
        views += r.evaluations;
        benchmark::DoNotOptimize(r);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["passes"] = static_cast<double>(passes) / iterations;
    state.counters["views"] = static_cast<double>(views) / iterations;
    state.counters["s_per_pass"] =
        benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(std::string(LABELS[k]) + (model == orbit_model::zorvex ? " family" : " sgp4"));
}

} // namespace

BENCHMARK(BM_plan_job)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
