/*
 * bench_satpass - the pass search of the planner with SGP4 on the real
 * catalogue: the 979 sets of tests/data/elements-2018-01.tle, 7 days from
 * 2018-01-21 0h, over one station (Greenwich) and over the 13 sample
 * stations (data/stations.txt), one job a satellite, one thread.
 *
 * Counters: passes, SGP4 evaluations per pass (all and per orbit class:
 * low, n >= 11.25 rev/day; medium; high eccentric, e >= 0.3;
 * geosynchronous, 0.9 < n < 1.1), and the time per pass (all, and per
 * class from the jobs' own clocks).
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "elements.h"
#include "frames.h"
#include "satpass.h"
#include "sgp4.h"
#include "sky.h"
#include "stations.h"

namespace {

constexpr double WINDOW_START = 58139.0;  /* 21 January 2018 0h UTC */
constexpr double WINDOW_DAYS = 7.0;

enum orbit_class { LOW, MEDIUM, ECCENTRIC, SYNCHRONOUS, CLASSES };
const char *const CLASS_NAMES[CLASSES] = {"low", "medium", "eccentric", "synchronous"};

orbit_class class_of(const element_set &e)
{
    if (e.mean_motion >= 11.25) return LOW;
    if (e.eccentricity >= 0.3) return ECCENTRIC;
    if (e.mean_motion > 0.9 && e.mean_motion < 1.1) return SYNCHRONOUS;
    return MEDIUM;
}

struct catalogue {
    std::vector<sgp4_model> models;
    std::vector<orbit_class> classes;
    std::vector<site> sites;

    catalogue()
    {
        std::vector<element_set> sets;
        std::vector<std::string> warnings;
        std::string message;
        if (!read_element_file(ZORVEX_SOURCE_DIR "/tests/data/elements-2018-01.tle", &sets, &warnings, &message))
            std::abort();
        for (const element_set &e : sets) {
            sgp4_model m{};
            if (sgp4_init(e, &m) != SGP4_OK) continue;
            models.push_back(m);
            classes.push_back(class_of(e));
        }
        std::vector<station_site> stations;
        if (!read_station_file(ZORVEX_SOURCE_DIR "/data/stations.txt", &stations, &message)) std::abort();
        for (const station_site &s : stations) {
            site g{};
            if (!make_site(s.lat_deg, s.lon_deg, s.height_m, &g, &message)) std::abort();
            sites.push_back(g);
        }
    }
};

const catalogue &the_catalogue()
{
    static const catalogue c;
    return c;
}

/* range(0): the number of stations (1: Greenwich, 13: all) */
void BM_catalogue_passes(benchmark::State &state)
{
    const catalogue &c = the_catalogue();
    const size_t n = static_cast<size_t>(state.range(0));
    const sun_table sun(WINDOW_START - 1.0, WINDOW_START + WINDOW_DAYS + 1.0);
    long passes[CLASSES] = {}, evaluations[CLASSES] = {};
    double seconds[CLASSES] = {};
    for (auto _ : state) {
        for (size_t i = 0; i < c.models.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            satpass_job job(c.models[i], c.sites.data(), n, WINDOW_START, WINDOW_START + WINDOW_DAYS, 0.0, &sun);
            job.finish();
            seconds[c.classes[i]] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            for (size_t k = 0; k < n; ++k) passes[c.classes[i]] += static_cast<long>(job.result(k).passes.size());
            evaluations[c.classes[i]] += job.evaluations();
        }
    }
    long all = 0, evals = 0;
    for (int k = 0; k < CLASSES; ++k) {
        all += passes[k];
        evals += evaluations[k];
        state.counters[std::string("evals_per_pass_") + CLASS_NAMES[k]] =
            passes[k] ? static_cast<double>(evaluations[k]) / static_cast<double>(passes[k]) : 0.0;
        state.counters[std::string("us_per_pass_") + CLASS_NAMES[k]] =
            passes[k] ? 1e6 * seconds[k] / static_cast<double>(passes[k]) : 0.0;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["passes"] = static_cast<double>(all) / iterations;
    state.counters["evals_per_pass"] = static_cast<double>(evals) / static_cast<double>(all);
    state.counters["s_per_pass"] =
        benchmark::Counter(static_cast<double>(all), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_catalogue_passes)->Arg(1)->Arg(13)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
