/* The search of an SGP4 satellite's passes over many stations from one
 * propagation: against a 1-second sampling of the same model over every
 * orbit class and the real catalogue, a station's passes alike whether
 * it is searched alone or with others, and a window searched in spans
 * alike with it searched in one go. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "elements.h"
#include "frames.h"
#include "orbit_classes.h"
#include "pass_sampling.h"
#include "passtime.h"
#include "satpass.h"
#include "sgp4.h"
#include "sky.h"

namespace {

constexpr double DAY_S = 86400.0;
constexpr double WINDOW_START = 58139.25;  /* 21 January 2018 06:00 UTC */
const double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double SAMPLING_BISECT_S = 1e-5;  /* the sampling's rises and sets, to 10 us */

struct station_pick {
    const char *label;
    double lat, lon, height_m;
};
const station_pick STATIONS[] = {
    {"equator", 0.0, 30.0, 0.0},   {"52N", 52.0, 0.0, 100.0},     {"35S", -35.0, 150.0, 600.0},
    {"Svalbard", 78.2, 15.6, 400.0}, {"McMurdo", -77.8, 166.7, 10.0}, {"Kitt Peak", 31.96, -111.6, 2096.0},
};

site site_of(const station_pick &p)
{
    site s{};
    EXPECT_TRUE(make_site(p.lat, p.lon, p.height_m, &s, nullptr));
    return s;
}

/* The elevation of the model (look_at on the SGP4 state), NaN without one. */
double elevation(const sgp4_model &m, const site &st, double t)
{
    pass_view v{};
    return sgp4_view(m, st, t, &v, nullptr) ? v.el_deg : NaN;
}

/* Exactly the sampled passes (those of a second or more; shorter ones
 * may lie between samples, and the search's may be found): rise and set
 * within 1 ms, the flags as the samples at the ends say, the culmination
 * no lower than any sample of its pass and its view the model's there
 * (both to CULMINATION_TOL_DEG: a top found to 1 ms lies that close to
 * the true one even near the zenith). Empty, or the first misfit. */
std::string against_sampling(const sgp4_model &m, const site &st, double t0, double t1, double h0,
                             const satpass_result &r)
{
    const double end = r.status == PASS_SEARCH_MODEL_FAILED ? r.end : t1;
    const std::vector<sampled_run> s =
        sample_every_second([&](double t) { return elevation(m, st, t); }, t0, end, h0, SAMPLING_BISECT_S);
    constexpr double TOL_S = 1e-3, CULMINATION_TOL_DEG = 1e-4;
    auto same = [&](const sampled_run &p, const satpass_pass &f) {
        return std::fabs(f.aos - p.aos) * DAY_S <= TOL_S && std::fabs(f.los - p.los) * DAY_S <= TOL_S &&
               f.up_at_start == p.at_start && f.up_at_end == p.at_end;
    };
    size_t j = 0;
    for (const sampled_run &p : s) {
        while (j < r.passes.size() && (r.passes[j].los - r.passes[j].aos) * DAY_S < 1.0 && r.passes[j].los < p.aos) ++j;
        if (j >= r.passes.size() || !same(p, r.passes[j])) {
            if ((p.los - p.aos) * DAY_S < 1.0) continue;
            char b[160];
            snprintf(b, sizeof b, "sampled pass %.6f-%.6f not found (next found: %.6f)", p.aos, p.los,
                     j < r.passes.size() ? r.passes[j].aos : NaN);
            return b;
        }
        const satpass_pass &f = r.passes[j];
        const double model_top = elevation(m, st, f.tca);
        if (!(model_top >= p.top_el - CULMINATION_TOL_DEG) ||
            !(std::fabs(f.tca_view.el_deg - model_top) <= CULMINATION_TOL_DEG)) {
            char b[200];
            snprintf(b, sizeof b, "pass %.6f-%.6f culminates at %.6f, %.5f degrees up (the model's %.5f) below a sample's %.5f",
                     f.aos, f.los, f.tca, f.tca_view.el_deg, model_top, p.top_el);
            return b;
        }
        ++j;
    }
    for (; j < r.passes.size(); ++j)
        if ((r.passes[j].los - r.passes[j].aos) * DAY_S >= 1.0) return "a pass found that the sampling has not";
    return "";
}

/* The sunlit parts of the passes against the shadow function of the
 * model's positions sampled every second: each sample lit exactly where
 * a part holds it, but within SUNLIT_TOL_S of a part's end, and each end
 * inside a pass a change of the function's sign within SUNLIT_TOL_S.
 * Empty, or the first misfit. */
std::string sunlit_against_sampling(const sgp4_model &m, const sun_table &sun, const satpass_result &r)
{
    constexpr double SUNLIT_TOL_S = 0.05;  /* the Sun's line interpolated over a segment: 0.1 km */
    auto lit = [&](double t) {
        const sgp4_state s = sgp4_propagate_mjd(m, t);
        sun_position p{};
        if (s.error != SGP4_OK || !sun.teme(t, &p)) return false;
        return shadow_function(vec3{s.r[0], s.r[1], s.r[2]}, p) > 0.0;
    };
    for (const satpass_pass &f : r.passes) {
        auto near_end = [&](double t) {
            for (const time_interval &i : f.sunlit)
                if (std::fabs(t - i.begin) * DAY_S < SUNLIT_TOL_S || std::fabs(t - i.end) * DAY_S < SUNLIT_TOL_S)
                    return true;
            return false;
        };
        for (const time_interval &i : f.sunlit)
            for (double c : {i.begin, i.end})
                if (c > f.aos && c < f.los && lit(c - SUNLIT_TOL_S / DAY_S) == lit(c + SUNLIT_TOL_S / DAY_S))
                    return "pass " + std::to_string(f.aos) + ": a sunlit part ends at " + std::to_string(c) +
                           " where the shadow is not crossed";
        for (double t = f.aos; t <= f.los; t += 1.0 / DAY_S) {
            bool held = false;
            for (const time_interval &i : f.sunlit) held = held || (t >= i.begin && t <= i.end);
            if (held != lit(t) && !near_end(t))
                return "pass " + std::to_string(f.aos) + ": " + (held ? "in the shadow" : "sunlit") + " at " +
                       std::to_string(t) + ", but not said so";
        }
    }
    return "";
}

/* Every orbit class over stations from the equator to the poles, two
 * days, the horizon at 0, 10, -1 and 45 degrees; at 0 the sunlit parts
 * too. */
TEST(SatPass, FindsThePassesOfAOneSecondSamplingOverEveryOrbitClass)
{
    const std::vector<element_set> &sets = orbit_class_sets();
    struct job {
        size_t set;
        double h0;
        std::string result;
        long passes = 0;
    };
    std::vector<job> jobs;
    for (size_t i = 0; i < sets.size(); ++i)
        for (double h0 : {0.0, 10.0, -1.0, 45.0}) jobs.push_back({i, h0, "", 0});
    on_threads(jobs.size(), [&](size_t k) {
        job &j = jobs[k];
        const element_set &e = sets[j.set];
        sgp4_model m{};
        ASSERT_EQ(sgp4_init(e, &m), SGP4_OK);
        /* the decaying set from its epoch, the others from the window */
        const double t0 = e.catalog_number == 24794 ? e.epoch_mjd : WINDOW_START, t1 = t0 + 2.0;
        std::vector<site> sites;
        for (const station_pick &p : STATIONS) sites.push_back(site_of(p));
        const sun_table sun(t0 - 1.0, t1 + 1.0);
        satpass_job sj(m, sites.data(), sites.size(), t0, t1, j.h0, &sun);
        sj.finish();
        for (size_t s = 0; s < sites.size(); ++s) {
            std::string bad = against_sampling(m, sites[s], t0, t1, j.h0, sj.result(s));
            if (bad.empty() && j.h0 == 0.0) bad = sunlit_against_sampling(m, sun, sj.result(s));
            if (!bad.empty()) j.result += e.name + " over " + STATIONS[s].label + ", horizon " + std::to_string(j.h0) +
                                          ": " + bad + "\n";
            j.passes += static_cast<long>(sj.result(s).passes.size());
        }
    });
    long passes = 0;
    for (const job &j : jobs) {
        EXPECT_EQ(j.result, "");
        passes += j.passes;
    }
    EXPECT_GT(passes, 300);
}

/* A low orbit's pass over the station beneath it, above horizons up to
 * 85 degrees: near the zenith the sine of the elevation rises and falls
 * within a minute, sharper than the cubic of an orbit's grid step (156 s
 * for the ISS) can follow; the search steps as the horizon needs. */
TEST(SatPass, FindsAPassNearTheZenithAboveAHighHorizon)
{
    const element_set iss = orbit_class_set(25544);
    sgp4_model m{};
    ASSERT_EQ(sgp4_init(iss, &m), SGP4_OK);
    /* the station under the satellite at t_top (its geocentric latitude
     * taken for the geodetic: the top is near 87.5 degrees) */
    const double t_top = WINDOW_START + 0.3;
    const sgp4_state s = sgp4_propagate_mjd(m, t_top);
    ASSERT_EQ(s.error, SGP4_OK);
    const vec3 p = teme_to_ecef(t_top, vec3{s.r[0], s.r[1], s.r[2]});
    const double lat = std::atan2(p.z, std::hypot(p.x, p.y)) * 180.0 / M_PI, lon = std::atan2(p.y, p.x) * 180.0 / M_PI;
    site st{};
    ASSERT_TRUE(make_site(lat, lon, 0.0, &st, nullptr));
    const double t0 = t_top - 0.02, t1 = t_top + 0.02;
    const sun_table sun(t0 - 1.0, t1 + 1.0);
    for (double h0 : {60.0, 80.0, 85.0}) {
        satpass_job job(m, &st, 1, t0, t1, h0, &sun);
        job.finish();
        EXPECT_EQ(against_sampling(m, st, t0, t1, h0, job.result(0)), "") << "horizon " << h0;
        ASSERT_EQ(job.result(0).passes.size(), 1u) << "horizon " << h0;
        EXPECT_GT(job.result(0).passes[0].tca_view.el_deg, 87.0);
    }
}

/* The real catalogue of January 2018 (979 sets, every class there is)
 * over one station for a day: every pass of the sampling, within 1 ms. */
TEST(SatPass, FindsThePassesOfAOneSecondSamplingOfTheRealCatalogue)
{
    std::vector<element_set> sets;
    std::vector<std::string> warnings;
    std::string message;
    ASSERT_TRUE(read_element_file(std::string(ZORVEX_SOURCE_DIR) + "/tests/data/elements-2018-01.tle", &sets,
                                  &warnings, &message))
        << message;
    ASSERT_GT(sets.size(), 900u);
    const site st = site_of(STATIONS[1]);
    const double t0 = 58139.0, t1 = t0 + 1.0;
    const sun_table sun(t0 - 1.0, t1 + 1.0);
    std::vector<std::string> bad(sets.size());
    std::vector<long> found(sets.size());
    on_threads(sets.size(), [&](size_t i) {
        sgp4_model m{};
        if (sgp4_init(sets[i], &m) != SGP4_OK) return;
        satpass_job job(m, &st, 1, t0, t1, 0.0, &sun);
        job.finish();
        bad[i] = against_sampling(m, st, t0, t1, 0.0, job.result(0));
        found[i] = static_cast<long>(job.result(0).passes.size());
    });
    long passes = 0;
    for (size_t i = 0; i < sets.size(); ++i) {
        EXPECT_EQ(bad[i], "") << sets[i].name;
        passes += found[i];
    }
    EXPECT_GT(passes, 5000);
}

/* A station's passes are the same, bit for bit, searched alone or with
 * others (each walks the grid on its own path and refines its events
 * from the grid times around them), and the same searched in spans of
 * a few hours as in one go. Only the model's end, where a decay ends
 * the search, may differ, within the 1 ms it is found to. */
TEST(SatPass, AStationsPassesDoNotDependOnTheOthersNorOnTheSpans)
{
    const std::vector<element_set> &sets = orbit_class_sets();
    std::vector<site> sites;
    for (const station_pick &p : STATIONS) sites.push_back(site_of(p));
    auto same = [](const satpass_pass &a, const satpass_pass &b) {
        auto view = [](const look_angles &x, const look_angles &y) {
            return x.az_deg == y.az_deg && x.el_deg == y.el_deg && x.range_km == y.range_km &&
                   x.range_rate_km_s == y.range_rate_km_s;
        };
        bool lit = a.sunlit.size() == b.sunlit.size();
        for (size_t i = 0; lit && i < a.sunlit.size(); ++i)
            lit = a.sunlit[i].begin == b.sunlit[i].begin && a.sunlit[i].end == b.sunlit[i].end;
        return a.aos == b.aos && a.los == b.los && a.tca == b.tca && view(a.aos_view, b.aos_view) &&
               view(a.tca_view, b.tca_view) && view(a.los_view, b.los_view) && a.up_at_start == b.up_at_start &&
               a.up_at_end == b.up_at_end && lit;
    };
    long compared = 0;
    for (const element_set &e : sets) {
        sgp4_model m{};
        ASSERT_EQ(sgp4_init(e, &m), SGP4_OK);
        const double t0 = e.catalog_number == 24794 ? e.epoch_mjd : WINDOW_START, t1 = t0 + 3.0;
        const sun_table sun(t0 - 1.0, t1 + 1.0);
        satpass_job all(m, sites.data(), sites.size(), t0, t1, 0.0, &sun);
        all.finish();
        satpass_job spans(m, sites.data(), sites.size(), t0, t1, 0.0, &sun);
        /* after each span: the passes rising before open_since() are all
         * there, as the whole search will have them */
        std::vector<std::pair<double, std::vector<size_t>>> known;
        for (double t = t0 + 0.17; t < t1; t += 0.17) {
            spans.run_until(t);
            std::vector<size_t> closed;
            for (size_t s = 0; s < sites.size(); ++s) closed.push_back(spans.result(s).passes.size());
            known.emplace_back(spans.open_since(), closed);
        }
        spans.finish();
        for (const auto &[since, closed] : known)
            for (size_t s = 0; s < sites.size(); ++s) {
                const auto &final_passes = all.result(s).passes;
                const size_t before = static_cast<size_t>(std::count_if(
                    final_passes.begin(), final_passes.end(), [since = since](const satpass_pass &p) { return p.aos < since; }));
                EXPECT_LE(before, closed[s]) << e.name << " over " << STATIONS[s].label << " at " << since;
            }
        for (size_t s = 0; s < sites.size(); ++s) {
            satpass_job alone(m, &sites[s], 1, t0, t1, 0.0, &sun);
            alone.finish();
            const satpass_result &a = all.result(s), &b = alone.result(0), &c = spans.result(s);
            ASSERT_EQ(a.passes.size(), b.passes.size()) << e.name << " over " << STATIONS[s].label;
            ASSERT_EQ(a.passes.size(), c.passes.size()) << e.name << " over " << STATIONS[s].label;
            EXPECT_EQ(a.status, b.status);
            /* The model's end is bisected to 1 ms from the last grid time
             * before it on the path of whichever station met it first. */
            EXPECT_NEAR(a.end, b.end, 1e-3 / DAY_S);
            for (size_t i = 0; i < a.passes.size(); ++i) {
                EXPECT_TRUE(same(a.passes[i], b.passes[i])) << e.name << " over " << STATIONS[s].label << ", pass " << i;
                EXPECT_TRUE(same(a.passes[i], c.passes[i])) << e.name << " over " << STATIONS[s].label << ", pass " << i;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 150);
}

} // namespace
