/*
 * bench_plot - the cost of drawing the pictures of passes.
 *
 *   BM_sky_plot   a day's sky over one station with N passes, each a
 *                 10-minute low-orbit pass sampled once a second (601
 *                 samples), as the planner hands them over;
 *   BM_timeline   a week of passes, six a day, for N rows.
 * Each reports the document's size as a counter ("bytes").
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "plot.h"

namespace {

constexpr double PI = 3.141592653589793238462643;
constexpr double D2R = PI / 180.0;

/* A pass over a great circle of the sky, highest at (az0, el0): enough
 * of a track for the renderer's work, not an orbit. */
plot::sky_pass synthetic_pass(int i)
{
    plot::sky_pass p;
    p.name = "SAT " + std::to_string(i);
    double az0 = std::fmod(47.0 * i, 360.0), el0 = 10.0 + std::fmod(31.0 * i, 78.0);
    double ce = std::cos(el0 * D2R), se = std::sin(el0 * D2R);
    for (int s = 0; s <= 600; s++) {
        double th = (-90.0 + 180.0 * s / 600.0) * D2R;
        // Rotate the circle's point (cos th at the culmination, sin th
        // across) into east-north-up.
        double e = std::cos(th) * ce * std::sin(az0 * D2R) + std::sin(th) * std::cos(az0 * D2R);
        double n = std::cos(th) * ce * std::cos(az0 * D2R) - std::sin(th) * std::sin(az0 * D2R);
        double u = std::cos(th) * se;
        plot::light lit = s < 200 ? plot::light::shadow : s < 400 ? plot::light::visible : plot::light::sunlit;
        p.track.push_back({std::atan2(e, n) / D2R, std::asin(u) / D2R, lit});
    }
    p.culmination_az_deg = az0;
    p.culmination_el_deg = el0;
    p.aos_text = "12:00:00";
    p.culmination_text = "12:05:00";
    p.los_text = "12:10:00";
    return p;
}

void BM_sky_plot(benchmark::State &state)
{
    plot::sky_chart c;
    c.station = {"Bench", 52.0, 5.0, 0.0};
    c.window_start_text = "2024-05-01 00:00 UTC";
    c.window_end_text = "2024-05-02 00:00 UTC";
    for (int i = 0; i < state.range(0); i++) c.passes.push_back(synthetic_pass(i));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string svg = plot::sky_plot_svg(c);
        bytes = svg.size();
        benchmark::DoNotOptimize(svg);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_sky_plot)->Arg(1)->Arg(12)->Arg(48)->Unit(benchmark::kMillisecond);

void BM_timeline(benchmark::State &state)
{
    plot::timeline_chart t;
    t.start_mjd = 60431.0;
    t.end_mjd = 60438.0;
    t.stations.push_back({"Bench", {}});
    for (int d = 0; d < 7; d++) t.stations[0].dark.push_back({60431.0 + d + 0.85, 60431.0 + d + 1.15});
    for (int r = 0; r < state.range(0); r++) {
        plot::timeline_row row;
        row.satellite = "SAT " + std::to_string(r);
        for (int k = 0; k < 42; k++) {
            double aos = 60431.0 + k / 6.0 + 0.01 * r;
            row.passes.push_back({aos, aos + 0.007, 5.0 + std::fmod(13.0 * k + r, 85.0), {{aos + 0.002, aos + 0.005}}, false, false});
        }
        t.rows.push_back(row);
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string svg = plot::timeline_svg(t);
        bytes = svg.size();
        benchmark::DoNotOptimize(svg);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_timeline)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
