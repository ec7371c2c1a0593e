/* The pass finder in time: properties of the passes over every orbit
 * class and stations from the equator to the poles, and the passes
 * against a 1-second sampling of the same model. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "elements.h"
#include "frames.h"
#include "orbit_classes.h"
#include "pass_sampling.h"
#include "passtime.h"
#include "sgp4.h"

namespace {

constexpr double DAY_S = 86400.0;
constexpr double WINDOW_START = 58139.25;  /* 21 January 2018 06:00 UTC, near most epochs */

/* Orbits of every class, real sets of January 2018. */
struct orbit_pick {
    const char *label;
    uint64_t number;
    bool from_epoch = false;  /* window from the set's epoch instead of WINDOW_START */
};
const orbit_pick ORBITS[] = {
    {"low (ISS)", 25544},
    {"sun-synchronous (NOAA 19)", 33591},
    {"Molniya (MOLNIYA 1-91)", 25485},
    {"geostationary (METEOSAT-10)", 38552},
    {"geostationary (GOES 15)", 36411},
    {"decaying (IRIDIUM 6)", 24794, true},
};

struct station_pick {
    const char *label;
    double lat, lon, height_m;
};
const station_pick STATIONS[] = {
    {"equator", 0.0, 30.0, 0.0},
    {"52N", 52.0, 0.0, 100.0},
    {"35S", -35.0, 150.0, 600.0},
    {"Svalbard", 78.2, 15.6, 400.0},
    {"McMurdo", -77.8, 166.7, 10.0},
};

/* One satellite over one station in one window. */
struct scene {
    element_set set;
    sgp4_model model{};
    site station{};
    double t0 = 0, t1 = 0;

    scene(const orbit_pick &o, const station_pick &st, double days)
    {
        set = orbit_class_set(o.number);
        EXPECT_EQ(sgp4_init(set, &model), SGP4_OK);
        EXPECT_TRUE(make_site(st.lat, st.lon, st.height_m, &station, nullptr));
        t0 = o.from_epoch ? set.epoch_mjd : WINDOW_START;
        t1 = t0 + days;
    }
    scene(const scene &) = delete;
    scene &operator=(const scene &) = delete;

    /* elevation, NaN without a position */
    double el(double t) const
    {
        pass_view v{};
        return sgp4_view(model, station, t, &v, nullptr) ? v.el_deg : std::numeric_limits<double>::quiet_NaN();
    }

    /* The passes; with a speed bound the search skips spans far below
     * the horizon. */
    pass_search find(double horizon, double speed = 0.0) const
    {
        std::string message;
        return find_passes_in_window(sgp4_view_fn(model, station), set.mean_motion, t0, t1, horizon, &message, speed);
    }
};

std::string where(const orbit_pick &o, const station_pick &s, double horizon)
{
    return std::string(o.label) + " over " + s.label + ", horizon " + std::to_string(horizon);
}

/* The properties every result has. */
void check_properties(const scene &sc, const pass_search &r, double h0, const std::string &what)
{
    constexpr double EDGE_S = 2e-3;  /* twice the event tolerance: the crossing lies within it */
    const double edge = EDGE_S / DAY_S;
    const bool decays = r.status == PASS_SEARCH_MODEL_FAILED;
    ASSERT_TRUE(r.status == PASS_SEARCH_OK || decays) << what;
    const double end = decays ? r.end : sc.t1;
    if (decays) {
        /* the model's last time with a position, to 1 ms */
        EXPECT_GT(r.failed_at, r.end) << what;
        EXPECT_LE((r.failed_at - r.end) * DAY_S, 1e-3) << what;
        EXPECT_TRUE(std::isfinite(sc.el(r.end))) << what;
        EXPECT_TRUE(std::isnan(sc.el(r.failed_at))) << what;
    }
    for (size_t k = 0; k < r.passes.size(); k++) {
        const time_pass &p = r.passes[k];
        const std::string at = what + ", pass " + std::to_string(k);
        EXPECT_LE(p.aos, p.culmination) << at;
        EXPECT_LE(p.culmination, p.los) << at;
        EXPECT_GE(p.aos, sc.t0) << at;
        EXPECT_LE(p.los, end) << at;
        /* passes in order, never overlapping: no two rises in a row */
        if (k > 0) {
            EXPECT_LT(r.passes[k - 1].los, p.aos) << at;
        }
        /* in progress at the start only as the first pass, and then at t0 */
        EXPECT_EQ(p.up_at_start, p.aos == sc.t0 && sc.el(sc.t0) > h0) << at;
        EXPECT_EQ(p.up_at_end, p.los == end && sc.el(end) > h0) << at;
        /* rise and set: below the horizon just before, above just after */
        const bool long_enough = p.los - p.aos > 3 * edge;
        if (!p.up_at_start && long_enough) {
            EXPECT_LE(sc.el(p.aos - edge), h0) << at;
            EXPECT_GT(sc.el(p.aos + edge), h0) << at;
        }
        if (!p.up_at_end && long_enough) {
            EXPECT_GT(sc.el(p.los - edge), h0) << at;
            EXPECT_LE(sc.el(p.los + edge), h0) << at;
        }
        /* the culmination: above the horizon and a maximum, higher than
         * a second either side within the pass */
        const double top = sc.el(p.culmination);
        EXPECT_GT(top, h0) << at;
        EXPECT_EQ(top, p.culmination_view.el_deg) << at;
        for (double ds : {-1.0, 1.0}) {
            const double t = p.culmination + ds / DAY_S;
            if (t > p.aos && t < p.los) {
                EXPECT_GE(top + 1e-9, sc.el(t)) << at << " culmination " << ds;
            }
        }
        EXPECT_NEAR(p.aos_view.el_deg, h0, p.up_at_start ? 90.0 : 0.01) << at;
        EXPECT_NEAR(p.los_view.el_deg, h0, p.up_at_end ? 90.0 : 0.01) << at;
        EXPECT_TRUE(std::isfinite(p.culmination_view.az_deg) && std::isfinite(p.culmination_view.range_km)) << at;
    }
    /* up at either end exactly when a pass says so */
    const bool up0 = sc.el(sc.t0) > h0;
    EXPECT_EQ(up0, !r.passes.empty() && r.passes.front().up_at_start) << what;
    if (!decays) {
        const bool up1 = sc.el(sc.t1) > h0;
        EXPECT_EQ(up1, !r.passes.empty() && r.passes.back().up_at_end) << what;
    }
}

TEST(PassTime, PropertiesOverEveryOrbitClassAndStation)
{
    for (const auto &o : ORBITS)
        for (const auto &st : STATIONS)
            for (double h0 : {0.0, 10.0, -1.0})
                for (double speed : {0.0, PASS_SPEED_BOUND_KM_S}) {
                    const scene sc(o, st, 3.0);
                    const pass_search r = sc.find(h0, speed);
                    check_properties(sc, r, h0, where(o, st, h0) + (speed > 0 ? ", skipping" : ""));
                }
}

/* The cases with a known outcome. */
TEST(PassTime, NeverSetsNeverRisesAndDecays)
{
    const station_pick &europe = STATIONS[1];
    {
        const scene sc(ORBITS[3], europe, 3.0);  /* METEOSAT-10 from 52N 0E: always up */
        const pass_search r = sc.find(0.0);
        ASSERT_EQ(r.passes.size(), 1u);
        EXPECT_TRUE(r.passes[0].up_at_start && r.passes[0].up_at_end);
        EXPECT_EQ(r.passes[0].aos, sc.t0);
        EXPECT_EQ(r.passes[0].los, sc.t1);
        /* and at 89 degrees it never rises */
        EXPECT_TRUE(sc.find(89.0).passes.empty());
    }
    {
        const scene sc(ORBITS[4], europe, 3.0);  /* GOES 15 over the Pacific: never up */
        const pass_search r = sc.find(0.0);
        EXPECT_EQ(r.status, PASS_SEARCH_OK);
        EXPECT_TRUE(r.passes.empty());
    }
    {
        const scene sc(ORBITS[5], europe, 3.0);  /* IRIDIUM 6: the model gives up within a day */
        const pass_search r = sc.find(0.0);
        EXPECT_EQ(r.status, PASS_SEARCH_MODEL_FAILED);
        EXPECT_LT(r.end, sc.t0 + 1.0);
        EXPECT_FALSE(r.passes.empty());
        int error = 0;
        pass_view v{};
        EXPECT_FALSE(sgp4_view(sc.model, sc.station, r.failed_at, &v, &error));
        EXPECT_NE(error, SGP4_OK);
    }
    {
        orbit_pick late = ORBITS[5];  /* the same, a month after its decay */
        late.from_epoch = false;
        const scene sc(late, europe, 3.0);
        const pass_search r = sc.find(0.0);
        EXPECT_EQ(r.status, PASS_SEARCH_MODEL_FAILED);
        EXPECT_EQ(r.failed_at, sc.t0);
        EXPECT_EQ(r.end, sc.t0);
        EXPECT_TRUE(r.passes.empty());
        EXPECT_EQ(r.evaluations, 1);
    }
}

/* The test's own 1-second sampling, its crossings refined by bisection
 * to 0.1 ms. */
std::vector<sampled_run> sample_every_second(const scene &sc, double h0, double end)
{
    return ::sample_every_second([&sc](double t) { return sc.el(t); }, sc.t0, end, h0, 1e-4);
}

/* Against the sampling: every sampled pass of 10 s or more found, its
 * rise and set within 0.01 s; every pass found longer than 2 s sampled. */
std::string compare_with_sampling(const scene &sc, double h0, double speed = 0.0)
{
    const pass_search r = sc.find(h0, speed);
    const double end = r.status == PASS_SEARCH_MODEL_FAILED ? r.end : sc.t1;
    const std::vector<sampled_run> s = sample_every_second(sc, h0, end);
    constexpr double TOL_S = 0.01;
    for (const auto &p : s) {
        if ((p.los - p.aos) * DAY_S < 10.0) continue;
        bool found = false;
        for (const auto &f : r.passes)
            if (std::fabs(f.aos - p.aos) * DAY_S <= TOL_S && std::fabs(f.los - p.los) * DAY_S <= TOL_S &&
                f.up_at_start == p.at_start && f.up_at_end == p.at_end)
                found = true;
        if (!found) return "sampled pass at MJD " + std::to_string(p.aos) + " not found";
    }
    for (const auto &f : r.passes) {
        if ((f.los - f.aos) * DAY_S < 2.0) continue;
        bool sampled_too = false;
        for (const auto &p : s)
            if (std::fabs(f.aos - p.aos) * DAY_S <= TOL_S && std::fabs(f.los - p.los) * DAY_S <= TOL_S)
                sampled_too = true;
        if (!sampled_too) return "found pass at MJD " + std::to_string(f.aos) + " not in the sampling";
    }
    return "";
}

/* Every orbit over every station, two days each at 1-second sampling,
 * the cases spread over threads (the finder and the model are shared
 * by none, and each must give the same as alone). */
TEST(PassTime, AgreesWithOneSecondSampling)
{
    struct job {
        const orbit_pick *o;
        const station_pick *st;
        double h0;
        double speed;
        std::string result;
    };
    std::vector<job> jobs;
    for (double speed : {0.0, PASS_SPEED_BOUND_KM_S}) {
        for (const auto &o : ORBITS)
            for (const auto &st : STATIONS) jobs.push_back({&o, &st, 0.0, speed, ""});
        jobs.push_back({&ORBITS[0], &STATIONS[1], 10.0, speed, ""});
        jobs.push_back({&ORBITS[2], &STATIONS[3], 10.0, speed, ""});
    }
    on_threads(jobs.size(), [&jobs](size_t k) {
        const scene sc(*jobs[k].o, *jobs[k].st, 2.0);
        jobs[k].result = compare_with_sampling(sc, jobs[k].h0, jobs[k].speed);
    });
    for (const auto &j : jobs) EXPECT_EQ(j.result, "") << where(*j.o, *j.st, j.h0) << (j.speed > 0 ? ", skipping" : "");
}

/* The skip far below the horizon finds the very passes the plain steps
 * find (the refinements start from other samples, so times agree to
 * their tolerance, not bit for bit), with far fewer evaluations. */
TEST(PassTime, SkippingFindsTheSamePassesWithFewerEvaluations)
{
    long plain_evals = 0, skip_evals = 0;
    for (const auto &o : ORBITS)
        for (const auto &st : STATIONS) {
            const scene sc(o, st, 2.0);
            const pass_search plain = sc.find(0.0), skip = sc.find(0.0, PASS_SPEED_BOUND_KM_S);
            ASSERT_EQ(skip.passes.size(), plain.passes.size()) << where(o, st, 0.0);
            for (size_t i = 0; i < plain.passes.size(); ++i) {
                EXPECT_NEAR(skip.passes[i].aos, plain.passes[i].aos, 2e-3 / 86400.0) << where(o, st, 0.0);
                EXPECT_NEAR(skip.passes[i].los, plain.passes[i].los, 2e-3 / 86400.0) << where(o, st, 0.0);
            }
            plain_evals += plain.evaluations;
            skip_evals += skip.evaluations;
        }
    EXPECT_LT(skip_evals * 3, plain_evals);
    printf("[  NOTE    ] evaluations: %ld plain, %ld skipping\n", plain_evals, skip_evals);
}

/* The skip bound: a satellite moving at the bound straight toward the
 * horizon cannot get there sooner than the skip says. */
TEST(PassTime, SkipIsABound)
{
    /* At the horizon already, or without a range or a speed: no skip. */
    EXPECT_EQ(pass_skip_days(0.0, 0.0, 2000.0, 11.7), 0.0);
    EXPECT_EQ(pass_skip_days(-10.0, 0.0, NAN, 11.7), 0.0);
    EXPECT_EQ(pass_skip_days(-10.0, 0.0, 2000.0, 0.0), 0.0);
    /* A point 2000 km away seen 10 degrees below the horizon, moving at
     * 11.7 km/s straight up toward the horizon plane, reaches it after
     * sin 10 deg * 2000 km / 11.7 km/s: the skip may not be longer. */
    double skip_s = pass_skip_days(-10.0, 0.0, 2000.0, 11.7) * 86400.0;
    EXPECT_GT(skip_s, 0.0);
    EXPECT_LE(skip_s, std::sin(10.0 * M_PI / 180.0) * 2000.0 / 11.7);
    /* Above the horizon likewise: the time to come down to it. */
    double down_s = pass_skip_days(5.0, 0.0, 2000.0, 11.7) * 86400.0;
    EXPECT_GT(down_s, 0.0);
    EXPECT_LE(down_s, std::sin(5.0 * M_PI / 180.0) * 2000.0 / 11.7);
}

/* A pass shorter than a step between two samples: a fixture of a
 * synthetic elevation, a narrow hump whose top lies between samples and
 * reaches 0.01 degrees above the horizon for about 2 s, the samples
 * around it far below. */
TEST(PassTime, HiddenPeakBetweenSamples)
{
    const double n = 15.5;
    const double step = pass_step_days(n);
    const double t0 = 60000.0;
    const double peak = t0 + 100.37 * step;  /* between samples 100 and 101 */
    /* a parabola of curvature 0.01 deg/s^2, 0.01 deg above 0 at the top */
    auto view = [peak](double t, pass_view *v) {
        const double s = (t - peak) * DAY_S;
        v->el_deg = 0.01 - 0.005 * s * s;
        return true;
    };
    std::string message;
    const pass_search r = find_passes_in_window(view, n, t0, t0 + 200 * step, 0.0, &message);
    ASSERT_EQ(r.status, PASS_SEARCH_OK) << message;
    ASSERT_EQ(r.passes.size(), 1u);
    const time_pass &p = r.passes[0];
    /* crossings at +-sqrt(2) s */
    EXPECT_NEAR((p.aos - peak) * DAY_S, -std::sqrt(2.0), 1e-3);
    EXPECT_NEAR((p.los - peak) * DAY_S, std::sqrt(2.0), 1e-3);
    EXPECT_NEAR((p.culmination - peak) * DAY_S, 0.0, 0.1);
    EXPECT_FALSE(p.up_at_start || p.up_at_end);
}

/* Bad input is refused with a message and no search. */
TEST(PassTime, RefusesBadInput)
{
    auto view = [](double, pass_view *v) {
        v->el_deg = 5.0;
        return true;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double n, t0, t1, h0;
        const char *text;
    } cases[] = {
        {15.5, 1.0, 0.5, 0.0, "window not finite or ending before it starts"},
        {15.5, nan, 1.0, 0.0, "window not finite or ending before it starts"},
        {15.5, 0.0, 1.0, -1.5, "horizon elevation outside -1 to 89 degrees"},
        {15.5, 0.0, 1.0, 89.5, "horizon elevation outside -1 to 89 degrees"},
        {15.5, 0.0, 1.0, nan, "horizon elevation outside -1 to 89 degrees"},
        {0.0, 0.0, 1.0, 0.0, "mean motion not a positive number"},
        {nan, 0.0, 1.0, 0.0, "mean motion not a positive number"},
        {15.5, 0.0, 3000.0, 0.0, "window too long for one search"},
    };
    for (const auto &c : cases) {
        std::string message;
        const pass_search r = find_passes_in_window(view, c.n, c.t0, c.t1, c.h0, &message);
        EXPECT_EQ(r.status, PASS_SEARCH_BAD_INPUT) << c.text;
        EXPECT_EQ(message, c.text);
        EXPECT_EQ(r.evaluations, 0);
    }
    /* the limits themselves are accepted; an empty window is one instant */
    std::string message;
    const pass_search r = find_passes_in_window(view, 15.5, 3.0, 3.0, -1.0, &message);
    ASSERT_EQ(r.status, PASS_SEARCH_OK) << message;
    ASSERT_EQ(r.passes.size(), 1u);
    EXPECT_TRUE(r.passes[0].up_at_start && r.passes[0].up_at_end);
    EXPECT_EQ(find_passes_in_window(view, 15.5, 3.0, 4.0, 89.0, &message).status, PASS_SEARCH_OK);
}

/* The step rule's numbers: at most 10 s for every low orbit. */
TEST(PassTime, StepRule)
{
    EXPECT_LE(pass_step_days(13.4) * DAY_S, 10.0);
    EXPECT_NEAR(pass_step_days(15.54190080) * DAY_S, 8.70, 0.01);
    EXPECT_NEAR(pass_step_days(1.0027) * DAY_S, 71.8, 0.1);
    EXPECT_LT(pass_step_days(1e-9) * DAY_S, 143.7);
}

}  // namespace
