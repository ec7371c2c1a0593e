/*
 * bench_passtime - the cost of the pass finder in time with SGP4: one
 * day of passes of a low, a sun-synchronous, a Molniya and a
 * geostationary satellite over a station at 52 N.
 *
 * Counters: passes found per day, view evaluations (SGP4 and the
 * station geometry) per search and per pass, and the time per pass.
 */
#include <benchmark/benchmark.h>

#include "bench_orbits.h"

#include <string>
#include <vector>

#include "elements.h"
#include "frames.h"
#include "passtime.h"
#include "sgp4.h"

namespace {

const char *const *const SETS = bench::ORBIT_SETS;
const char *const *const LABELS = bench::ORBIT_LABELS;
constexpr double WINDOW_START = bench::ORBIT_WINDOW_START;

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
        pass_search r =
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
