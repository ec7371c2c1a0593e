/*
 * bench_plan - the cost of one planner job: a day of a satellite's passes
 * over a station at 52 N with azimuths, culmination, sunlight and the
 * visible part, for a low, a sun-synchronous, a Molniya and a
 * geostationary satellite, in the family's model and in SGP4.
 *
 * Counters: passes a job, model views a job, and the time per pass.
 */
#include <benchmark/benchmark.h>

#include "bench_orbits.h"

#include <string>
#include <vector>

#include "elements.h"
#include "plan.h"
#include "stations.h"

namespace {

const char *const *const SETS = bench::ORBIT_SETS;
const char *const *const LABELS = bench::ORBIT_LABELS;
constexpr double WINDOW_START = bench::ORBIT_WINDOW_START;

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
