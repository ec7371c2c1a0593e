/*
 * bench_sgp4 - the cost of SGP4/SDP4: one initialisation, and one
 * propagation of a low orbit, a deep-space orbit without resonance and
 * the two resonant kinds (12-hour Molniya, 24-hour geostationary).
 *
 * The resonant orbits integrate from epoch on every call, so their cost
 * grows with the time from epoch: they are measured at 6 hours (no
 * integration step), 1 day, 7 days and 30 days.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "elements.h"
#include "sgp4.h"

namespace {

/* Sets of the 2006 verification cases and the ISS of January 2018. */
const char *const SETS[] = {
    /* low: ISS */
    "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992\n"
    "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614\n",
    /* deep space, no resonance: NAVSTAR 53 */
    "1 28129U 03058A   06175.57071136 -.00000104  00000-0  10000-3 0   459\n"
    "2 28129  54.7298 324.8098 0048506 266.2640  93.1663  2.00562768 18443\n",
    /* 12-hour resonance: MOLNIYA 1-36 */
    "1 09880U 77021A   06176.56157475  .00000421  00000-0  10000-3 0  9814\n"
    "2 09880  64.5968 349.3786 7069051 270.0229  16.3320  2.00813614112380\n",
    /* 24-hour resonance: XM-3 */
    "1 28626U 05008A   06176.46683397 -.00000205  00000-0  10000-3 0  2190\n"
    "2 28626   0.0019 286.9433 0000335  13.7918  55.6504  1.00270176  4891\n",
};
const char *const LABELS[] = {"low", "deep", "12h", "24h"};

element_set set_of(int k)
{
    std::vector<element_set> sets;
    std::string message;
    if (!read_tle_text(SETS[k], LABELS[k], &sets, &message, tle_read_options{false}) || sets.empty()) std::abort();
    return sets[0];
}

void BM_sgp4_init(benchmark::State &state)
{
    const element_set set = set_of(static_cast<int>(state.range(0)));
    sgp4_model model{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(sgp4_init(set, &model));
        benchmark::ClobberMemory();
    }
    state.SetLabel(LABELS[state.range(0)]);
}
BENCHMARK(BM_sgp4_init)->DenseRange(0, 3);

/* range(0): orbit, range(1): minutes from epoch. The time moves by a
 * small amount each call so that nothing can be hoisted. */
void BM_sgp4_propagate(benchmark::State &state)
{
    sgp4_model model{};
    sgp4_init(set_of(static_cast<int>(state.range(0))), &model);
    const double t0 = static_cast<double>(state.range(1));
    double t = t0;
    for (auto _ : state) {
        sgp4_state s = sgp4_propagate(model, t);
        benchmark::DoNotOptimize(s);
        t += 1e-3;
        if (t > t0 + 1.0) t = t0;
    }
    state.SetLabel(std::string(LABELS[state.range(0)]) + " t=" + std::to_string(state.range(1)) + " min");
}
BENCHMARK(BM_sgp4_propagate)
    ->Args({0, 360})
    ->Args({1, 360})
    ->Args({2, 360})
    ->Args({2, 1440})
    ->Args({2, 10080})
    ->Args({2, 43200})
    ->Args({3, 360})
    ->Args({3, 1440})
    ->Args({3, 10080})
    ->Args({3, 43200});

}  // namespace

BENCHMARK_MAIN();
