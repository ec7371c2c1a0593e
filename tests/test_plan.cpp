/* The planner's core: its passes against a 1-second sampling of the same
 * model through a fresh viewer (rise, set, culmination, azimuths, the
 * sunlit fraction and the visible part), the properties of its passes
 * over every orbit class and stations from the equator to the poles, and
 * its filters. Both models: SGP4 and the family's own. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ephemeris.h"
#include "fixture.h"
#include "horizonmask.h"
#include "orbit_classes.h"
#include "pass_sampling.h"
#include "passes_api.h"
#include "passrows.h"
#include "plan.h"
#include "run.h"
#include "sgp4.h"
#include "sky.h"
#include "stations.h"
#include "timetext.h"
#include "vxfiles.h"

namespace {

constexpr double DAY_S = 86400.0;
constexpr double WINDOW_START = 58139.25;  /* 21 January 2018 06:00 UTC, near most epochs */
constexpr double WINDOW_DAYS = 2.0;
const double NaN = std::numeric_limits<double>::quiet_NaN();

/* One set per orbit class, real sets of January 2018. */
struct orbit_pick {
    const char *label;
    uint64_t number;
    bool from_epoch = false;  /* window from the set's epoch instead of WINDOW_START */
};
const orbit_pick ISS{"low (ISS)", 25544};
const orbit_pick NOAA19{"sun-synchronous (NOAA 19)", 33591};
const orbit_pick MOLNIYA{"Molniya (MOLNIYA 1-91)", 25485};
const orbit_pick METEOSAT{"geostationary (METEOSAT-10)", 38552};
const orbit_pick GOES{"geostationary (GOES 15)", 36411};
const orbit_pick IRIDIUM{"decaying (IRIDIUM 6)", 24794, true};
const orbit_pick ORBITS[] = {ISS, NOAA19, MOLNIYA, METEOSAT, GOES, IRIDIUM};

struct station_pick {
    const char *label;
    double lat, lon, height_m;
};
const station_pick EQUATOR{"equator", 0.0, 30.0, 0.0};
const station_pick EUROPE{"52N", 52.0, 0.0, 100.0};
const station_pick SOUTH{"35S", -35.0, 150.0, 600.0};
const station_pick SVALBARD{"Svalbard", 78.2, 15.6, 400.0};
const station_pick MCMURDO{"McMurdo", -77.8, 166.7, 10.0};
const station_pick STATIONS[] = {EQUATOR, EUROPE, SOUTH, SVALBARD, MCMURDO};

const orbit_model MODELS[] = {orbit_model::sgp4, orbit_model::zorvex};

const char *model_name(orbit_model m) { return m == orbit_model::sgp4 ? "SGP4" : "zorvex"; }

/* The angle between two azimuths, degrees. */
double az_gap(double a, double b)
{
    double d = std::fabs(a - b);
    return std::min(d, 360.0 - d);
}

/* One satellite over one station, planned in a window. */
struct scene {
    plan_satellite sat;
    std::vector<plan_station> stations;
    double t0 = 0, t1 = 0;
    std::string what;

    scene(const orbit_pick &o, const station_pick &st, orbit_model model, double days = WINDOW_DAYS,
          const horizon_mask &mask = {})
    {
        const element_set e = orbit_class_set(o.number);
        sat = plan_satellite_of(e, model);
        const station_site where{st.label, st.lat, st.lon, st.height_m, "", 0};
        plan_station p;
        EXPECT_TRUE(plan_station_of(where, &p, nullptr));
        p.mask = mask;
        stations.push_back(p);
        t0 = o.from_epoch ? e.epoch_mjd : WINDOW_START;
        t1 = t0 + days;
        what = std::string(o.label) + " over " + st.label + ", " + model_name(model);
    }
    scene(const scene &) = delete;
    scene &operator=(const scene &) = delete;

    plan_options options(double horizon) const
    {
        plan_options o;
        o.t0 = t0;
        o.t1 = t1;
        o.horizon_deg = horizon;
        return o;
    }
    plan_job_result plan(const plan_options &o) const
    {
        const plan_context ctx(o, stations);
        return plan_job(sat, 3, stations[0], 0, ctx);
    }
    plan_job_result plan(double horizon) const { return plan(options(horizon)); }
};

/* The model at a time: the view of a fresh viewer, whose records hold
 * nothing of earlier views, with the model's memories forgotten. */
bool model_view(const scene &sc, double t, plan_view *v, const sun_table *sun = nullptr)
{
    keplr_reset_memories();
    plan_viewer fresh(sc.sat, sc.stations[0]);
    return fresh.at(t, v, sun);
}
double model_el(const scene &sc, double t)
{
    plan_view v{};
    return model_view(sc, t, &v) ? v.el_deg : NaN;
}

/* The model every second of the window: the elevation (NaN without a
 * position), whether the satellite is sunlit and whether the station's
 * sky is dark; and the test's own refinements of crossings and peaks.
 * No viewer lives in the thread while the planner runs there: the
 * family's model works on the tables the last viewer set. */
struct sampling {
    const scene &sc;
    sun_table sun;
    long n;
    std::vector<double> el;
    std::vector<char> sunlit, dark;

    std::vector<double> az_deg;

    sampling(const scene &s, double twilight_deg = DEFAULT_TWILIGHT_DEG)
        : sc(s), sun(s.t0 - 1.0, s.t1 + 1.0), n(std::lround((s.t1 - s.t0) * DAY_S))
    {
        el.resize(static_cast<size_t>(n) + 1);
        az_deg.resize(el.size());
        sunlit.resize(el.size());
        dark.resize(el.size());
        for (long k = 0; k <= n; ++k) {
            const double t = time(k);
            plan_view v{};
            const size_t i = static_cast<size_t>(k);
            el[i] = model_view(s, t, &v, &sun) ? v.el_deg : NaN;
            az_deg[i] = std::isfinite(el[i]) ? v.az_deg : NaN;
            sunlit[i] = std::isfinite(el[i]) && v.sunlit;
            sun_position sp{};
            dark[i] = sun.teme(t, &sp) && sun_elevation_deg(s.stations[0].geo, t, sp) < twilight_deg;
        }
    }
    double time(long k) const { return k >= n ? sc.t1 : sc.t0 + static_cast<double>(k) / DAY_S; }
    /* index of the first sample at or after t, of the last at or before */
    long after(double t) const { return std::clamp(static_cast<long>(std::ceil((t - sc.t0) * DAY_S - 1e-6)), 0L, n); }
    long before(double t) const { return std::clamp(static_cast<long>(std::floor((t - sc.t0) * DAY_S + 1e-6)), 0L, n); }
    double elevation(long k) const { return el[static_cast<size_t>(k)]; }

    double at(double t) const { return model_el(sc, t); }
    double az(double t) const
    {
        plan_view v{};
        return model_view(sc, t, &v) ? v.az_deg : NaN;
    }
    /* The station's horizon at horizon h: h, or at a station with a
     * mask the higher of h and the mask, at an azimuth. */
    double horizon_at(double az, double h) const
    {
        const horizon_mask &m = sc.stations[0].mask;
        return m.points.empty() ? h : std::max(h, mask_elevation(m, az));
    }
    /* Whether the satellite is above that horizon: at sample k, at t. */
    bool up(long k, double h) const
    {
        const size_t i = static_cast<size_t>(k);
        return sc.stations[0].mask.points.empty() ? el[i] > h : el[i] > horizon_at(az_deg[i], h);
    }
    bool up_at(double t, double h) const
    {
        plan_view v{};
        return model_view(sc, t, &v) && v.el_deg > horizon_at(v.az_deg, h);
    }
    /* the crossing of h between two times on either side, to 10 us */
    double crossing(double lo, double hi, double h) const
    {
        const bool lo_up = up_at(lo, h);
        for (int i = 0; i < 80 && (hi - lo) * DAY_S > 1e-5; ++i) {
            const double mid = 0.5 * (lo + hi);
            (up_at(mid, h) == lo_up ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }
    /* the highest point of [lo, hi] by golden section, to 1 ms */
    void peak(double lo, double hi, double *t, double *top) const
    {
        const double g = (std::sqrt(5.0) - 1.0) / 2.0;
        double a = lo, b = hi;
        double c = b - g * (b - a), d = a + g * (b - a);
        double fc = at(c), fd = at(d);
        for (int i = 0; i < 100 && (b - a) * DAY_S > 1e-3; ++i) {
            if (fc > fd) {
                b = d, d = c, fd = fc;
                c = b - g * (b - a), fc = at(c);
            } else {
                a = c, c = d, fc = fd;
                d = a + g * (b - a), fd = at(d);
            }
        }
        *t = 0.5 * (a + b);
        *top = at(*t);
    }
    /* The local maximum of the samples of [ia, ib] reached from sample k
     * by climbing, refined within [lo, hi] (the pass, whose ends may lie
     * between samples): the time and the elevation. */
    void climb(long k, long ia, long ib, double lo, double hi, double *t, double *top) const
    {
        for (int guard = 0; guard < 10000000; ++guard) {
            if (k > ia && elevation(k - 1) > elevation(k)) --k;
            else if (k < ib && elevation(k + 1) > elevation(k)) ++k;
            else break;
        }
        peak(std::max(lo, time(k) - 1.0 / DAY_S), std::min(hi, time(k) + 1.0 / DAY_S), t, top);
        if (!(*top >= elevation(k))) *t = time(k), *top = elevation(k);
    }
};

/* A pass of the sampling: a run of samples above the horizon (at a
 * masked station, above the mask too), its ends refined. */
struct sampled_pass {
    double aos, los;
    bool at_start, at_end;
};

std::vector<sampled_pass> sampled_passes(const sampling &s, double h)
{
    std::vector<sampled_pass> out;
    for (long k = 0; k <= s.n; ++k) {
        const bool up = s.up(k, h);
        const bool was_up = k > 0 && s.up(k - 1, h);
        if (up && !was_up)
            out.push_back({k == 0 ? s.sc.t0 : s.crossing(s.time(k - 1), s.time(k), h), NaN, k == 0, false});
        if (!up && was_up) out.back().los = s.crossing(s.time(k - 1), s.time(k), h);
    }
    if (!out.empty() && std::isnan(out.back().los)) {
        out.back().los = s.sc.t1;
        out.back().at_end = true;
    }
    return out;
}

/* The largest differences met, for the note at the end. */
struct worst {
    double crossing_s = 0, family_crossing_s = 0, culmination_s = 0, culmination_el = 0;
    double az = 0, sunlit = 0, visible_s = 0;
    long passes = 0, visible_passes = 0, part_sunlit = 0;
    void merge(const worst &w)
    {
        crossing_s = std::max(crossing_s, w.crossing_s);
        family_crossing_s = std::max(family_crossing_s, w.family_crossing_s);
        culmination_s = std::max(culmination_s, w.culmination_s);
        culmination_el = std::max(culmination_el, w.culmination_el);
        az = std::max(az, w.az);
        sunlit = std::max(sunlit, w.sunlit);
        visible_s = std::max(visible_s, w.visible_s);
        passes += w.passes;
        visible_passes += w.visible_passes;
        part_sunlit += w.part_sunlit;
    }
};

/* Tolerances of the comparison with the sampling. */
constexpr double CULMINATION_S = 1.0;      /* the planner refines it to 0.1 s; the peak is flat there */
constexpr double CULMINATION_EL = 0.01;    /* degrees: what the report's two decimals show */
constexpr double FLAT_TOP_DEG = 1e-6;
constexpr double AZIMUTH_DEG = 0.01;       /* the same */
/* The elevation at a reported time against the model's there: the SGP4
 * search reports its events' views from the model's last state moved by
 * its rates and gravity's acceleration over the final Newton step (a few
 * milliseconds), within millimetres of the model, whose own positions
 * scatter by about a millimetre from one millisecond to the next. */
constexpr double MODEL_ELEVATION_DEG = 1e-7;
constexpr double CROSSING_SGP4_S = 0.01;   /* the planner's rise and set are found to 1 ms */
constexpr double CROSSING_ZORVEX_S = 0.1;  /* the same search on the family's model */
/* The family's finder (horizon 0, the family's model) gives zorvex's own
 * rise and set: crossings of the model as zorvex runs it, the drift of
 * node and perigee refreshed once in 0.3 revolutions, so up to a tenth of
 * a degree stale (7.3 s measured, a low orbit over the equator). The
 * bound catches a wrong pass or a lost refinement, not the staleness. */
constexpr double CROSSING_FAMILY_S = 10.0;
/* Sunlight and darkness from 1-second samples: each edge of the sampled
 * spans lies within a second of the true one; the planner's edges lie
 * within 0.05 s (shadow) and 0.5 s (twilight) of theirs. */
constexpr double VISIBLE_S = 1.6;
constexpr double SUNLIT_EDGE_S = 1.1;

/* Every pass the planner reports at horizon h against the sampling:
 * the same passes, flags as the samples at the window's ends say, the
 * crossings, culmination, azimuths, sunlight and visibility. Returns
 * the misfits, one a line. */
std::string compare(const scene &sc, const plan_job_result &r, const sampling &s, double h, worst *w)
{
    std::string bad;
    auto fail = [&](const std::string &m) { bad += sc.what + ", horizon " + std::to_string(h) + ": " + m + "\n"; };
    const std::vector<sampled_pass> sp = sampled_passes(s, h);
    if (r.failure != plan_failure::none) fail("failed: " + r.why);
    /* Passes of less than a second may lie between samples; none here. */
    if (sp.size() != r.passes.size()) {
        fail(std::to_string(r.passes.size()) + " passes, the sampling has " + std::to_string(sp.size()));
        return bad;
    }
    const bool family = sc.sat.model == orbit_model::zorvex && h == 0.0;
    /* A crossing of a mask above the horizon is the planner's own search
     * on either model, not the family's finder. */
    auto crossing_tol = [&](const plan_event &e) {
        const bool on_mask = s.horizon_at(e.az_deg, h) > h;
        return sc.sat.model == orbit_model::sgp4 ? CROSSING_SGP4_S
               : family && !on_mask              ? CROSSING_FAMILY_S
                                                 : CROSSING_ZORVEX_S;
    };
    for (size_t i = 0; i < sp.size(); ++i) {
        const plan_pass &p = r.passes[i];
        const sampled_pass &q = sp[i];
        char at[96];
        snprintf(at, sizeof at, "pass %zu (AOS MJD %.6f): ", i, p.aos.t);
        const std::string here = at;
        ++w->passes;
        if (p.sat != 3 || p.station != 0) fail(here + "indices not those given");
        if (((p.flags & PLAN_IN_PROGRESS) != 0) != q.at_start || ((p.flags & PLAN_WINDOW_END) != 0) != q.at_end ||
            ((p.flags & PLAN_ALWAYS_UP) != 0) != (q.at_start && q.at_end))
            fail(here + "flags " + std::to_string(p.flags));
        if (q.at_start && p.aos.t != sc.t0) fail(here + "in progress, its AOS not the window's start");
        if (q.at_end && p.los.t != sc.t1) fail(here + "still up, its LOS not the window's end");
        const double daos = std::fabs(p.aos.t - q.aos) * DAY_S, dlos = std::fabs(p.los.t - q.los) * DAY_S;
        double &largest = family ? w->family_crossing_s : w->crossing_s;
        largest = std::max({largest, daos, dlos});
        if (daos > crossing_tol(p.aos) || dlos > crossing_tol(p.los))
            fail(here + "AOS off by " + std::to_string(daos) + " s, LOS by " + std::to_string(dlos) + " s");
        if (std::fabs(p.duration_s - (p.los.t - p.aos.t) * DAY_S) > 1e-6) fail(here + "duration");

        /* The culmination: the highest point of the pass, or for a pass
         * of more than one maximum (a geostationary one over days) a
         * maximum within the tolerance of the highest. */
        const long ia = s.after(p.aos.t), ib = s.before(p.los.t);
        long best = ia;
        for (long k = ia; k <= ib; ++k)
            if (s.elevation(k) > s.elevation(best)) best = k;
        double top_t = NaN, top = NaN, near_t = NaN, near = NaN;
        s.climb(best, ia, ib, p.aos.t, p.los.t, &top_t, &top);
        s.climb(std::clamp(s.before(p.tca.t), ia, ib), ia, ib, p.aos.t, p.los.t, &near_t, &near);
        if (top - near > CULMINATION_EL) near_t = top_t;
        const double dt = std::fabs(p.tca.t - near_t) * DAY_S, de = std::fabs(p.tca.el_deg - top);
        w->culmination_el = std::max(w->culmination_el, de);
        /* Where a second moves the elevation by less than a millionth of
         * a degree (a geostationary satellite's daily top) the rounding of
         * the model's sidereal angle decides the time of the top. */
        const bool flat = std::fabs(p.tca.el_deg - near) < FLAT_TOP_DEG;
        if (!flat) w->culmination_s = std::max(w->culmination_s, dt);
        if ((dt > CULMINATION_S && !flat) || de > CULMINATION_EL)
            fail(here + "culmination off by " + std::to_string(dt) + " s, " + std::to_string(de) + " deg");
        if (p.tca.t < p.aos.t || p.tca.t > p.los.t) fail(here + "culmination outside the pass");

        /* The azimuths and elevations are the model's at the reported times. */
        for (const plan_event *e : {&p.aos, &p.tca, &p.los}) {
            const double da = az_gap(e->az_deg, s.az(e->t));
            w->az = std::max(w->az, da);
            if (!(da <= AZIMUTH_DEG) || !(e->az_deg >= 0.0 && e->az_deg < 360.0))
                fail(here + "azimuth " + std::to_string(e->az_deg) + " off by " + std::to_string(da));
            if (!(std::fabs(e->el_deg - s.at(e->t)) <= MODEL_ELEVATION_DEG)) fail(here + "elevation not the model's");
        }

        /* Sunlight: the share of the pass's seconds in sunlight. */
        long lit = 0, first_visible = -1, last_visible = -1;
        for (long k = ia; k <= ib; ++k) {
            const size_t j = static_cast<size_t>(k);
            lit += s.sunlit[j];
            if (s.sunlit[j] && s.dark[j]) {
                if (first_visible < 0) first_visible = k;
                last_visible = k;
            }
        }
        const long count = ib - ia + 1;
        if (count > 1) {
            const double fraction = static_cast<double>(lit) / static_cast<double>(count);
            const double tol = 2.0 * SUNLIT_EDGE_S / p.duration_s + 1.0 / static_cast<double>(count);
            const double d = std::fabs(p.sunlit_fraction - fraction);
            w->sunlit = std::max(w->sunlit, d * p.duration_s);
            if (d > tol) fail(here + "sunlit fraction " + std::to_string(p.sunlit_fraction) + ", sampled " +
                              std::to_string(fraction));
            if (lit > 0 && lit < count) ++w->part_sunlit;
        }
        /* Visibility: sunlit while the Sun is below the twilight. */
        if (first_visible < 0) {
            if (p.visible && (p.visible_end - p.visible_start) * DAY_S > 2.0 * VISIBLE_S)
                fail(here + "visible, though no sample is");
        } else if (!p.visible) {
            if (s.time(last_visible) - s.time(first_visible) > 2.0 * VISIBLE_S / DAY_S)
                fail(here + "not visible, though the samples are");
        } else {
            ++w->visible_passes;
            const double d0 = std::fabs(p.visible_start - s.time(first_visible)) * DAY_S;
            const double d1 = std::fabs(p.visible_end - s.time(last_visible)) * DAY_S;
            w->visible_s = std::max({w->visible_s, d0, d1});
            if (d0 > VISIBLE_S || d1 > VISIBLE_S)
                fail(here + "visible part off by " + std::to_string(d0) + " s and " + std::to_string(d1) + " s");
            if (p.visible_start < p.aos.t || p.visible_end > p.los.t || p.visible_start > p.visible_end)
                fail(here + "visible part outside the pass");
        }
    }
    return bad;
}

/* Two days of the low, sun-synchronous, Molniya and visible
 * geostationary orbits over four stations, both models, the horizon at
 * 0, 10 and -1 degrees: every pass against the sampling. At horizon 0
 * the family's model runs the family's finder, whose rise and set are
 * its own (compared with zorvex's in the program's tests); its
 * crossings are not held to the sampling here. */
TEST(Plan, AgreesWithOneSecondSamplingOfTheModel)
{
    struct job {
        orbit_pick o;
        station_pick st;
        orbit_model m;
        std::string result;
        worst w;
    };
    std::vector<job> jobs;
    for (orbit_model m : MODELS)
        for (const orbit_pick &o : {ISS, NOAA19, MOLNIYA, METEOSAT})
            for (const station_pick &st : {EQUATOR, EUROPE, SOUTH, SVALBARD}) jobs.push_back({o, st, m, "", {}});
    on_threads(jobs.size(), [&jobs](size_t k) {
        job &j = jobs[k];
        const scene sc(j.o, j.st, j.m);
        const double horizons[] = {0.0, 10.0, -1.0};
        std::vector<plan_job_result> results;
        for (double h : horizons) results.push_back(sc.plan(h));
        sampling s(sc);
        for (size_t i = 0; i < results.size(); ++i)
            j.result += compare(sc, results[i], s, horizons[i], &j.w);
    });
    worst all;
    for (const job &j : jobs) {
        EXPECT_EQ(j.result, "");
        all.merge(j.w);
    }
    /* The cases hold what the comparison is for. */
    EXPECT_GT(all.visible_passes, 20);
    EXPECT_GT(all.part_sunlit, 20);
    printf("[  NOTE    ] %ld passes (%ld visible, %ld partly sunlit); largest differences: crossing %.2g s "
           "(the family's finder %.2g s), culmination %.2g s and %.2g deg, azimuth %.2g deg, sunlit %.2g s of the "
           "pass, visible ends %.2g s\n",
           all.passes, all.visible_passes, all.part_sunlit, all.crossing_s, all.family_crossing_s, all.culmination_s,
           all.culmination_el, all.az, all.sunlit, all.visible_s);
}

/* A station's horizon mask cuts its passes where the satellite crosses
 * it: two days of the low, sun-synchronous and Molniya orbits over two
 * stations, both models, the horizon at 0, 10 and -1 degrees (so the
 * mask's lowest part lies below, across and above the horizon), every
 * pass against the sampling of elevation less the higher of horizon and
 * mask at the sampled azimuth. Every masked pass lies within a pass of
 * the station without its mask, and the mask's high sector splits some
 * passes in two. */
TEST(Plan, MasksCutPassesWhereTheSamplingCrossesThem)
{
    horizon_mask mask;
    std::string what;
    ASSERT_TRUE(parse_horizon_mask("0:4,60:25,120:3,200:12,280:-1", &mask, &what)) << what;
    struct job {
        orbit_pick o;
        station_pick st;
        orbit_model m;
        std::string result;
        worst w;
        long split = 0, cut = 0;
    };
    std::vector<job> jobs;
    for (orbit_model m : MODELS)
        for (const orbit_pick &o : {ISS, NOAA19, MOLNIYA})
            for (const station_pick &st : {EUROPE, SVALBARD}) jobs.push_back({o, st, m, "", {}});
    on_threads(jobs.size(), [&jobs, &mask](size_t k) {
        job &j = jobs[k];
        const scene sc(j.o, j.st, j.m, WINDOW_DAYS, mask), bare(j.o, j.st, j.m);
        const double horizons[] = {0.0, 10.0, -1.0};
        std::vector<plan_job_result> masked, whole;
        for (double h : horizons) {
            masked.push_back(sc.plan(h));
            whole.push_back(bare.plan(h));
        }
        sampling s(sc);
        for (size_t i = 0; i < masked.size(); ++i) {
            j.result += compare(sc, masked[i], s, horizons[i], &j.w);
            /* Each masked pass within one whole pass; a whole pass of
             * two masked ones is split. */
            size_t w = 0;
            std::vector<int> parts(whole[i].passes.size(), 0);
            for (const plan_pass &p : masked[i].passes) {
                while (w < whole[i].passes.size() && whole[i].passes[w].los.t < p.los.t) ++w;
                if (w == whole[i].passes.size() || whole[i].passes[w].aos.t > p.aos.t) {
                    j.result += sc.what + ": a masked pass outside every pass without the mask\n";
                    continue;
                }
                ++parts[w];
                if (p.aos.t != whole[i].passes[w].aos.t || p.los.t != whole[i].passes[w].los.t) ++j.cut;
            }
            for (int n : parts) j.split += n > 1;
        }
    });
    worst all;
    long split = 0, cut = 0;
    for (const job &j : jobs) {
        EXPECT_EQ(j.result, "");
        all.merge(j.w);
        split += j.split;
        cut += j.cut;
    }
    EXPECT_GT(split, 0);
    EXPECT_GT(cut, 100);
    printf("[  NOTE    ] %ld masked passes, %ld cut by the mask, %ld split in two; largest differences: crossing "
           "%.2g s, culmination %.2g s and %.2g deg\n",
           all.passes, cut, split, all.crossing_s, all.culmination_s, all.culmination_el);
}

/* A viewer's view depends on its time alone: not on the views it gave
 * before (the family's model refreshes node and perigee lazily, and a
 * view took the drift of an earlier one's time, 0.3 degree off), nor on
 * the viewer made before it where it stands (the model's view memory
 * knows a station by its record's address, and gave the earlier
 * station's position). */
TEST(Plan, ViewsDependOnTheirTimeAlone)
{
    for (orbit_model m : MODELS) {
        const scene sc(ISS, EUROPE, m), far(ISS, SOUTH, m);
        const double t = WINDOW_START + 0.3;
        plan_view want{}, want_far{}, got{};
        ASSERT_TRUE(model_view(sc, t, &want));
        ASSERT_TRUE(model_view(far, t, &want_far));
        {
            plan_viewer v(sc.sat, sc.stations[0]);
            for (double before : {-0.2, 0.25, -0.01, 0.0}) {  /* days; the last is t itself */
                ASSERT_TRUE(v.at(t + before, &got));
            }
            EXPECT_EQ(got.el_deg, want.el_deg) << sc.what;
            EXPECT_EQ(got.az_deg, want.az_deg) << sc.what;
            EXPECT_EQ(v.elevation(t), want.el_deg) << sc.what;
        }
        for (const scene *s : {&sc, &far}) {
            plan_viewer v(s->sat, s->stations[0]);  /* where the one before stood */
            ASSERT_TRUE(v.at(t, &got));
            const plan_view &w = s == &sc ? want : want_far;
            EXPECT_EQ(got.el_deg, w.el_deg) << s->what;
            EXPECT_EQ(got.az_deg, w.az_deg) << s->what;
        }
    }
}

/* The culmination is the model's highest point to the planner's 0.1 s
 * (or, on a top so flat that the family's finder's maximum serves, its
 * elevation to 1e-5 degree: the finder's orbit is refreshed lazily, and
 * puts a low pass's top up to 0.3 s from the viewer's), against the top
 * of the model's elevation found by a golden-section search about it
 * (to 0.1 ms), both models, low orbits over stations from the equator
 * to the Arctic and Greenwich, where the ISS passes 89.4 degrees up at
 * 00:45:31 on 21 January 2018: near the zenith the top is sharpest. */
TEST(Plan, CulminationIsTheModelsTopToATenthOfASecond)
{
    const station_pick GREENWICH{"Greenwich", 51.477928, -0.001545, 46.0};
    struct job {
        orbit_pick o;
        station_pick st;
    };
    const job jobs[] = {{ISS, EQUATOR}, {ISS, EUROPE}, {ISS, GREENWICH}, {NOAA19, SVALBARD}, {NOAA19, SOUTH}};
    double steepest = 0.0;
    for (orbit_model m : MODELS)
        for (const job &j : jobs) {
            scene sc(j.o, j.st, m, 1.0);
            sc.t0 = 58139.0;
            sc.t1 = sc.t0 + 1.0;
            const plan_job_result r = sc.plan(0.0);
            ASSERT_GT(r.passes.size(), 2u) << sc.what;
            for (const plan_pass &p : r.passes) {
                if (p.flags != 0) continue;
                /* the top about the culmination, by golden sections */
                const double g = 0.5 * (std::sqrt(5.0) - 1.0);
                double a = p.tca.t - 5.0 / DAY_S, b = p.tca.t + 5.0 / DAY_S;
                while ((b - a) * DAY_S > 1e-4) {
                    const double c = b - g * (b - a), d = a + g * (b - a);
                    (model_el(sc, c) > model_el(sc, d) ? b : a) = (model_el(sc, c) > model_el(sc, d) ? d : c);
                }
                const double top = 0.5 * (a + b);
                const double off_s = std::fabs(p.tca.t - top) * DAY_S, below = model_el(sc, top) - p.tca.el_deg;
                EXPECT_TRUE(off_s <= 0.1 || below <= 1e-5)
                    << sc.what << ", pass at " << p.aos.t << ": " << off_s << " s, " << below << " deg below the top";
                EXPECT_LE(below, 1e-4) << sc.what << ", pass at " << p.aos.t;
                steepest = std::max(steepest, p.tca.el_deg);
            }
        }
    EXPECT_GT(steepest, 89.0);
}

/* The range and its rate of a fresh viewer at t. */
bool model_range(const scene &sc, double t, double *range, double *rate)
{
    keplr_reset_memories();
    plan_viewer fresh(sc.sat, sc.stations[0]);
    plan_view v{};
    if (!fresh.at(t, &v, nullptr, nullptr, true)) return false;
    *range = v.range_km;
    *rate = v.range_rate_km_s;
    return true;
}

/* SGP4's velocity is its formulas' own, not the derivative of its
 * positions: it leaves out the rates of the slow terms, so it is 2e-5
 * km/s off the positions' slope for a low orbit and 1.8e-3 km/s for a
 * Molniya orbit (SDP4's 12-hour resonance; python-sgp4's velocity is off
 * its positions by the same). The family's model gives positions alone:
 * its rates are central differences over a second, off by h^2/6 of the
 * third derivative. */
constexpr double SGP4_VELOCITY_KM_S = 3e-3;

/* The rate of change of the range, every model: the slope of the range
 * over 0.2 s (its truncation error is under 3e-6 km/s over the zenith)
 * at times through every pass of a day. The family's central difference
 * is off by up to 1e-4 km/s where the range turns fastest (a pass over
 * the zenith). A rate twice or half what it is puts a 145.8 MHz downlink
 * kilohertz off. */
TEST(Plan, RangeRateIsTheSlopeOfTheRange)
{
    const double h = 0.1 / DAY_S;
    const struct {
        orbit_pick o;
        station_pick st;
    } cases[] = {{ISS, EUROPE}, {ISS, SOUTH}, {MOLNIYA, EUROPE}, {MOLNIYA, SVALBARD}};
    for (orbit_model m : MODELS)
        for (const auto &c : cases) {
            const scene sc(c.o, c.st, m, 1.0);
            const double tol = m == orbit_model::sgp4 ? SGP4_VELOCITY_KM_S : 5e-4;
            const plan_job_result r = sc.plan(0.0);
            ASSERT_FALSE(r.passes.empty()) << sc.what;
            double worst = 0.0, fastest = 0.0;
            for (const plan_pass &p : r.passes)
                for (double f : {0.002, 0.1, 0.3, 0.5, 0.7, 0.9, 0.998}) {
                    const double t = p.aos.t + f * (p.los.t - p.aos.t);
                    double range = 0, rate = 0, before = 0, after = 0, unused = 0;
                    /* The times as the MJD holds them: 1 us from what was
                     * asked, 1e-5 of the span. */
                    const double t_before = t - h, t_after = t + h;
                    ASSERT_TRUE(model_range(sc, t, &range, &rate)) << sc.what;
                    ASSERT_TRUE(model_range(sc, t_before, &before, &unused));
                    ASSERT_TRUE(model_range(sc, t_after, &after, &unused));
                    const double slope = (after - before) / ((t_after - t_before) * DAY_S);
                    EXPECT_NEAR(rate, slope, tol) << sc.what << " at MJD " << t;
                    worst = std::max(worst, std::fabs(rate - slope));
                    fastest = std::max(fastest, std::fabs(slope));
                }
            /* The cases hold fast-changing ranges. */
            EXPECT_GT(fastest, c.o.number == ISS.number ? 5.0 : 1.0) << sc.what;
            printf("[  NOTE    ] %s: range rate within %.2g km/s of the slope of the range\n", sc.what.c_str(), worst);
        }
}

/* The velocity of the ephemeris (its rows as CSV, to 1e-9 km/s) against
 * the slope of the model's positions over 0.1 s (truncation under 1e-7
 * km/s), through two days of a low, a Molniya (perigee at 10 km/s) and a
 * geostationary orbit: SGP4's own velocity, and the family's central
 * difference over a second (under 1e-6 km/s off). Half or twice the speed
 * is kilometres a second off. */
TEST(Plan, EphemerisVelocityIsTheSlopeOfThePosition)
{
    const double h = 0.05 / DAY_S;
    auto position = [](const scene &sc, double t, vec3 *r) {
        keplr_reset_memories();
        plan_viewer fresh(sc.sat, sc.stations[0]);
        return fresh.position(t, r);
    };
    for (orbit_model m : MODELS)
        for (const orbit_pick &o : {ISS, MOLNIYA, METEOSAT}) {
            const scene sc(o, EUROPE, m, 2.0);
            ephemeris_request rq;
            rq.t0 = sc.t0;
            rq.t1 = sc.t1;
            rq.step_s = (sc.t1 - sc.t0) * DAY_S / 40.0;
            rq.format = ephemeris_format::csv;
            rq.position_decimals = 6;
            rq.velocity_decimals = 9;
            std::string text;
            std::vector<std::string> notes;
            ASSERT_TRUE(write_ephemeris_rows({sc.sat}, {}, rq, [&](const std::string &s) {
                text += s;
                return true;
            }, &notes));
            EXPECT_TRUE(notes.empty());
            /* The rows: the header, then one a step from the start; the
             * velocity is the last three fields. */
            std::vector<vec3> velocities;
            size_t from = text.find('\n') + 1;
            for (size_t end = text.find('\n', from); end != std::string::npos; from = end + 1, end = text.find('\n', from)) {
                std::string line = text.substr(from, end - from);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                double f[3];
                for (int i = 2; i >= 0; --i) {
                    const size_t comma = line.rfind(',');
                    f[i] = std::stod(line.substr(comma + 1));
                    line.erase(comma);
                }
                velocities.push_back({f[0], f[1], f[2]});
            }
            ASSERT_EQ(velocities.size(), 41u) << sc.what;
            const double tol = m == orbit_model::sgp4 ? SGP4_VELOCITY_KM_S : 1e-5;
            double fastest = 0.0;
            for (size_t k = 0; k < velocities.size(); ++k) {
                const double t = sc.t0 + static_cast<double>(k) * rq.step_s / DAY_S;
                vec3 before{}, after{};
                const double t_before = t - h, t_after = t + h;
                ASSERT_TRUE(position(sc, t_before, &before) && position(sc, t_after, &after)) << sc.what;
                const double span = (t_after - t_before) * DAY_S;
                const vec3 slope{(after.x - before.x) / span, (after.y - before.y) / span, (after.z - before.z) / span};
                const vec3 &v = velocities[k];
                EXPECT_NEAR(v.x, slope.x, tol) << sc.what << " at MJD " << t;
                EXPECT_NEAR(v.y, slope.y, tol) << sc.what << " at MJD " << t;
                EXPECT_NEAR(v.z, slope.z, tol) << sc.what << " at MJD " << t;
                fastest = std::max(fastest, std::sqrt(slope.x * slope.x + slope.y * slope.y + slope.z * slope.z));
            }
            /* Speeds as the orbits have them: 7.7, up to 10 and 3.1 km/s. */
            const double speed = o.number == ISS.number ? 7.6 : o.number == MOLNIYA.number ? 9.5 : 3.0;
            EXPECT_GT(fastest, speed) << sc.what;
        }
}

/* A station as VX.QTH holds it (the family's record: radians and km,
 * written and read back by the family's record coding) is the place the
 * same station given by its degrees and metres is: the same WGS-84 site
 * and the same passes of a polar orbit, to the millisecond, for both
 * models. A height read in the wrong unit moves a low pass's rise by
 * about a second at 4 km. */
TEST(Plan, StationOfARecordIsTheSamePlace)
{
    const station_pick ALTIPLANO{"Altiplano", -16.5, -68.15, 4000.0};
    for (const station_pick &st : {EQUATOR, EUROPE, SOUTH, SVALBARD, MCMURDO, ALTIPLANO}) {
        const station_site where{st.label, st.lat, st.lon, st.height_m, "", 0};
        plan_station given;
        ASSERT_TRUE(plan_station_of(where, &given, nullptr));
        /* VX.QTH's bytes, read as the programs read them. */
        const std::string file = make_temp_dir() + "/VX.QTH";
        write_file(file, qth_file({station_from_site(where)}));
        FILE *f = fopen(file.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<station_record> table(MAXSTABOTH);
        ASSERT_EQ(load_qth_stream(f, table.data()).status, db_status::ok) << st.label;
        plan_station stored;
        std::string why;
        ASSERT_TRUE(plan_station_of_record(table[0], &stored, &why)) << why;
        EXPECT_EQ(stored.name, st.label);
        EXPECT_NEAR(stored.geo.lat_deg, st.lat, 1e-12) << st.label;
        EXPECT_NEAR(stored.geo.lon_deg, st.lon, 1e-12) << st.label;
        EXPECT_NEAR(stored.geo.height_m, st.height_m, 1e-9) << st.label;
        for (orbit_model m : MODELS) {
            const plan_satellite sat = plan_satellite_of(orbit_class_set(NOAA19.number), m);
            plan_options o;
            o.t0 = WINDOW_START;
            o.t1 = WINDOW_START + 1.0;
            const plan_context ctx(o, {given});
            const plan_job_result a = plan_job(sat, 0, given, 0, ctx), b = plan_job(sat, 0, stored, 0, ctx);
            ASSERT_EQ(a.passes.size(), b.passes.size()) << st.label << ", " << model_name(m);
            EXPECT_FALSE(a.passes.empty()) << st.label;
            for (size_t i = 0; i < a.passes.size(); ++i) {
                EXPECT_NEAR(a.passes[i].aos.t, b.passes[i].aos.t, 1e-3 / DAY_S) << st.label << ", " << model_name(m);
                EXPECT_NEAR(a.passes[i].los.t, b.passes[i].los.t, 1e-3 / DAY_S) << st.label << ", " << model_name(m);
            }
        }
    }
    /* A record's place must be one: a latitude past the pole is refused. */
    station_record bad = station_from_site({"BAD", 10.0, 20.0, 0.0, "", 0});
    bad.lat = 2.0;
    plan_station out;
    std::string why;
    EXPECT_FALSE(plan_station_of_record(bad, &out, &why));
    EXPECT_FALSE(why.empty());
}

/* The highest point of a pass by a sampling every 20 s of fresh views,
 * refined by golden section to 1 ms: its elevation and time. */
void sampled_top(const plan_satellite &sat, const plan_station &st, const plan_pass &p, double *top, double *top_t)
{
    const double step = 20.0 / DAY_S;
    auto el = [&](double t) {
        keplr_reset_memories();
        plan_viewer fresh(sat, st);
        return fresh.elevation(t);
    };
    double best_t = p.aos.t, best = el(p.aos.t);
    for (double t = p.aos.t + step; t < p.los.t + step; t += step) {
        const double x = std::min(t, p.los.t);
        const double e = el(x);
        if (e > best) best = e, best_t = x;
    }
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = std::max(p.aos.t, best_t - step), b = std::min(p.los.t, best_t + step);
    for (int i = 0; i < 100 && (b - a) * DAY_S > 1e-3; ++i) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        if (el(c) > el(d)) b = d;
        else a = c;
    }
    const double mid = el(0.5 * (a + b));
    *top = std::max(best, mid);
    *top_t = mid > best ? 0.5 * (a + b) : best_t;
}

/* The culmination of passes of more than three hours (a Molniya orbit
 * near apogee, windows that cut passes at either end) is the highest
 * point of a sampling every 20 s, refined: through plan_all, both models,
 * at horizons 0 and 10. Where the window cuts a pass that is still
 * climbing, the highest point is the cut itself. */
TEST(Plan, CulminationOfLongPassesIsTheirHighestPoint)
{
    long long_passes = 0, top_at_an_end = 0;
    std::vector<plan_station> stations;
    for (const station_pick &st : {EUROPE, SOUTH, SVALBARD}) {
        plan_station p;
        ASSERT_TRUE(plan_station_of(station_site{st.label, st.lat, st.lon, st.height_m, "", 0}, &p, nullptr));
        stations.push_back(p);
    }
    for (orbit_model m : MODELS)
        for (double offset_h : {0.0, 3.5, 7.0, 10.5})
            for (double h : {0.0, 10.0}) {
                const std::vector<plan_satellite> sats{plan_satellite_of(orbit_class_set(MOLNIYA.number), m)};
                plan_options o;
                o.t0 = WINDOW_START + offset_h / 24.0;
                o.t1 = o.t0 + 1.5;
                o.horizon_deg = h;
                const plan_context ctx(o, stations);
                const std::vector<plan_job_result> results = plan_all(sats, stations, ctx, 3);
                for (size_t k = 0; k < stations.size(); ++k)
                    for (const plan_pass &p : results[k].passes) {
                        if (p.duration_s <= 3 * 3600.0) continue;
                        ++long_passes;
                        double top = 0, top_t = 0;
                        sampled_top(sats[0], stations[k], p, &top, &top_t);
                        if (top_t == p.aos.t || top_t == p.los.t) ++top_at_an_end;
                        const std::string what = std::string(model_name(m)) + " over " + stations[k].name +
                                                 ", window from +" + std::to_string(offset_h) + " h, horizon " +
                                                 std::to_string(h) + ", pass at MJD " + std::to_string(p.aos.t);
                        EXPECT_NEAR(p.tca.el_deg, top, CULMINATION_EL) << what;
                        EXPECT_GE(p.tca.t, p.aos.t) << what;
                        EXPECT_LE(p.tca.t, p.los.t) << what;
                    }
            }
    /* An inclined geosynchronous orbit (29 degrees: a figure of eight
     * a day) seen from under its northern loop: always up, high over the
     * loop and low over the southern one each day; windows of a day and
     * more, so that the one pass has a top each day. */
    std::vector<element_set> all;
    std::string message;
    ASSERT_TRUE(read_tle_text(read_file(std::string(ZORVEX_SOURCE_DIR) + "/tests/data/elements-2018-01.tle"),
                              "elements-2018-01.tle", &all, &message))
        << message;
    const auto igso = std::find_if(all.begin(), all.end(), [](const element_set &e) { return e.catalog_number == 36395; });
    ASSERT_NE(igso, all.end());
    sgp4_model m4{};
    ASSERT_EQ(sgp4_init(*igso, &m4), SGP4_OK);
    const sgp4_state at = sgp4_propagate_mjd(m4, WINDOW_START);
    const double lon = std::remainder((std::atan2(at.r[1], at.r[0]) - gmst82(WINDOW_START)) * 180.0 / M_PI, 360.0);
    plan_station under;
    ASSERT_TRUE(plan_station_of(station_site{"under the loop", 25.0, lon, 0.0, "", 0}, &under, nullptr));
    long several_tops = 0;
    for (orbit_model m : MODELS)
        for (double days : {0.8, 1.2, 1.6}) {
            const plan_satellite sat = plan_satellite_of(*igso, m);
            plan_options o;
            o.t0 = WINDOW_START;
            o.t1 = WINDOW_START + days;
            const plan_context ctx(o, {under});
            const plan_job_result r = plan_job(sat, 0, under, 0, ctx);
            ASSERT_EQ(r.passes.size(), 1u) << model_name(m) << ", " << days << " days";
            const plan_pass &p = r.passes[0];
            EXPECT_EQ(p.flags & PLAN_ALWAYS_UP, PLAN_ALWAYS_UP);
            double top = 0, top_t = 0;
            sampled_top(sat, under, p, &top, &top_t);
            EXPECT_NEAR(p.tca.el_deg, top, CULMINATION_EL) << model_name(m) << ", " << days << " days";
            ++several_tops;
        }
    /* Molniya orbits turned so that their apogee lies over low latitudes
     * (perigee at the node, or 60 degrees past it): passes of seven to
     * eleven hours over mid-latitudes that climb twice, the lower top
     * first, where the family's maximum search may stop at the lower:
     * over 55N 90E and 35N 0E, three days. */
    long two_tops = 0;
    for (const auto &[argp, inc, lat, lon] : {std::tuple{0.0, 61.99, 55.0, 90.0}, std::tuple{60.0, 40.0, 35.0, 0.0}}) {
        element_set turned = orbit_class_set(MOLNIYA.number);
        turned.arg_perigee = argp;
        turned.inclination = inc;
        plan_station st;
        ASSERT_TRUE(plan_station_of({"mid-latitude", lat, lon, 0.0, "", 0}, &st, nullptr));
        for (orbit_model m : MODELS) {
            const plan_satellite sat = plan_satellite_of(turned, m);
            plan_options o;
            o.t0 = 58139.0;
            o.t1 = o.t0 + 3.0;
            const plan_context ctx(o, {st});
            const plan_job_result r = plan_job(sat, 0, st, 0, ctx);
            for (const plan_pass &p : r.passes) {
                if (p.duration_s <= 3 * 3600.0) continue;
                double top = 0, top_t = 0;
                sampled_top(sat, st, p, &top, &top_t);
                EXPECT_NEAR(p.tca.el_deg, top, CULMINATION_EL)
                    << model_name(m) << ", perigee " << argp << ", pass at MJD " << p.aos.t;
                ++two_tops;
            }
        }
    }
    /* The cases hold what the property is for. */
    EXPECT_GT(long_passes, 40);
    EXPECT_GT(top_at_an_end, 3);
    EXPECT_EQ(several_tops, 6);
    EXPECT_GT(two_tops, 8);
}

/* The sunlit part of passes through the shadow where the satellite is
 * fast: near a Molniya orbit's perigee at 9 km/s and more (the shadow
 * search is bounded by the speed at perigee, not at apogee), and long
 * passes of medium orbits (a navigation satellite, a 700 km one); the
 * family's model, against a sampling every second. */
TEST(Plan, SunlitPartOfFastPasses)
{
    std::vector<element_set> all;
    std::string message;
    ASSERT_TRUE(read_tle_text(read_file(std::string(ZORVEX_SOURCE_DIR) + "/tests/data/elements-2018-01.tle"),
                              "elements-2018-01.tle", &all, &message))
        << message;
    long part_sunlit = 0;
    for (const auto &[number, lat, lon] : {std::tuple{7276u, 0.0, 30.0}, std::tuple{21196u, 0.0, 30.0},
                                           std::tuple{13070u, 0.0, 30.0}, std::tuple{40534u, 0.0, 30.0},
                                           std::tuple{40315u, 52.0, 0.0}, std::tuple{40889u, 20.0, 100.0}}) {
        plan_station st;
        ASSERT_TRUE(plan_station_of({"station", lat, lon, 0.0, "", 0}, &st, nullptr));
        const uint64_t wanted = number;  /* a binding is not captured before C++20's later compilers */
        const auto e = std::find_if(all.begin(), all.end(), [wanted](const element_set &x) { return x.catalog_number == wanted; });
        ASSERT_NE(e, all.end()) << number;
        const plan_satellite sat = plan_satellite_of(*e, orbit_model::zorvex);
        plan_options o;
        o.t0 = 58139.0;
        o.t1 = o.t0 + 1.5;
        const plan_context ctx(o, {st});
        const plan_job_result r = plan_job(sat, 0, st, 0, ctx);
        ASSERT_FALSE(r.passes.empty()) << number;
        for (const plan_pass &p : r.passes) {
            keplr_reset_memories();
            plan_viewer viewer(sat, st);
            long lit = 0, samples = 0;
            for (double t = p.aos.t; t <= p.los.t; t += 1.0 / DAY_S) {
                plan_view v{};
                ASSERT_TRUE(viewer.at(t, &v, &ctx.sun));
                lit += v.sunlit;
                ++samples;
            }
            const double sampled = static_cast<double>(lit) / static_cast<double>(samples);
            EXPECT_NEAR(p.sunlit_fraction, sampled, 2.0 / static_cast<double>(samples) + 0.0005)
                << number << ", pass at MJD " << p.aos.t;
            part_sunlit += lit > 0 && lit < samples;
        }
    }
    EXPECT_GE(part_sunlit, 8);
}

/* The station's sky is dark exactly when the Sun is below the twilight
 * elevation: against the Sun's elevation every minute of two days, at a
 * station with long nights and one with short ones, a span's ends
 * included. */
TEST(Plan, DarkSkyIsWhenTheSunIsBelowTheTwilight)
{
    for (const station_pick &st : {EUROPE, SVALBARD, SOUTH}) {
        plan_station p;
        ASSERT_TRUE(plan_station_of(station_site{st.label, st.lat, st.lon, st.height_m, "", 0}, &p, nullptr));
        for (double twilight : {DEFAULT_TWILIGHT_DEG, -12.0}) {
            plan_options o;
            o.t0 = WINDOW_START;
            o.t1 = WINDOW_START + 2.0;
            o.twilight_deg = twilight;
            const plan_context ctx(o, {p});
            long dark = 0, bright = 0;
            for (double t = o.t0; t <= o.t1; t += 60.0 / DAY_S) {
                sun_position sun{};
                ASSERT_TRUE(sun_teme(t, &sun));
                const double e = sun_elevation_deg(p.geo, t, sun);
                /* Within a second of an end the sampled Sun may still be on
                 * the other side (the spans' ends lie within 0.5 s). */
                if (std::fabs(e - twilight) < 0.01) continue;
                EXPECT_EQ(ctx.dark_at(0, t), e < twilight) << st.label << " at MJD " << t << ", Sun at " << e;
                (e < twilight ? dark : bright) += 1;
            }
            for (const time_interval &d : ctx.dark[0]) {
                EXPECT_TRUE(ctx.dark_at(0, d.begin));
                EXPECT_TRUE(ctx.dark_at(0, d.end));
            }
            if (st.lat != SVALBARD.lat) {
                EXPECT_GT(dark, 0) << st.label;
                EXPECT_GT(bright, 0) << st.label;
            }
        }
    }
}

/* A twilight other than the default moves the visible part with it: the
 * dark sky of the sampling uses the same limit. */
TEST(Plan, VisiblePartFollowsTheTwilightLimit)
{
    for (orbit_model m : MODELS) {
        const scene sc(NOAA19, EUROPE, m);
        plan_options o = sc.options(0.0);
        o.twilight_deg = -12.0;
        const plan_job_result r = sc.plan(o);
        sampling s(sc, -12.0);
        worst w;
        EXPECT_EQ(compare(sc, r, s, 0.0, &w), "");
        EXPECT_GT(w.visible_passes, 0) << sc.what;
    }
}

/* The properties of every result, from point views of a fresh viewer. */
std::string check_properties(const scene &sc, const plan_job_result &r, double h)
{
    std::string bad;
    auto fail = [&](size_t i, const std::string &m) {
        bad += sc.what + ", horizon " + std::to_string(h) + ", pass " + std::to_string(i) + ": " + m + "\n";
    };
    /* The family's finder gives zorvex's rise and set (CROSSING_FAMILY_S;
     * a steeply decaying orbit, whose semi-major axis zorvex refreshes as
     * lazily, 20 s measured); the search in time finds them to 1 ms. */
    const bool family = sc.sat.model == orbit_model::zorvex && h == 0.0;
    const double edge = (family ? 3 * CROSSING_FAMILY_S : 2e-3) / DAY_S;
    const bool failed = r.failure != plan_failure::none;
    const double end = failed ? r.failed_at : sc.t1;
    auto el = [&sc](double t) { return model_el(sc, t); };
    for (size_t i = 0; i < r.passes.size(); ++i) {
        const plan_pass &p = r.passes[i];
        if (!(sc.t0 <= p.aos.t && p.aos.t <= p.tca.t && p.tca.t <= p.los.t && p.los.t <= end))
            fail(i, "times out of order or outside the window");
        /* in time order and never overlapping: no two rises in a row */
        if (i > 0 && !(r.passes[i - 1].los.t < p.aos.t)) fail(i, "overlaps the one before");
        const bool in_progress = (p.flags & PLAN_IN_PROGRESS) != 0, cut = (p.flags & PLAN_WINDOW_END) != 0;
        if (in_progress != (p.aos.t == sc.t0 && el(sc.t0) > h)) fail(i, "in-progress flag");
        if (in_progress && i != 0) fail(i, "in progress, but not the first");
        if (cut != (p.los.t == sc.t1 && el(sc.t1) > h)) fail(i, "window-end flag");
        if (((p.flags & PLAN_ALWAYS_UP) != 0) != (in_progress && cut)) fail(i, "always-up flag");
        if (p.flags & ~(PLAN_IN_PROGRESS | PLAN_WINDOW_END | PLAN_ALWAYS_UP)) fail(i, "unknown flag");
        const bool long_enough = p.los.t - p.aos.t > 3 * edge;
        if (!in_progress && long_enough && !(el(p.aos.t - edge) <= h && el(p.aos.t + edge) > h))
            fail(i, "not a rise at its AOS");
        if (!cut && long_enough && !(el(p.los.t - edge) > h && el(p.los.t + edge) <= h))
            fail(i, "not a set at its LOS");
        /* the culmination: above the horizon, a maximum of the pass (to
         * its time's tolerance: within a second of the top, at most
         * CULMINATION_EL below an end where the top is one) */
        const double top = el(p.tca.t);
        if (!(top > h)) fail(i, "culmination not above the horizon");
        if (!(top + CULMINATION_EL >= el(p.aos.t) && top + CULMINATION_EL >= el(p.los.t)))
            fail(i, "culmination below an end");
        for (double ds : {-5.0, 5.0}) {
            const double t = p.tca.t + ds / DAY_S;
            if (t > p.aos.t && t < p.los.t && !(top + 1e-9 >= el(t))) fail(i, "culmination not a maximum");
        }
        if (!(p.sunlit_fraction >= 0.0 && p.sunlit_fraction <= 1.0)) fail(i, "sunlit fraction out of 0..1");
    }
    /* Up at either end exactly when a pass says so. */
    const bool up0 = el(sc.t0) > h;
    if (up0 != (!r.passes.empty() && (r.passes.front().flags & PLAN_IN_PROGRESS) != 0))
        fail(0, "up at the start without a pass in progress, or the reverse");
    if (!failed && (el(sc.t1) > h) != (!r.passes.empty() && (r.passes.back().flags & PLAN_WINDOW_END) != 0))
        fail(r.passes.size(), "up at the end without a pass cut there, or the reverse");
    return bad;
}

TEST(Plan, PropertiesOverEveryOrbitClassAndStation)
{
    struct job {
        orbit_pick o;
        station_pick st;
        orbit_model m;
        double h;
        std::string result;
    };
    std::vector<job> jobs;
    for (orbit_model m : MODELS)
        for (const orbit_pick &o : ORBITS)
            for (const station_pick &st : STATIONS)
                for (double h : {0.0, 10.0}) jobs.push_back({o, st, m, h, ""});
    on_threads(jobs.size(), [&jobs](size_t k) {
        job &j = jobs[k];
        const scene sc(j.o, j.st, j.m, 3.0);
        const plan_job_result r = sc.plan(j.h);
        const bool decays = j.o.number == IRIDIUM.number;
        if ((r.failure != plan_failure::none) != decays)
            j.result += sc.what + ": failure " + std::to_string(static_cast<int>(r.failure)) + " " + r.why + "\n";
        j.result += check_properties(sc, r, j.h);
    });
    for (const job &j : jobs) EXPECT_EQ(j.result, "");
}

/* The cases with a known outcome, for both models. */
TEST(Plan, NeverSetsNeverRisesAndDecays)
{
    for (orbit_model m : MODELS) {
        {
            /* METEOSAT-10 from 52N 0E: up all the window, one pass of it */
            const scene sc(METEOSAT, EUROPE, m, 3.0);
            const plan_job_result r = sc.plan(0.0);
            ASSERT_EQ(r.passes.size(), 1u) << sc.what;
            const plan_pass &p = r.passes[0];
            EXPECT_EQ(p.flags, PLAN_IN_PROGRESS | PLAN_WINDOW_END | PLAN_ALWAYS_UP) << sc.what;
            EXPECT_EQ(p.aos.t, sc.t0) << sc.what;
            EXPECT_EQ(p.los.t, sc.t1) << sc.what;
            EXPECT_NEAR(p.duration_s, 3.0 * DAY_S, 1e-6) << sc.what;
            /* it stands near 30 degrees in the south */
            EXPECT_NEAR(p.tca.el_deg, 30.0, 3.0) << sc.what;
            EXPECT_NEAR(p.tca.az_deg, 180.0, 5.0) << sc.what;
            /* above its elevation it never rises */
            EXPECT_TRUE(sc.plan(45.0).passes.empty()) << sc.what;
        }
        {
            /* GOES 15 over the Pacific, from Europe: never up */
            const scene sc(GOES, EUROPE, m, 3.0);
            const plan_job_result r = sc.plan(0.0);
            EXPECT_EQ(r.failure, plan_failure::none) << sc.what;
            EXPECT_TRUE(r.passes.empty()) << sc.what;
        }
        for (double h : {0.0, 10.0}) {
            /* IRIDIUM 6, from its epoch: the orbit decays within two days;
             * the passes before are kept */
            const scene sc(IRIDIUM, SOUTH, m, 3.0);
            const plan_job_result r = sc.plan(h);
            EXPECT_EQ(r.failure, plan_failure::decayed) << sc.what << " " << r.why;
            EXPECT_GT(r.failed_at, sc.t0) << sc.what;
            EXPECT_LT(r.failed_at, sc.t0 + 2.0) << sc.what;
            EXPECT_FALSE(r.why.empty()) << sc.what;
            ASSERT_FALSE(r.passes.empty()) << sc.what;
            for (const plan_pass &p : r.passes) EXPECT_LE(p.los.t, r.failed_at) << sc.what;
        }
    }
}

/* Elements the family's model cannot follow end the satellite's plan
 * with a reason and no pass: from e = 0.9982 its Kepler solution
 * diverges for some mean anomalies; below 0.01 rev/day it holds the
 * orbit's size at its floor (and at 1e-312 its searches' tolerance
 * overflows). Inside both limits the plan goes on. */
TEST(Plan, FamilyModelRefusesElementsBeyondItsRange)
{
    struct change {
        const char *what;
        double eccentricity, mean_motion;
        bool computes;
    } const changes[] = {
        {"e 0.9985 (Kepler diverges)", 0.9985, 2.0, false},
        {"e 0.999999", 0.999999, 1.0, false},
        {"n 1e-312 rev/day (a tolerance overflows)", 0.001, 1e-312, false},
        {"n 0.005 rev/day", 0.001, 0.005, false},
        {"e 0.997", 0.997, 2.0, true},
        {"n 0.1 rev/day", 0.001, 0.1, true},
        {"n 0.02 rev/day", 0.001, 0.02, true},
        {"n 0.09 rev/day", 0.001, 0.09, true},
    };
    for (const change &c : changes) {
        for (double h : {0.0, 10.0}) {
            scene sc(MOLNIYA, EUROPE, orbit_model::zorvex, 2.0);
            sc.sat.zorvex.eccentricity = c.eccentricity;
            sc.sat.zorvex.mean_motion = c.mean_motion;
            const plan_job_result r = sc.plan(h);
            if (c.computes) {
                EXPECT_EQ(r.failure, plan_failure::none) << c.what << ", horizon " << h << ": " << r.why;
            } else {
                EXPECT_EQ(r.failure, plan_failure::no_compute) << c.what << ", horizon " << h;
                EXPECT_EQ(r.failed_at, sc.t0) << c.what;
                EXPECT_FALSE(r.why.empty()) << c.what;
                EXPECT_TRUE(r.passes.empty()) << c.what;
            }
        }
    }
}

/* SGP4's mean eccentricity leaving its range is a decay only after the
 * epoch and with drag: a set of strong drag fails that way days after
 * its epoch (decayed) and, run backwards, days before it (the model
 * cannot compute it, the orbit has not decayed). */
TEST(Plan, MeanEccentricityOutOfRangeIsADecayOnlyAfterTheEpoch)
{
    std::vector<element_set> sets;
    std::string message;
    ASSERT_TRUE(read_tle_text("DRAGGY\n1 24794U 97020B   18020.50000000  .05000000  00000-0  50000-1 0  9991\n2 24794  86.3946  88.1234 0005000 100.0000 260.0000 16.20000000 10004\n", "drag.tle", &sets, &message)) << message;
    ASSERT_EQ(sets.size(), 1u);
    const plan_satellite sat = plan_satellite_of(sets[0], orbit_model::sgp4);
    plan_station st;
    ASSERT_TRUE(plan_station_of({"equator", 0.0, 0.0, 0.0, "", 0}, &st, nullptr));
    for (const auto &[from, failure] : {std::pair{sets[0].epoch_mjd - 10.5, plan_failure::no_compute},
                                        std::pair{sets[0].epoch_mjd + 0.5, plan_failure::decayed}}) {
        plan_options o;
        o.t0 = from;
        o.t1 = from + 20.0;
        const plan_context ctx(o, {st});
        const plan_job_result r = plan_job(sat, 0, st, 0, ctx);
        EXPECT_EQ(r.failure, failure) << from << ": " << r.why;
        EXPECT_LT(r.failed_at, o.t1) << from;
    }
}

/* The filters leave out passes and change nothing in the others: the
 * result with a filter is the unfiltered one less the passes it
 * rejects. */
TEST(Plan, FiltersLeaveTheOtherPassesAsTheyAre)
{
    auto same = [](const plan_pass &a, const plan_pass &b) {
        return a.aos.t == b.aos.t && a.aos.az_deg == b.aos.az_deg && a.tca.t == b.tca.t &&
               a.tca.el_deg == b.tca.el_deg && a.los.t == b.los.t && a.los.az_deg == b.los.az_deg &&
               a.sunlit_fraction == b.sunlit_fraction && a.visible == b.visible &&
               (!a.visible || (a.visible_start == b.visible_start && a.visible_end == b.visible_end)) &&
               a.flags == b.flags;
    };
    for (orbit_model m : MODELS)
        for (double h : {0.0, 5.0}) {
            const scene sc(NOAA19, EUROPE, m);
            const plan_job_result all = sc.plan(h);
            plan_options high = sc.options(h), seen = sc.options(h);
            high.min_el_deg = 30.0;
            seen.visible_only = true;
            const plan_job_result r_high = sc.plan(high), r_seen = sc.plan(seen);
            /* A station's own lowest culmination is the same filter. */
            std::vector<plan_station> choosy = sc.stations;
            choosy[0].min_el_deg = 30.0;
            const plan_job_result r_choosy = plan_job(sc.sat, 3, choosy[0], 0, plan_context(sc.options(h), choosy));
            std::vector<plan_pass> want_high, want_seen;
            for (const plan_pass &p : all.passes) {
                if (p.tca.el_deg >= 30.0) want_high.push_back(p);
                if (p.visible) want_seen.push_back(p);
            }
            /* the cases hold passes both ways */
            EXPECT_GT(want_high.size(), 0u) << sc.what;
            EXPECT_LT(want_high.size(), all.passes.size()) << sc.what;
            EXPECT_GT(want_seen.size(), 0u) << sc.what;
            EXPECT_LT(want_seen.size(), all.passes.size()) << sc.what;
            ASSERT_EQ(r_high.passes.size(), want_high.size()) << sc.what;
            for (size_t i = 0; i < want_high.size(); ++i) EXPECT_TRUE(same(r_high.passes[i], want_high[i])) << sc.what;
            ASSERT_EQ(r_choosy.passes.size(), want_high.size()) << sc.what;
            for (size_t i = 0; i < want_high.size(); ++i) EXPECT_TRUE(same(r_choosy.passes[i], want_high[i])) << sc.what;
            ASSERT_EQ(r_seen.passes.size(), want_seen.size()) << sc.what;
            for (size_t i = 0; i < want_seen.size(); ++i) EXPECT_TRUE(same(r_seen.passes[i], want_seen[i])) << sc.what;
        }
}

/* The checks of a request at their edges: each bound itself is taken,
 * the least step past it refused with the message of its option; the
 * window's start may not be the calendar's end, nor its end its start;
 * a report span lies within the window and is not empty. */
TEST(Plan, RequestChecksAtTheirEdges)
{
    const double t0 = WINDOW_START;
    auto up = [](double x) { return std::nextafter(x, HUGE_VAL); };
    auto down = [](double x) { return std::nextafter(x, -HUGE_VAL); };
    const std::string window = ": the window must lie within the years 1901 to 2099";
    const struct {
        const char *what;
        std::function<void(pass_request *)> change;
        std::string message;  /* "" when accepted */
    } cases[] = {
        {"as it is", [](pass_request *) {}, ""},
        {"horizon -1", [](pass_request *r) { r->plan.horizon_deg = -1.0; }, ""},
        {"horizon 89", [](pass_request *r) { r->plan.horizon_deg = 89.0; }, ""},
        {"horizon above 89", [&](pass_request *r) { r->plan.horizon_deg = up(89.0); },
         "--horizon must lie within -1 to 89 degrees"},
        {"horizon below -1", [&](pass_request *r) { r->plan.horizon_deg = down(-1.0); },
         "--horizon must lie within -1 to 89 degrees"},
        {"min-el 90", [](pass_request *r) { r->plan.min_el_deg = 90.0; }, ""},
        {"min-el -90", [](pass_request *r) { r->plan.min_el_deg = -90.0; }, ""},
        {"min-el above 90", [&](pass_request *r) { r->plan.min_el_deg = up(90.0); },
         "--min-el must lie within -90 to 90 degrees"},
        {"min-el below -90", [&](pass_request *r) { r->plan.min_el_deg = down(-90.0); },
         "--min-el must lie within -90 to 90 degrees"},
        {"min-el NaN", [](pass_request *r) { r->plan.min_el_deg = NaN; }, "--min-el must lie within -90 to 90 degrees"},
        {"twilight above 90", [&](pass_request *r) { r->plan.twilight_deg = up(90.0); },
         "--twilight must lie within -90 to 90 degrees"},
        {"twilight below -90", [&](pass_request *r) { r->plan.twilight_deg = down(-90.0); },
         "--twilight must lie within -90 to 90 degrees"},
        {"the calendar's first instant", [](pass_request *r) { r->plan.t0 = PLAN_MJD_FIRST; r->plan.t1 = PLAN_MJD_FIRST + 1; }, ""},
        {"before it", [&](pass_request *r) { r->plan.t0 = down(PLAN_MJD_FIRST); }, "--from" + window},
        {"ending at the calendar's end", [](pass_request *r) { r->plan.t0 = PLAN_MJD_END - 1; r->plan.t1 = PLAN_MJD_END; }, ""},
        {"ending past it", [&](pass_request *r) { r->plan.t0 = PLAN_MJD_END - 1; r->plan.t1 = up(PLAN_MJD_END); },
         "--to" + window},
        {"starting at the calendar's end", [](pass_request *r) { r->plan.t0 = PLAN_MJD_END; r->plan.t1 = PLAN_MJD_END; },
         "--from" + window},
        {"of no length", [&](pass_request *r) { r->plan.t1 = t0; }, "--to: the window must end after it starts"},
        {"ending before it starts", [&](pass_request *r) { r->plan.t1 = t0 - 1; },
         "--to: the window must end after it starts"},
        {"366 days", [&](pass_request *r) { r->plan.t1 = t0 + 366; }, ""},
        {"longer", [&](pass_request *r) { r->plan.t1 = up(t0 + 366); }, "--to: a window of more than 366 days is refused"},
        {"no thread", [](pass_request *r) { r->threads = 0; }, "--jobs must lie within 1 to 1024"},
        {"1024 threads", [](pass_request *r) { r->threads = 1024; }, ""},
        {"1025 threads", [](pass_request *r) { r->threads = 1025; }, "--jobs must lie within 1 to 1024"},
        {"a span of the whole window", [&](pass_request *r) { r->report_from = t0; r->report_to = t0 + 1; }, ""},
        {"a span from before the window", [&](pass_request *r) { r->report_from = down(t0); r->report_to = t0 + 1; },
         "the report span must lie within the window"},
        {"a span past its end", [&](pass_request *r) { r->report_from = t0; r->report_to = up(t0 + 1); },
         "the report span must lie within the window"},
        {"an empty span", [&](pass_request *r) { r->report_from = t0 + 0.5; r->report_to = t0 + 0.5; },
         "the report span must lie within the window"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        pass_request r;
        r.plan.t0 = t0;
        r.plan.t1 = t0 + 1;
        c.change(&r);
        std::string message;
        EXPECT_EQ(check_pass_request(r, &message), c.message.empty());
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message);
        }
    }
}

/* A window planned in report spans gives what it gives at once, each
 * pass in the span its AOS falls in: a span that starts at an AOS
 * exactly holds that pass, one that ends there does not (the last span
 * takes the window's end too). Two stations, both orbit models. */
TEST(Plan, ReportSpansTogetherGiveTheWindow)
{
    for (orbit_model model : MODELS) {
        SCOPED_TRACE(model_name(model));
        scene sc(ISS, EUROPE, model, 1.0);
        const station_site south{"south", SOUTH.lat, SOUTH.lon, SOUTH.height_m, "", 0};
        plan_station st;
        ASSERT_TRUE(plan_station_of(south, &st, nullptr));
        sc.stations.push_back(st);
        const std::vector<plan_satellite> sats = {sc.sat};
        auto run = [&](double from, double to) {
            pass_request r;
            r.plan = sc.options(0.0);
            r.report_from = from;
            r.report_to = to;
            std::string message;
            EXPECT_TRUE(check_pass_request(r, &message)) << message;
            std::vector<plan_pass> got;
            EXPECT_TRUE(plan_passes(sats, sc.stations, r, [&](const plan_pass *p, size_t n) {
                got.insert(got.end(), p, p + n);
                return true;
            }, nullptr));
            return got;
        };
        const std::vector<plan_pass> all = run(NaN, NaN);
        ASSERT_GE(all.size(), 8u);
        for (size_t k : {size_t(1), all.size() / 2, all.size() - 1}) {
            const double cut = all[k].aos.t;
            std::vector<plan_pass> joined = run(sc.t0, cut), after = run(cut, sc.t1);
            ASSERT_FALSE(after.empty());
            EXPECT_EQ(after.front().aos.t, cut);
            for (const plan_pass &p : joined) EXPECT_LT(p.aos.t, cut);
            joined.insert(joined.end(), after.begin(), after.end());
            ASSERT_EQ(joined.size(), all.size()) << "cut at pass " << k;
            for (size_t i = 0; i < all.size(); ++i) {
                EXPECT_EQ(joined[i].aos.t, all[i].aos.t) << i;
                EXPECT_EQ(joined[i].los.t, all[i].los.t) << i;
                EXPECT_EQ(joined[i].tca.el_deg, all[i].tca.el_deg) << i;
                EXPECT_EQ(joined[i].station, all[i].station) << i;
            }
        }
    }
}

/* The satellites of a VX.ORB are those of its ordinary slots, the first
 * and the last included, in slot order, each its record as stored; a
 * file that is not there is named in the message. */
TEST(Plan, VxOrbGivesEveryOrdinarySlotInOrder)
{
    const sat_record first = make_sat("FIRST", {58000.0, 15.5, 51.6, 0.0007, 90.0, 200.0, 10.0, 1.5e-4f});
    const sat_record middle = make_sat("MIDDLE", {58001.0, 14.2, 98.7, 0.0012, 80.0, 100.0, 20.0, 0.0f});
    const sat_record last = make_sat("LAST", {58002.0, 1.0027, 0.1, 0.0002, 70.0, 50.0, 30.0, 0.0f});
    const std::string dir = make_temp_dir();
    write_file(dir + "/VX.ORB", orb_file({{MAXSAT - 1, last}, {FIRSTSAT, first}, {FIRSTSAT + 7, middle}}));
    std::vector<plan_elements> got;
    std::string message;
    ASSERT_TRUE(read_vx_orb(dir + "/VX.ORB", &got, &message)) << message;
    ASSERT_EQ(got.size(), 3u);
    const sat_record *want[] = {&first, &middle, &last};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(got[i].family_record);
        EXPECT_EQ(std::string(got[i].record.name, sat_name_len(&got[i].record)),
                  std::string(want[i]->name, sat_name_len(want[i])));
        EXPECT_EQ(record_bytes(got[i].record), record_bytes(*want[i])) << i;
    }
    got.clear();
    EXPECT_FALSE(read_vx_orb(dir + "/NONE.ORB", &got, &message));
    EXPECT_EQ(message, dir + "/NONE.ORB: cannot open it");
}

/* A satellite whose jobs end early reports the earliest end over its
 * stations, once: a decaying orbit, the family's model, over three
 * stations whose searches meet the decay at different times. */
TEST(Plan, ASatellitesFailureIsTheEarliestOverItsStations)
{
    for (double horizon : {0.0, 10.0}) {
        SCOPED_TRACE(horizon);
        scene sc(IRIDIUM, EUROPE, orbit_model::zorvex, 30.0);
        for (const station_pick &p : {SVALBARD, SOUTH}) {
            plan_station st;
            ASSERT_TRUE(plan_station_of({p.label, p.lat, p.lon, p.height_m, "", 0}, &st, nullptr));
            sc.stations.push_back(st);
        }
        pass_request r;
        r.plan = sc.options(horizon);
        double earliest = HUGE_VAL;
        std::set<double> ends;
        for (size_t k = 0; k < sc.stations.size(); ++k) {
            const plan_context ctx(r.plan, sc.stations);
            const plan_job_result j = plan_job(sc.sat, 0, sc.stations[k], k, ctx);
            ASSERT_NE(j.failure, plan_failure::none) << sc.stations[k].name;
            earliest = std::min(earliest, j.failed_at);
            ends.insert(j.failed_at);
        }
        std::vector<plan_satellite_failure> failures;
        ASSERT_TRUE(plan_passes({sc.sat}, sc.stations, r, [](const plan_pass *, size_t) { return true; }, &failures));
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].sat, 0u);
        EXPECT_EQ(failures[0].at, earliest);
        EXPECT_EQ(failures[0].failure, plan_failure::decayed);
        EXPECT_GE(ends.size(), 2u);  // the case holds what the test is for
    }
}

/* Half a second before the family's model counts the orbit decayed the
 * range rate has no view after it: it is the slope of the range up to
 * the view (a one-sided difference), against a slope over 0.01 s. */
TEST(Plan, RangeRateBesideTheDecayIsOneSided)
{
    scene sc(IRIDIUM, EUROPE, orbit_model::zorvex, 30.0);
    const sat_record &z = sc.sat.zorvex;
    ASSERT_GT(z.decay, 0.0f);
    const double decay_at = z.epoch + (17.043614120109364 - z.mean_motion) / z.decay;
    for (double before_s : {0.2, 0.4}) {
        const double t = decay_at - before_s / DAY_S;
        plan_view v{}, a{}, b{};
        keplr_reset_memories();
        plan_viewer viewer(sc.sat, sc.stations[0]);
        ASSERT_TRUE(viewer.at(t, &v, nullptr, nullptr, true)) << before_s;
        ASSERT_TRUE(viewer.at(t, &a));
        ASSERT_TRUE(viewer.at(t - 0.01 / DAY_S, &b));
        const double slope = (a.range_km - b.range_km) / 0.01;
        EXPECT_GT(std::fabs(slope), 0.5) << before_s;
        EXPECT_NEAR(v.range_rate_km_s, slope, 0.02) << before_s;
    }
}

/* Unix time counts before 1970 as well as after: the MJD is the one the
 * ISO text of the same instant reads as, to the bit, in each unit. */
TEST(Plan, UnixTimeCountsOnBothSidesOf1970)
{
    const struct {
        int64_t count, per_second;
        const char *iso;
    } cases[] = {
        {0, 1, "1970-01-01T00:00:00Z"},
        {-1, 1, "1969-12-31T23:59:59Z"},
        {-86400, 1, "1969-12-31T00:00:00Z"},
        {-86401, 1, "1969-12-30T23:59:59Z"},
        {-1, 1000, "1969-12-31T23:59:59.999Z"},
        {-1500, 1000, "1969-12-31T23:59:58.500Z"},
        {-2177452800, 1, "1901-01-01T00:00:00Z"},
        {-2177452799999, 1000, "1901-01-01T00:00:00.001Z"},
        {1516561200123, 1000, "2018-01-21T19:00:00.123Z"},
        {1516561200123456, 1000000, "2018-01-21T19:00:00.123456Z"},
        {-1000, 1000000, "1969-12-31T23:59:59.999Z"},
        {86399, 1, "1970-01-01T23:59:59Z"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.iso);
        double want = 0.0;
        std::string message;
        ASSERT_TRUE(parse_utc_time(c.iso, &want, &message)) << message;
        EXPECT_EQ(mjd_of_unix_time(c.count, c.per_second), want);
    }
}

/* Numbers of the reports that round to zero are written without a
 * sign, in the CSV's and the table's fixed decimals and in JSON, however
 * they come there: "-0.00" and -0.0 would read as a different value to a
 * script that compares text, and are no direction or rate at all. The
 * others are rounded as printf's %.*f rounds them, their sign kept. */
TEST(ReportNumbers, RoundToZeroWithoutASign)
{
    const struct {
        double v;
        int decimals;
        const char *text;
    } cases[] = {
        {-0.001, 2, "0.00"},        {-0.004999, 2, "0.00"},    {-0.0051, 2, "-0.01"},    {-0.0, 3, "0.000"},
        {-1e-300, 6, "0.000000"},   {-4e-7, 6, "0.000000"},    {-6e-7, 6, "-0.000001"},  {-0.4, 0, "0"},
        {-0.6, 0, "-1"},            {0.001, 2, "0.00"},        {-12.3449, 2, "-12.34"},  {-359.996, 2, "-360.00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(report_fixed(c.v, c.decimals), c.text);
        std::string appended = "x";
        append_fixed(&appended, c.v, c.decimals);
        EXPECT_EQ(appended, std::string("x") + c.text);
        const double r = report_rounded(c.v, c.decimals);
        EXPECT_EQ(r, std::strtod(c.text, nullptr));
        EXPECT_EQ(std::signbit(r), c.text[0] == '-');
    }
    /* A track row of a view whose numbers all round to zero from below,
     * as JSON: every number 0 without a sign. */
    plan_satellite s;
    s.name = "S";
    plan_station st;
    st.name = "G";
    plan_view v{};
    v.az_deg = -0.0;
    v.el_deg = -0.001;
    v.range_km = -0.0002;
    v.range_rate_km_s = -4e-7;
    track_form form;
    const report_columns columns = track_columns(form);
    const std::string line = json_line(json_of_cells(columns, track_cells(s, st, "", "t", v, form)));
    EXPECT_EQ(line.find("-0"), std::string::npos) << line;
    EXPECT_NE(line.find("\"el\":0.0,"), std::string::npos) << line;
    EXPECT_NE(line.find("\"range_rate_km_s\":0.0,"), std::string::npos) << line;
}

} // namespace
