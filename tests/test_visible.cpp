/* The visible parts of passes: on synthetic views whose extremes are
 * known, and on a week of real ISS passes over a garden near Cambridge
 * against a fine sampling of the same model, shadow and twilight rule;
 * compass points. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "brightness.h"
#include "orbit_classes.h"
#include "plan.h"
#include "run.h"
#include "sky_geometry.h"
#include "visible.h"

namespace {

using namespace skytest;

TEST(Compass, SixteenPointsWithTheirEdges)
{
    struct compass_case {
        double az;
        const char *name;
    } cases[] = {{0.0, "N"},       {11.2499, "N"},   {11.25, "NNE"},  {22.5, "NNE"},  {45.0, "NE"},
                 {90.0, "E"},      {135.0, "SE"},    {168.75, "S"},   {180.0, "S"},   {202.5, "SSW"},
                 {247.5, "WSW"},   {258.7499, "WSW"}, {258.75, "W"},  {260.0, "W"},   {292.5, "WNW"},
                 {337.5, "NNW"},   {348.7499, "NNW"}, {348.75, "N"},  {359.999, "N"}, {360.0, "N"},
                 {-10.0, "N"},     {-22.5, "NNW"},   {765.0, "NE"}};
    for (const compass_case &c : cases) EXPECT_STREQ(compass_point(c.az), c.name) << c.az;
    EXPECT_STREQ(compass_point(NAN), "");
    EXPECT_STREQ(compass_point(HUGE_VAL), "");
}

/* ------------------------------------------------------------------ */
/* Synthetic passes */

/* A pass of 600 s from T0: elevation 60 sin(pi s / 600) (culminating at
 * s = 300), range sqrt(400^2 + (7 (s - 300))^2) km, phase 30 + 0.2 s
 * degrees (brightest early, nearest at 300: the brightest point lies
 * between), azimuth 200 + 0.3 s; the Sun's disc falls linearly to nothing
 * over the 8 s before s_umbra. */
constexpr double T0 = 58150.0;

struct synthetic {
    double s_umbra = 1e9;
    double fail_after_s = 1e9;

    bool view(double t, sky_view *v, std::string *why) const
    {
        double s = (t - T0) / SECOND;
        if (s > fail_after_s) {
            if (why) *why = "no position";
            return false;
        }
        v->el_deg = 60.0 * std::sin(PI_D * s / 600.0);
        v->range_km = std::sqrt(400.0 * 400.0 + 49.0 * (s - 300.0) * (s - 300.0));
        v->phase_deg = 30.0 + 0.2 * s;
        v->az_deg = 200.0 + 0.3 * s;
        v->sun_fraction = std::fmin(1.0, std::fmax(0.0, (s_umbra - s) / 8.0));
        return true;
    }
    sky_view_fn fn() const
    {
        return [this](double t, sky_view *v, std::string *why) { return view(t, v, why); };
    }
};

double at_s(double s) { return T0 + s * SECOND; }

/* The highest and brightest points of [a, b] by sampling every 0.01 s. */
struct sampled_extremes {
    double t_high, el_high, t_bright, mag_bright;
};
sampled_extremes sample_part(const sky_view_fn &view, double a, double b, double std_mag)
{
    sampled_extremes e{a, -HUGE_VAL, a, HUGE_VAL};
    long n = static_cast<long>(std::ceil((b - a) / (0.01 * SECOND)));
    for (long k = 0; k <= n; ++k) {
        double t = k == n ? b : a + k * 0.01 * SECOND;
        sky_view v{};
        EXPECT_TRUE(view(t, &v, nullptr));
        if (v.el_deg > e.el_high) e = {t, v.el_deg, e.t_bright, e.mag_bright};
        double m = apparent_magnitude(std_mag, v.range_km, v.phase_deg, v.sun_fraction);
        if (m < e.mag_bright) {
            e.t_bright = t;
            e.mag_bright = m;
        }
    }
    return e;
}

TEST(VisibleParts, SyntheticPassesAgainstFineSampling)
{
    const time_interval pass{at_s(0.0), at_s(600.0)};
    const time_interval always{at_s(-100.0), at_s(700.0)};
    struct part_ref {
        double begin_s, end_s;
        visible_edge begin_edge, end_edge;
    };
    struct synthetic_case {
        const char *what;
        double s_umbra;
        std::vector<time_interval> sunlit, dark;
        std::vector<part_ref> parts;
        size_t longest;
    } cases[] = {
        /* Into the shadow before culmination: highest where it ends,
         * dimmed for the last 8 s. */
        {"shadow at 250 s", 250.0, {{at_s(-100.0), at_s(250.0)}}, {always},
         {{0.0, 250.0, visible_edge::pass, visible_edge::shadow}}, 0},
        /* Out of the shadow in the middle: two parts, the second longer. */
        {"shadow from 150 to 400 s", 1e9, {{at_s(-100.0), at_s(150.0)}, {at_s(400.0), at_s(700.0)}}, {always},
         {{0.0, 150.0, visible_edge::pass, visible_edge::shadow}, {400.0, 600.0, visible_edge::shadow, visible_edge::pass}},
         1},
        /* The sky turns dark during the pass. */
        {"dark from 100 s", 1e9, {always}, {{at_s(100.0), at_s(5000.0)}},
         {{100.0, 600.0, visible_edge::twilight, visible_edge::pass}}, 0},
        /* Lit only while the sky is bright: nothing to see. */
        {"lit before dark", 1e9, {{at_s(-100.0), at_s(300.0)}}, {{at_s(300.0), at_s(900.0)}}, {}, 0},
    };
    for (const synthetic_case &c : cases) {
        synthetic syn;
        syn.s_umbra = c.s_umbra;
        std::vector<visible_part> parts;
        std::string why;
        ASSERT_TRUE(visible_parts(syn.fn(), pass, c.sunlit, c.dark, 2.0, &parts, &why)) << c.what << ": " << why;
        ASSERT_EQ(parts.size(), c.parts.size()) << c.what;
        EXPECT_EQ(longest_visible_part(parts), c.longest) << c.what;
        for (size_t i = 0; i < parts.size(); ++i) {
            const visible_part &p = parts[i];
            const part_ref &r = c.parts[i];
            EXPECT_EQ(p.start.t, at_s(r.begin_s)) << c.what;
            EXPECT_EQ(p.end.t, at_s(r.end_s)) << c.what;
            EXPECT_EQ(p.start_edge, r.begin_edge) << c.what;
            EXPECT_EQ(p.end_edge, r.end_edge) << c.what;
            /* The times are MJDs: a second's fraction rounds to 1e-6 s. */
            EXPECT_NEAR(p.start.el_deg, 60.0 * std::sin(PI_D * r.begin_s / 600.0), 1e-6) << c.what;
            EXPECT_NEAR(p.start.az_deg, 200.0 + 0.3 * r.begin_s, 1e-6) << c.what;
            sampled_extremes e = sample_part(syn.fn(), p.start.t, p.end.t, 2.0);
            EXPECT_NEAR(p.highest.t, e.t_high, 0.011 * SECOND) << c.what;
            EXPECT_NEAR(p.highest.el_deg, e.el_high, 1e-7) << c.what;
            EXPECT_GE(p.highest.el_deg, e.el_high - 1e-12) << c.what;
            /* Found to 0.001 s: where the brightest point is a kink (the
             * penumbra's start in the first case, the light falling at
             * 0.14 magnitude/s after it) that is 1.4e-4 magnitude. */
            EXPECT_NEAR(p.brightest.t, e.t_bright, 0.011 * SECOND) << c.what;
            EXPECT_NEAR(p.brightest.mag, e.mag_bright, 1.5e-4) << c.what;
        }
    }
    /* The first case by hand: the part ends at the umbra (a vanishing
     * light: the view's time rounds to 4e-8 s before it), its highest point is its end (60 sin(pi 250 / 600) =
     * 58.0 degrees) and the brightest lies before the penumbra. */
    synthetic syn;
    syn.s_umbra = 250.0;
    std::vector<visible_part> parts;
    ASSERT_TRUE(visible_parts(syn.fn(), pass, {{at_s(-100.0), at_s(250.0)}}, {always}, 2.0, &parts, nullptr));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_GT(parts[0].end.mag, 15.0);
    EXPECT_EQ(parts[0].highest.t, at_s(250.0));
    EXPECT_NEAR(parts[0].highest.el_deg, 57.9555, 1e-4);
    /* Still brightening at 242 s (the range falls 5 km/s at 570 km,
     * -0.019 mag/s; the phase of 78.4 degrees grows, +0.005 mag/s), then
     * the penumbra dims it: the brightest point is the penumbra's start. */
    EXPECT_NEAR(parts[0].brightest.t, at_s(242.0), 0.002 * SECOND);
}

TEST(VisibleParts, WithoutAStandardMagnitudeTheTimesStayAndMagnitudesAreEmpty)
{
    synthetic syn;
    const time_interval pass{at_s(0.0), at_s(600.0)};
    const std::vector<time_interval> all{{at_s(-100.0), at_s(700.0)}};
    std::vector<visible_part> with, without;
    ASSERT_TRUE(visible_parts(syn.fn(), pass, all, all, 0.0, &with, nullptr));
    ASSERT_TRUE(visible_parts(syn.fn(), pass, all, all, NAN, &without, nullptr));
    ASSERT_EQ(without.size(), 1u);
    EXPECT_EQ(without[0].brightest.t, with[0].brightest.t);
    EXPECT_EQ(without[0].highest.t, with[0].highest.t);
    for (const visible_point *p : {&without[0].start, &without[0].highest, &without[0].end, &without[0].brightest})
        EXPECT_TRUE(std::isnan(p->mag));
}

TEST(VisibleParts, AFailingViewFailsTheSearch)
{
    synthetic syn;
    syn.fail_after_s = 500.0;
    const std::vector<time_interval> all{{at_s(-100.0), at_s(700.0)}};
    std::vector<visible_part> parts(3);
    std::string why;
    EXPECT_FALSE(visible_parts(syn.fn(), {at_s(0.0), at_s(600.0)}, all, all, 1.0, &parts, &why));
    EXPECT_TRUE(parts.empty());
    EXPECT_EQ(why, "no position");
}

/* ------------------------------------------------------------------ */
/* A week of ISS passes */

/* The ISS (SGP4, January 2018 elements) seen from 52.2 N, 0.12 E, 20 m,
 * in the week the issue's examples come from: its positions and views,
 * the Sun and the station's dark spans (Sun below -6 degrees). */
struct iss_week {
    plan_satellite sat;
    plan_station station;
    double t0 = mjd(2018, 1, 24), t1 = mjd(2018, 1, 31);
    sun_table table{t0 - 1.0, t1 + 1.0};
    std::unique_ptr<plan_viewer> viewer;
    sun_frame frame = sun_frame::teme;
    std::vector<time_interval> dark;
    position_fn pos;
    sky_view_fn view;

    iss_week()
    {
        sat = plan_satellite_of(orbit_class_set(25544), orbit_model::sgp4);
        EXPECT_TRUE(plan_station_of(station_site{"GARDEN", 52.2, 0.12, 20.0, "", 0}, &station, nullptr));
        viewer = std::make_unique<plan_viewer>(sat, station);
        frame = viewer->frame();
        std::string why;
        EXPECT_TRUE(dark_intervals(station.geo, table, t0, t1, DEFAULT_TWILIGHT_DEG, &dark, &why)) << why;
        pos = [this](double t) {
            vec3 r{};
            if (!viewer->position(t, &r)) return vec3{NAN, NAN, NAN};
            return r;
        };
        view = [this](double t, sky_view *out, std::string *why_not) {
            plan_view pv{};
            if (!viewer->at(t, &pv, nullptr, why_not)) return false;
            sun_position sun{};
            if (!table.at(t, frame, &sun)) return false;
            out->az_deg = pv.az_deg;
            out->el_deg = pv.el_deg;
            out->range_km = pv.range_km;
            out->phase_deg = phase_angle_deg(pv.position, station_position(station.geo, t, frame), sun.r_km);
            out->sun_fraction = sun_disc_fraction(pv.position, sun);
            return true;
        };
    }
    iss_week(const iss_week &) = delete;
    iss_week &operator=(const iss_week &) = delete;

    /* The visible parts of a pass, its sunlit spans from sunlit_intervals. */
    std::vector<visible_part> parts(const time_interval &pass, std::vector<time_interval> *lit = nullptr)
    {
        std::vector<time_interval> spans;
        std::string why;
        EXPECT_TRUE(sunlit_intervals(pos, frame, table, pass.begin, pass.end, &spans, &why, 10.0)) << why;
        std::vector<visible_part> out;
        EXPECT_TRUE(visible_parts(view, pass, spans, dark, ISS_STD_MAG, &out, &why)) << why;
        if (lit) *lit = spans;
        return out;
    }
    /* The reference: every 0.01 s of the pass, visible when the satellite
     * is outside the umbra and the Sun is below -6 degrees at the
     * station; each span from its first sample inside to the first after. */
    std::vector<time_interval> sampled_visible(const time_interval &pass)
    {
        std::vector<time_interval> ref;
        double open = NAN;
        long n = static_cast<long>((pass.end - pass.begin) / (0.01 * SECOND));
        for (long k = 0; k <= n + 1; ++k) {
            double t = k > n ? pass.end : pass.begin + k * 0.01 * SECOND;
            sun_position sun{}, sun_teme_now{};
            EXPECT_TRUE(table.at(t, frame, &sun));
            EXPECT_TRUE(table.teme(t, &sun_teme_now));
            bool vis = is_sunlit(pos(t), sun) &&
                       sun_elevation_deg(station.geo, t, sun_teme_now) < DEFAULT_TWILIGHT_DEG && k <= n;
            if (vis && std::isnan(open)) open = t;
            if (!vis && !std::isnan(open)) {
                ref.push_back({open, t});
                open = NAN;
            }
        }
        return ref;
    }
    static constexpr double ISS_STD_MAG = -1.8;
};

/* Passes above `horizon`: the elevation every 10 s, each crossing bisected
 * to 1e-5 s. */
std::vector<time_interval> passes_by_sampling(plan_viewer &v, double t0, double t1, double horizon)
{
    std::vector<time_interval> out;
    auto up = [&](double t) { return v.elevation(t) >= horizon; };
    auto cross = [&](double a, double b) {
        bool ua = up(a);
        for (int i = 0; i < 60 && (b - a) > 1e-5 * SECOND; ++i) {
            double m = 0.5 * (a + b);
            (up(m) == ua ? a : b) = m;
        }
        return 0.5 * (a + b);
    };
    double prev = t0;
    bool was = up(t0);
    double rise = was ? t0 : NAN;
    for (double t = t0 + 10 * SECOND; t <= t1; t += 10 * SECOND) {
        bool now = up(t);
        if (now && !was) rise = cross(prev, t);
        if (!now && was) out.push_back({rise, cross(prev, t)});
        was = now;
        prev = t;
    }
    return out;
}

TEST(VisibleParts, AWeekOfIssPassesAgainstFineSampling)
{
    iss_week w;
    plan_viewer &v = *w.viewer;
    const std::vector<time_interval> &dark = w.dark;
    sky_view_fn &view = w.view;
    const double ISS_STD_MAG = iss_week::ISS_STD_MAG;
    struct horizon_case {
        double horizon;
        int min_parts;
    } horizons[] = {{0.0, 8}, {10.0, 5}};
    for (const horizon_case &h : horizons) {
        std::vector<time_interval> passes = passes_by_sampling(v, w.t0, w.t1, h.horizon);
        ASSERT_GT(passes.size(), 20u);
        int parts_seen = 0;
        double worst_end_s = 0.0, worst_el = 0.0, worst_mag = 0.0;
        for (const time_interval &pass : passes) {
            std::vector<visible_part> parts = w.parts(pass);
            bool any_dark = false;
            for (const time_interval &d : dark) any_dark |= d.begin < pass.end && d.end > pass.begin;
            if (!any_dark) {
                EXPECT_TRUE(parts.empty());
                continue;
            }
            std::vector<time_interval> ref = w.sampled_visible(pass);
            ASSERT_EQ(parts.size(), ref.size()) << "pass at " << pass.begin;
            for (size_t i = 0; i < parts.size(); ++i) {
                const visible_part &p = parts[i];
                /* Ends: a shadow end within 0.05 s of its crossing, a
                 * twilight end within 0.5 s, a rise or set exact; the
                 * sampled one is the first or last sample inside. */
                double tol_b = p.start_edge == visible_edge::twilight ? 0.52 : 0.07;
                double tol_e = p.end_edge == visible_edge::twilight ? 0.52 : 0.07;
                EXPECT_NEAR(p.start.t, ref[i].begin, tol_b * SECOND) << pass.begin;
                EXPECT_NEAR(p.end.t, ref[i].end, tol_e * SECOND) << pass.begin;
                if (p.start_edge != visible_edge::twilight)
                    worst_end_s = std::fmax(worst_end_s, std::fabs(p.start.t - ref[i].begin) / SECOND);
                if (p.end_edge != visible_edge::twilight)
                    worst_end_s = std::fmax(worst_end_s, std::fabs(p.end.t - ref[i].end) / SECOND);
                /* Highest and brightest against 0.01-s samples of the part. */
                sampled_extremes e = sample_part(view, p.start.t, p.end.t, ISS_STD_MAG);
                EXPECT_NEAR(p.highest.el_deg, e.el_high, 1e-5) << pass.begin;
                EXPECT_GE(p.highest.el_deg, e.el_high - 1e-9) << pass.begin;
                EXPECT_NEAR(p.brightest.mag, e.mag_bright, 1e-4) << pass.begin;
                worst_el = std::fmax(worst_el, std::fabs(p.highest.el_deg - e.el_high));
                worst_mag = std::fmax(worst_mag, std::fabs(p.brightest.mag - e.mag_bright));
                /* The ISS at -1.8: -4.6 overhead at phase 45 (see
                 * Magnitude.WorkedExamples), about +1.2 at 2300 km and
                 * phase 120 near the horizon. */
                EXPECT_GT(p.brightest.mag, -4.7);
                EXPECT_LT(p.brightest.mag, 2.5);
                EXPECT_GE(p.highest.el_deg, h.horizon - 1e-6);
                ++parts_seen;
            }
        }
        EXPECT_GE(parts_seen, h.min_parts) << h.horizon;
        RecordProperty("worst_end_s_h" + std::to_string(static_cast<int>(h.horizon)), std::to_string(worst_end_s));
        RecordProperty("worst_el_h" + std::to_string(static_cast<int>(h.horizon)), std::to_string(worst_el));
        RecordProperty("worst_mag_h" + std::to_string(static_cast<int>(h.horizon)), std::to_string(worst_mag));
    }
}

TEST(VisibleParts, TheIssuesExamples)
{
    /* The two passes the issue quotes, whose whole-pass figures hid the
     * visible part's: 29 January, horizon 10: visible from the rise at
     * 20:04:25 until the ISS enters the shadow at 20:04:32 at 10.8 degrees,
     * azimuth 260; 25 January, horizon 0: visible 20:18:54-20:19:06 at
     * 0.7 degree. (The issue's figures, to its rounding.) */
    iss_week w;
    struct example {
        double horizon, rise;
        double start_t, end_t, end_el, end_az;
        visible_edge end_edge;
        const char *end_compass;
        double highest_el;
    } cases[] = {
        {10.0, mjd(2018, 1, 29, 20, 4, 25), mjd(2018, 1, 29, 20, 4, 25), mjd(2018, 1, 29, 20, 4, 32), 10.8, 260.0,
         visible_edge::shadow, "W", 10.8},
        {0.0, mjd(2018, 1, 25, 20, 18, 54), mjd(2018, 1, 25, 20, 18, 54), mjd(2018, 1, 25, 20, 19, 6), NAN, NAN,
         visible_edge::shadow, nullptr, 0.7},
    };
    for (const example &c : cases) {
        std::vector<time_interval> passes = passes_by_sampling(*w.viewer, c.rise - 0.01, c.rise + 0.01, c.horizon);
        ASSERT_EQ(passes.size(), 1u);
        EXPECT_NEAR(passes[0].begin, c.rise, 1.0 * SECOND);
        std::vector<visible_part> parts = w.parts(passes[0]);
        ASSERT_EQ(parts.size(), 1u);
        const visible_part &p = parts[0];
        EXPECT_NEAR(p.start.t, c.start_t, 1.0 * SECOND);
        EXPECT_NEAR(p.end.t, c.end_t, 1.0 * SECOND);
        EXPECT_EQ(p.end_edge, c.end_edge);
        EXPECT_NEAR(p.highest.el_deg, c.highest_el, 0.1);
        if (c.end_compass != nullptr) {
            EXPECT_NEAR(p.end.el_deg, c.end_el, 0.1);
            EXPECT_NEAR(p.end.az_deg, c.end_az, 0.5);
            EXPECT_STREQ(compass_point(p.end.az_deg), c.end_compass);
        }
    }
}

} // namespace

namespace {

/* An ISO time of the reports ("2018-01-29T18:26:13.877Z") as an MJD. */
double report_mjd(const std::string &text)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0.0;
    EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lfZ", &y, &mo, &d, &h, &mi, &sec), 6) << text;
    return mjd(y, mo, d, h, mi, sec);
}

/* End to end: the planner's report of the week (vxpass, JSON, every
 * visible part) against the fine sampling of the same model, shadow and
 * twilight rule: every pass with a visible part listed, each part's ends
 * within the search's tolerance plus the report's millisecond, its
 * highest point and brightest magnitude within the report's 0.01. */
TEST(VisibleParts, ThePlannersWeekAgainstFineSampling)
{
    iss_week w;
    const std::string dir = make_temp_dir();
    write_file(dir + "/mag.txt", "25544 -1.8 ISS\n");
    run_result r = run_program({VXPASS_EXE, "-s", "25544", "--at", "52.2,0.12,20,GARDEN", "--from", "2018-01-24",
                                "--to", "2018-01-31", "--visible", "--magnitudes", dir + "/mag.txt", "--format",
                                "json", std::string(ZORVEX_SOURCE_DIR) + "/tests/data/elements-2018-01.tle"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<nlohmann::json> rows;
    for (size_t at = 0, end = 0; at < r.out.size(); at = end + 1) {
        end = r.out.find('\n', at);
        rows.push_back(nlohmann::json::parse(r.out.substr(at, end - at)));
    }
    std::vector<time_interval> passes = passes_by_sampling(*w.viewer, w.t0, w.t1, 0.0);
    size_t listed = 0, parts_checked = 0;
    double worst_end_s = 0.0;
    for (const time_interval &pass : passes) {
        std::vector<time_interval> ref = w.sampled_visible(pass);
        if (ref.empty()) continue;
        SCOPED_TRACE("pass rising at MJD " + std::to_string(pass.begin));
        ASSERT_LT(listed, rows.size()) << "a visible pass missing from the report";
        const nlohmann::json &row = rows[listed++];
        EXPECT_NEAR(report_mjd(row["aos"]), pass.begin, 0.01 * SECOND);
        EXPECT_NEAR(report_mjd(row["los"]), pass.end, 0.01 * SECOND);
        EXPECT_EQ(row["std_mag"], -1.8);
        ASSERT_EQ(row["parts"].size(), ref.size());
        for (size_t i = 0; i < ref.size(); ++i) {
            const nlohmann::json &p = row["parts"][i];
            double tol_b = p["start_edge"] == "twilight" ? 0.52 : 0.07;
            double tol_e = p["end_edge"] == "twilight" ? 0.52 : 0.07;
            double start = report_mjd(p["start"]), end = report_mjd(p["end"]);
            EXPECT_NEAR(start, ref[i].begin, (tol_b + 0.001) * SECOND);
            EXPECT_NEAR(end, ref[i].end, (tol_e + 0.001) * SECOND);
            if (p["start_edge"] != "twilight") worst_end_s = std::fmax(worst_end_s, std::fabs(start - ref[i].begin) / SECOND);
            if (p["end_edge"] != "twilight") worst_end_s = std::fmax(worst_end_s, std::fabs(end - ref[i].end) / SECOND);
            sampled_extremes e = sample_part(w.view, ref[i].begin, ref[i].end - 0.01 * SECOND, iss_week::ISS_STD_MAG);
            EXPECT_NEAR(p["highest_el"].get<double>(), e.el_high, 0.0051);
            EXPECT_NEAR(p["brightest_mag"].get<double>(), e.mag_bright, 0.0051 + 1e-4);
            EXPECT_NEAR(report_mjd(p["highest"]), e.t_high, 0.5 * SECOND);
            /* The part's own elevations at its ends: not the culmination. */
            EXPECT_LE(p["start_el"].get<double>(), p["highest_el"].get<double>());
            EXPECT_LE(p["end_el"].get<double>(), p["highest_el"].get<double>());
            ++parts_checked;
        }
    }
    EXPECT_EQ(listed, rows.size()) << "the report lists a pass the sampling finds not visible";
    EXPECT_GE(parts_checked, 15u);
    RecordProperty("worst_end_s", std::to_string(worst_end_s));
}

} // namespace
