/*
 * bench_sky - the cost of the Sun for a planner.
 *
 *   BM_sun_direct        one sun_teme (ERFA: eraEpv00, eraPnm80,
 *                        eraEqeq94 and the leap-second table)
 *   BM_sun_table_teme    one evaluation of a sun_table inside its window
 *   BM_sun_table_keplr   the same, turned into the orbit model's frame
 *   BM_sun_table_build   building a table, per day of window
 *   BM_shadow_function   the umbra's signed distance for one position
 *   BM_look_at           azimuth, elevation, range and range rate
 *   BM_dark_intervals    the dark spans of one day at 60 N (table Sun)
 *   BM_sunlit_intervals  the sunlit spans of a low orbit over a day
 *   BM_sun_disc_fraction the penumbra: the part of the Sun's disc seen
 *                        from a point in the penumbra of a low orbit
 *   BM_apparent_elevation  refraction, true to apparent (Newton)
 *   BM_moon_teme         one Moon from ERFA (eraMoon98) in TEME
 * Times are spread over the window so no evaluation repeats the last.
 * Nothing here is a test: no time is checked.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "brightness.h"
#include "frames.h"
#include "moon.h"
#include "refraction.h"
#include "sky.h"

namespace {

constexpr double WINDOW_START = 58300.0;  /* 2018-07-09 */
constexpr double WINDOW_DAYS = 10.0;
constexpr int TIMES = 4096;

double time_at(int i) { return WINDOW_START + WINDOW_DAYS * (i % TIMES + 0.5) / TIMES; }

const sun_table &shared_table()
{
    static const sun_table table(WINDOW_START, WINDOW_START + WINDOW_DAYS);
    return table;
}

void BM_sun_direct(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        sun_position s;
        benchmark::DoNotOptimize(sun_teme(time_at(i++), &s));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_sun_direct);

void BM_sun_table_teme(benchmark::State &state)
{
    const sun_table &table = shared_table();
    int i = 0;
    for (auto _ : state) {
        sun_position s;
        benchmark::DoNotOptimize(table.teme(time_at(i++), &s));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_sun_table_teme);

void BM_sun_table_keplr(benchmark::State &state)
{
    const sun_table &table = shared_table();
    int i = 0;
    for (auto _ : state) {
        sun_position s;
        benchmark::DoNotOptimize(table.keplr(time_at(i++), &s));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_sun_table_keplr);

void BM_sun_table_build(benchmark::State &state)
{
    const double days = static_cast<double>(state.range(0));
    for (auto _ : state) {
        sun_table table(WINDOW_START, WINDOW_START + days);
        benchmark::DoNotOptimize(table.covers(WINDOW_START));
    }
    state.counters["per_day"] =
        benchmark::Counter(days, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_sun_table_build)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_shadow_function(benchmark::State &state)
{
    sun_position s;
    sun_teme(WINDOW_START, &s);
    std::vector<vec3> points;
    for (int k = 0; k < TIMES; ++k) {
        double a = 6.283185307179586 * k / TIMES;
        points.push_back({6778.0 * std::cos(a), 6778.0 * std::sin(a) * 0.8, 6778.0 * std::sin(a) * 0.6});
    }
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(shadow_function(points[static_cast<size_t>(i++ % TIMES)], s));
}
BENCHMARK(BM_shadow_function);

void BM_look_at(benchmark::State &state)
{
    site st{};
    make_site(52.0, 5.0, 10.0, &st, nullptr);
    int i = 0;
    for (auto _ : state) {
        double t = time_at(i++);
        benchmark::DoNotOptimize(look_at(st, t, {4000.0, 3000.0, 4500.0}, {-5.0, 4.0, 3.0}));
    }
}
BENCHMARK(BM_look_at);

void BM_dark_intervals(benchmark::State &state)
{
    const sun_table &table = shared_table();
    site st{};
    make_site(60.0, 10.75, 0.0, &st, nullptr);
    std::vector<time_interval> dark;
    for (auto _ : state) {
        dark_intervals(st, table, WINDOW_START + 1.0, WINDOW_START + 2.0, DEFAULT_TWILIGHT_DEG, &dark, nullptr);
        benchmark::DoNotOptimize(dark.data());
    }
}
BENCHMARK(BM_dark_intervals)->Unit(benchmark::kMicrosecond);

void BM_sunlit_intervals(benchmark::State &state)
{
    const sun_table &table = shared_table();
    /* A circular orbit of 6778 km at 51.6 degrees. */
    const double r = 6778.0, rate = 0.0011361 * 86400.0, ci = std::cos(0.9006), si = std::sin(0.9006);
    position_fn pos = [=](double t) {
        double a = rate * (t - WINDOW_START);
        return vec3{r * std::cos(a), r * std::sin(a) * ci, r * std::sin(a) * si};
    };
    std::vector<time_interval> lit;
    for (auto _ : state) {
        sunlit_intervals(pos, sun_frame::teme, table, WINDOW_START + 1.0, WINDOW_START + 2.0, &lit, nullptr);
        benchmark::DoNotOptimize(lit.data());
    }
}
BENCHMARK(BM_sunlit_intervals)->Unit(benchmark::kMicrosecond);

void BM_sun_disc_fraction(benchmark::State &state)
{
    sun_position sun{};
    sun_teme(58200.0, &sun);
    /* Points across the penumbra behind the Earth at 400 km height. */
    vec3 side{-sun.u.y, sun.u.x, 0.0};
    double k = 1.0 / std::sqrt(side.x * side.x + side.y * side.y);
    std::vector<vec3> pts;
    for (int i = 0; i < 64; ++i) {
        double off = 6378.137 - 30.0 + i;
        double along = std::sqrt(6778.137 * 6778.137 - off * off);
        pts.push_back({-sun.u.x * along + side.x * k * off, -sun.u.y * along + side.y * k * off, -sun.u.z * along});
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sun_disc_fraction(pts[i], sun));
        i = (i + 1) % pts.size();
    }
}
BENCHMARK(BM_sun_disc_fraction);

void BM_apparent_elevation(benchmark::State &state)
{
    refraction_atmosphere atm;
    double el = -2.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(apparent_elevation_deg(atm, el));
        el = el > 30.0 ? -2.0 : el + 0.37;
    }
}
BENCHMARK(BM_apparent_elevation);

void BM_moon_teme(benchmark::State &state)
{
    double t = 58200.0;
    vec3 r{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(moon_teme(t, &r));
        t += 0.01;
    }
}
BENCHMARK(BM_moon_teme);

} // namespace

BENCHMARK_MAIN();
