/*
 * bench_passtime - the cost of the pass finder in time with SGP4: one
 * day of passes of a low, a sun-synchronous, a Molniya and a
 * geostationary satellite over a station at 52 N.
 *
 * Counters: passes found per day, view evaluations (SGP4 and the
 * station geometry) per search and per pass, and the time per pass.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "elements.h"
#include "frames.h"
#include "passtime.h"
#include "sgp4.h"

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

void BM_passes_one_day(benchmark::State &state)
{
    const int k = static_cast<int>(state.range(0));
    std::vector<element_set> sets;
    std::string message;
    if (!read_tle_text(SETS[k], LABELS[k], &sets, &message)) std::abort();
    sgp4_model model{};
    sgp4_init(sets[0], &model);
    site station{};
    make_site(52.0, 0.0, 100.0, &station, nullptr);
    const pass_view_fn view = sgp4_view_fn(model, station);
    long passes = 0, evaluations = 0;
    for (auto _ : state) {
        const pass_search r =
            find_passes_in_window(view, sets[0].mean_motion, WINDOW_START, WINDOW_START + 1.0, 0.0, &message);
        passes += static_cast<long>(r.passes.size());
        evaluations += r.evaluations;
        benchmark::DoNotOptimize(r);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["passes"] = static_cast<double>(passes) / iterations;
    state.counters["evals"] = static_cast<double>(evaluations) / iterations;
    state.counters["evals_per_pass"] = passes ? static_cast<double>(evaluations) / static_cast<double>(passes) : 0.0;
    state.counters["s_per_pass"] =
        benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(LABELS[k]);
}
BENCHMARK(BM_passes_one_day)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

/* One view: SGP4 and the station geometry, the unit of the search's cost. */
void BM_sgp4_view(benchmark::State &state)
{
    std::vector<element_set> sets;
    std::string message;
    if (!read_tle_text(SETS[0], LABELS[0], &sets, &message)) std::abort();
    sgp4_model model{};
    sgp4_init(sets[0], &model);
    site station{};
    make_site(52.0, 0.0, 100.0, &station, nullptr);
    double t = WINDOW_START;
    for (auto _ : state) {
        pass_view v{};
        benchmark::DoNotOptimize(sgp4_view(model, station, t, &v, nullptr));
        benchmark::DoNotOptimize(v);
        t += 1e-5;
    }
}
BENCHMARK(BM_sgp4_view);

}  // namespace

BENCHMARK_MAIN();
