/* The Sun, its table, twilight and the Earth's shadow: published solar
 * positions and instants, the table against the direct computation, and
 * interval searches against fine sampling of the same geometry. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <erfa.h>

#include "fixture.h"
#include "keplr.h"
#include "sky.h"
#include "sky_geometry.h"

namespace {

using namespace skytest;

constexpr double ARCSEC = 1.0 / 3600.0;   /* degrees */

/* Sign changes of a function of time found by sampling every `coarse`
 * days from t0 to t1 and then every `fine` days inside each bracket:
 * the reference the interval searches are checked against. Each entry
 * is the first fine sample past the change, `rising` when the function
 * turns positive. */
struct change {
    double t;
    bool rising;
};

template <class F>
std::vector<change> sampled_changes(F f, double t0, double t1, double coarse, double fine)
{
    std::vector<change> found;
    double ta = t0;
    bool pa = f(t0) > 0.0;
    long n = static_cast<long>(std::ceil((t1 - t0) / coarse));
    for (long i = 1; i <= n; ++i) {
        double tb = std::min(t1, t0 + static_cast<double>(i) * coarse);
        bool pb = f(tb) > 0.0;
        if (pb != pa) {
            double t = ta;
            while (t < tb && (f(t) > 0.0) == pa) t += fine;
            found.push_back({std::min(t, tb), pb});
        }
        ta = tb;
        pa = pb;
    }
    return found;
}

/* The intervals' ends against the sampled changes: same number, same
 * kinds, each end within `tol` days (ends at the window's edges are not
 * changes and are skipped). */
void expect_ends_match(const std::vector<time_interval> &got, const std::vector<change> &ref, double t0, double t1,
                       double tol, const std::string &what)
{
    std::vector<change> ends;
    for (const time_interval &iv : got) {
        if (iv.begin > t0) ends.push_back({iv.begin, true});
        if (iv.end < t1) ends.push_back({iv.end, false});
    }
    ASSERT_EQ(ends.size(), ref.size()) << what;
    for (size_t i = 0; i < ends.size(); ++i) {
        EXPECT_EQ(ends[i].rising, ref[i].rising) << what << " change " << i;
        EXPECT_NEAR(ends[i].t, ref[i].t, tol) << what << " change " << i << " off by "
                                             << (ends[i].t - ref[i].t) / SECOND << " s";
    }
}

/* ------------------------------------------------------------------ */
/* The Sun's position against published values */

/* Apparent right ascension (hours) and declination (degrees) of the
 * TEME Sun at TT: back to the true equinox by the equation of the
 * equinoxes, and the annual aberration -aberration_arcsec / R in
 * longitude (Meeus, eq. 25.10: 20.4898") along the true ecliptic of
 * date. */
void apparent_ra_dec(const sun_position &s, double tt, double aberration_arcsec, double *ra_h, double *dec_deg)
{
    vec3 tod = rotate_z(-eraEqeq94(MJD_ZERO_JD, tt), s.u);
    double dpsi = 0.0, deps = 0.0;
    eraNut80(MJD_ZERO_JD, tt, &dpsi, &deps);
    double eps = eraObl80(MJD_ZERO_JD, tt) + deps;
    double ce = std::cos(eps), se = std::sin(eps);
    double ye = tod.y * ce + tod.z * se, ze = tod.z * ce - tod.y * se;
    double lam = std::atan2(ye, tod.x) - aberration_arcsec * ARCSEC / R2D / (s.dist_km / AU_KM);
    double bet = std::asin(ze);
    double x = std::cos(bet) * std::cos(lam), y = std::cos(bet) * std::sin(lam), z = std::sin(bet);
    double yq = y * ce - z * se, zq = y * se + z * ce;
    double ra = std::atan2(yq, x);
    if (ra < 0) ra += 2 * PI_D;
    *ra_h = ra * 12.0 / PI_D;
    *dec_deg = std::asin(zq) * R2D;
}

TEST(Sun, MeeusExample25)
{
    /* 1992 October 13.0 TD (TT); UTC is 27 + 32.184 s earlier. 25.a is
     * the low-accuracy method (good to 0.01 degree); 25.b is the full
     * theory (VSOP87), to which ours should agree to an arcsecond. */
    const double tt = 48908.0;
    const double utc = tt - 59.184 * SECOND;
    struct meeus_case {
        const char *example;
        double ra_h, dec_deg, r_au;
        double tol_ra_s, tol_dec_arcsec, tol_r_au;
    } cases[] = {
        {"25.a", 13 + 13 / 60.0 + 31.4 / 3600.0, -(7 + 47 / 60.0 + 6.0 / 3600.0), 0.99766, 2.4, 36.0, 1e-4},
        {"25.b", 13 + 13 / 60.0 + 30.749 / 3600.0, -(7 + 47 / 60.0 + 1.74 / 3600.0), 0.99760853, 0.067, 1.0, 1e-7},
    };
    double check_tt = 0.0;
    ASSERT_TRUE(utc_to_tt(utc, &check_tt));
    ASSERT_NEAR(check_tt, tt, 1e-6 * SECOND);
    sun_position s = sun_at(utc);
    double ra = 0.0, dec = 0.0;
    apparent_ra_dec(s, tt, 20.4898, &ra, &dec);
    for (const meeus_case &c : cases) {
        EXPECT_NEAR(ra * 3600.0, c.ra_h * 3600.0, c.tol_ra_s) << c.example;
        EXPECT_NEAR(dec / ARCSEC, c.dec_deg / ARCSEC, c.tol_dec_arcsec) << c.example;
        EXPECT_NEAR(s.dist_km / AU_KM, c.r_au, c.tol_r_au) << c.example;
    }
    /* The function itself is geometric: without the aberration its RA
     * is 1.3 s of time (20" along the ecliptic) past the apparent one. */
    double geo_ra = 0.0, geo_dec = 0.0;
    apparent_ra_dec(s, tt, 0.0, &geo_ra, &geo_dec);
    EXPECT_NEAR((geo_ra - cases[1].ra_h) * 3600.0, 1.28, 0.07);
    EXPECT_NEAR(norm(s.u), 1.0, 1e-15);
    EXPECT_NEAR(norm(s.r_km), s.dist_km, 1e-6);
}

TEST(Sun, DeclinationAtTheSeasonsOf2018)
{
    /* Published instants (UTC, to the minute) of the 2018 equinoxes and
     * solstices. At a solstice the declination is the obliquity: the mean
     * obliquity of IAU 1976 (Lieske et al. 1977) is checked, within 10":
     * the nutation in obliquity (under 9.3"). At an equinox it is 0
     * within 10": the geometric Sun is 20.5" past the apparent one along
     * the ecliptic, 8.2" in declination, and a minute of rounding is 1". */
    struct season {
        const char *what;
        double t;
        double sign;  /* +1 June, -1 December, 0 equinox */
    } cases[] = {
        {"March equinox", mjd(2018, 3, 20, 16, 15), 0.0},
        {"June solstice", mjd(2018, 6, 21, 10, 7), 1.0},
        {"September equinox", mjd(2018, 9, 23, 1, 54), 0.0},
        {"December solstice", mjd(2018, 12, 21, 22, 23), -1.0},
    };
    for (const season &c : cases) {
        double T = (c.t - 51544.5) / 36525.0;
        double eps_arcsec = 84381.448 - 46.8150 * T - 0.00059 * T * T + 0.001813 * T * T * T;
        double dec_arcsec = std::asin(sun_at(c.t).u.z) * R2D / ARCSEC;
        EXPECT_NEAR(dec_arcsec, c.sign * eps_arcsec, 10.0) << c.what;
    }
}

TEST(Sun, DistanceAtPerihelionAndAphelionOf2018)
{
    /* Published: perihelion 2018-01-03 05:35 UTC at 147,097,233 km,
     * aphelion 2018-07-06 16:47 UTC at 152,095,566 km. The distance
     * within 10 km (eraEpv00's documented 4.6 km and rounding); the
     * extremum of a one-minute sampling within 2 minutes of the instant
     * (the distance is flat there: a km moves the extremum by a day, so
     * this needs the Moon's pull on the Earth, which the series has). */
    struct apsis {
        const char *what;
        double t, dist_km, sign;
    } cases[] = {
        {"perihelion", mjd(2018, 1, 3, 5, 35), 147097233.0, 1.0},
        {"aphelion", mjd(2018, 7, 6, 16, 47), 152095566.0, -1.0},
    };
    for (const apsis &c : cases) {
        EXPECT_NEAR(sun_at(c.t).dist_km, c.dist_km, 10.0) << c.what;
        double best_t = 0.0, best = INFINITY;
        for (double t = c.t - 2.0; t <= c.t + 2.0; t += 60.0 * SECOND) {
            double d = c.sign * sun_at(t).dist_km;
            if (d < best) {
                best = d;
                best_t = t;
            }
        }
        EXPECT_NEAR(best_t, c.t, 120.0 * SECOND) << c.what;
    }
}

TEST(Sun, TerrestrialTimeAcrossTheLeapSecondTable)
{
    /* TAI - UTC from IERS Bulletin C: 10 s from 1972, 36 s from July
     * 2015, 37 s from 2017; the drifting offset of 1961 (1.4228180 s +
     * (MJD - 37300) x 0.001296 s); before 1960 none (TT = UTC + 32.184). */
    struct tt_case {
        const char *what;
        double t;
        double tt_minus_utc_s;
    } cases[] = {
        {"1950", mjd(1950, 6, 1), 32.184},
        {"1961-01-01", mjd(1961, 1, 1), 32.184 + 1.4228180},
        {"1972-01-01", mjd(1972, 1, 1), 42.184},
        {"last second of 2016", mjd(2016, 12, 31, 23, 59, 59), 68.184},
        {"2017-01-01", mjd(2017, 1, 1), 69.184},
        {"2090, past the table", mjd(2090, 1, 1), 69.184},
    };
    for (const tt_case &c : cases) {
        double tt = 0.0;
        ASSERT_TRUE(utc_to_tt(c.t, &tt)) << c.what;
        EXPECT_NEAR((tt - c.t) / SECOND, c.tt_minus_utc_s, 1e-5) << c.what;
    }
    const double unusable[] = {NAN, INFINITY, -3.0e6 /* before 4800 BC */, 1e12};
    for (double t : unusable) {
        double tt = 1.0;
        sun_position s{};
        s.dist_km = 5.0;
        EXPECT_FALSE(utc_to_tt(t, &tt)) << t;
        EXPECT_EQ(tt, 1.0);
        EXPECT_FALSE(sun_teme(t, &s)) << t;
        EXPECT_FALSE(sun_keplr(t, &s)) << t;
        EXPECT_EQ(s.dist_km, 5.0);
    }
}

TEST(Sun, OrbitModelFrameSeenThroughTheOrbitModel)
{
    /* A station of the orbit model looking at the Sun given in the
     * model's frame must see it where a WGS-84 station sees the TEME Sun.
     * The model's sidereal angle differs from GMST82 by about 7e-6 rad
     * in 2018, so a rotation the wrong way would be 8e-4 degree off; the
     * model's slightly different ellipsoid (a few metres) shifts the Sun
     * by nothing measurable. */
    struct view_case {
        double lat, lon, t;
    } cases[] = {{52.0, 5.0, 58119.3}, {-35.0, 149.0, 58300.9}, {70.0, -150.0, 60000.55}, {5.0, 100.0, 47000.1}};
    for (const view_case &c : cases) {
        fresh_tables();
        station_record st = make_station("ST", c.lat, c.lon, 0.0);
        sun_position k{};
        ASSERT_TRUE(sun_keplr(c.t, &k));
        sat_record body;
        std::memset(&body, 0, sizeof body);
        body.ijk[0] = k.r_km.x;
        body.ijk[1] = k.r_km.y;
        body.ijk[2] = k.r_km.z;
        double az = 0.0, el = 0.0, range = 0.0;
        _1_sat_IJK_to_topo(c.t, &body, &st, &az, &el, &range);
        site s = make(c.lat, c.lon);
        double want_az = 0.0, want_el = 0.0;
        az_el(s, c.t, sun_at(c.t).r_km, &want_az, &want_el);
        EXPECT_NEAR(el * R2D, want_el, 1e-6) << c.t;
        EXPECT_NEAR(std::remainder(az * R2D - want_az, 360.0), 0.0, 1e-5) << c.t;
        /* And the same Sun from the table. */
        sun_table table(c.t - 1.0, c.t + 1.0);
        sun_position tk{};
        ASSERT_TRUE(table.keplr(c.t, &tk));
        EXPECT_LT(angle(tk.u, k.u), 1e-11);
    }
}

/* ------------------------------------------------------------------ */
/* The table */

/* Largest angle (rad) and distance difference (km) between the table
 * and the direct Sun over [t0, t1] at `step` days. */
void table_error(const sun_table &table, double t0, double t1, double step, double *worst_angle, double *worst_km)
{
    *worst_angle = 0.0;
    *worst_km = 0.0;
    for (double t = t0; t <= t1; t += step) {
        sun_position direct = sun_at(t), tab{};
        ASSERT_TRUE(table.teme(t, &tab));
        *worst_angle = std::max(*worst_angle, angle(direct.u, tab.u));
        *worst_km = std::max(*worst_km, std::fabs(direct.dist_km - tab.dist_km));
    }
}

TEST(SunTable, FollowsTheDirectSunOverItsWindow)
{
    /* The promise is 1e-6 rad; the fit reaches 3e-12, so 1e-9 flags a
     * broken fit (a node misplaced, a segment shifted) long before. The
     * window of the 2016 leap second checks the segments' alignment on
     * UTC midnights: a segment across the step would be off by 2e-7 rad
     * near it. */
    struct window {
        const char *what;
        double t0, t1, step;
    } cases[] = {
        {"ten days of 2018 every 20 s", 58150.13, 58160.13, 20.0 * SECOND},
        {"leap second of 2016 every 2 s", 57753.9, 57754.1, 2.0 * SECOND},
        {"a single instant's window", 58000.7, 58000.7, 1.0},
        {"1910", 18500.0, 18502.0, 97.0 * SECOND},
    };
    for (const window &c : cases) {
        sun_table table(c.t0, c.t1);
        EXPECT_TRUE(table.covers(c.t0) && table.covers(c.t1)) << c.what;
        EXPECT_LE(table.first(), c.t0);
        EXPECT_GT(table.last(), c.t1);
        double worst_angle = 0.0, worst_km = 0.0;
        table_error(table, c.t0, c.t1, c.step, &worst_angle, &worst_km);
        EXPECT_LT(worst_angle, 1e-9) << c.what;
        EXPECT_LT(worst_km, 0.01) << c.what;
    }
}

TEST(SunTable, FallsBackToTheDirectSun)
{
    sun_table table(58100.2, 58101.6);
    /* Outside its segments, and for windows it cannot tabulate, the
     * direct computation answers: the very same numbers. */
    const double outside[] = {58099.9, 58102.1, 40000.0};
    for (double t : outside) {
        EXPECT_FALSE(table.covers(t));
        sun_position a{}, b{};
        ASSERT_TRUE(table.teme(t, &a));
        b = sun_at(t);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << t;
        ASSERT_TRUE(table.keplr(t, &a));
        ASSERT_TRUE(sun_keplr(t, &b));
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << t;
    }
    struct bad_window {
        double t0, t1;
    } bad[] = {{NAN, 58000.0}, {58000.0, INFINITY}, {58001.0, 58000.0}, {50000.0, 50000.0 + SUN_TABLE_MAX_DAYS + 1}};
    for (const bad_window &w : bad) {
        sun_table empty(w.t0, w.t1);
        EXPECT_FALSE(empty.covers(58000.5));
        EXPECT_FALSE(empty.covers(50001.0));
        sun_position a{};
        ASSERT_TRUE(empty.teme(58000.5, &a));
        sun_position b = sun_at(58000.5);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    }
    sun_position s{};
    EXPECT_FALSE(table.teme(NAN, &s));
    EXPECT_FALSE(table.at(NAN, sun_frame::keplr, &s));
}

TEST(SunTable, SharedBetweenThreadsGivesTheSameNumbers)
{
    const double t0 = 58200.0, t1 = 58203.0;
    const sun_table table(t0, t1);
    site s = make(60.0, 10.0);
    auto work = [&](std::vector<double> *out) {
        for (double t = t0 - 0.5; t < t1 + 0.5; t += 0.01) {
            sun_position p{};
            if (!table.teme(t, &p)) return;
            out->push_back(p.r_km.x);
            out->push_back(sun_elevation_deg(s, t, p));
        }
        std::vector<time_interval> dark;
        if (dark_intervals(s, table, t0, t1, DEFAULT_TWILIGHT_DEG, &dark, nullptr))
            for (const time_interval &iv : dark) out->push_back(iv.begin);
    };
    std::vector<double> alone;
    work(&alone);
    constexpr int THREADS = 8;
    std::vector<std::vector<double>> results(THREADS);
    std::vector<std::thread> pool;
    for (int i = 0; i < THREADS; ++i) pool.emplace_back(work, &results[static_cast<size_t>(i)]);
    for (std::thread &th : pool) th.join();
    for (const std::vector<double> &r : results) {
        ASSERT_EQ(r.size(), alone.size());
        EXPECT_EQ(std::memcmp(r.data(), alone.data(), r.size() * sizeof(double)), 0);
    }
}

/* ------------------------------------------------------------------ */
/* The shadow */

TEST(Shadow, UmbraConeHasThePublishedSize)
{
    /* The Earth's umbra reaches about 1.38 million km at the mean
     * distance of the Sun (R D / (R_sun - R)), and at the Moon's mean
     * distance (384,400 km) it is about 9,200 km across. */
    sun_position sun = sun_at(mjd(2018, 4, 4));  /* near 1 AU */
    vec3 back = scale(-1.0, sun.u);
    auto f_at = [&](double along, double off) {
        vec3 side = unit(cross(sun.u, {0.0, 0.0, 1.0}));
        return shadow_function(add(scale(along, back), scale(off, side)), sun);
    };
    /* Bisect the sign changes along the axis and across it. */
    auto zero = [](auto g, double lo, double hi) {
        for (int i = 0; i < 100; ++i) {
            double m = 0.5 * (lo + hi);
            ((g(m) < 0.0) == (g(lo) < 0.0) ? lo : hi) = m;
        }
        return 0.5 * (lo + hi);
    };
    double length = zero([&](double x) { return f_at(x, 0.0); }, 1e4, 3e6);
    EXPECT_NEAR(length, 1.38e6, 0.01e6);
    double radius = zero([&](double y) { return f_at(384400.0, y); }, 0.0, 8000.0);
    EXPECT_NEAR(2.0 * radius, 9200.0, 100.0);
    /* Signs: day side, behind the Earth at a low orbit's height, just
     * outside the cone (narrower than the Earth behind it), past the apex. */
    EXPECT_GT(shadow_function(scale(6778.0, sun.u), sun), 0.0);
    EXPECT_LT(shadow_function(scale(6778.0, back), sun), 0.0);
    EXPECT_GT(f_at(3000.0, 6378.137 - 5.0), 0.0);
    EXPECT_LT(f_at(3000.0, 6378.137 - 20.0), 0.0);
    EXPECT_GT(f_at(2e6, 0.0), 0.0);
    EXPECT_TRUE(is_sunlit(scale(42164.0, sun.u), sun));
    EXPECT_FALSE(is_sunlit(scale(42164.0, back), sun));
    EXPECT_FALSE(is_sunlit({NAN, 0.0, 0.0}, sun));
}

TEST(Shadow, SignedFunctionIsContinuousAcrossTheTerminator)
{
    /* Along a ring of points at 400 km height, swept through the day
     * side, the terminator plane and the umbra, the function never jumps
     * more than the distance between neighbouring points (it is
     * 1-Lipschitz) and changes sign exactly twice. */
    sun_position sun = sun_at(58300.25);
    vec3 side = unit(cross(sun.u, {0.3, 0.1, 1.0}));
    const double r = 6778.0;
    int changes = 0;
    double prev = shadow_function(scale(r, sun.u), sun);
    const int N = 200000;
    for (int i = 1; i <= N; ++i) {
        double a = 2.0 * PI_D * i / N;
        vec3 p = add(scale(r * std::cos(a), sun.u), scale(r * std::sin(a), side));
        double f = shadow_function(p, sun);
        EXPECT_LE(std::fabs(f - prev), r * 2.0 * PI_D / N * 1.0000001) << i;
        if ((f > 0.0) != (prev > 0.0)) ++changes;
        prev = f;
    }
    EXPECT_EQ(changes, 2);
}

TEST(Shadow, SunlitIntervalsAgainstFineSampling)
{
    const double june = mjd(2018, 6, 21, 3, 0);
    const double march = mjd(2018, 3, 20, 16, 0);
    vec3 su = sun_at(june).u;
    double sun_ra_deg = std::atan2(su.y, su.x) * R2D;
    struct orbit_case {
        const char *what;
        position_fn pos;
        double t0, hours, step_s;
        size_t min_shadows;
    } cases[] = {
        /* beta 0 at 500 km: the deepest shadow, every revolution. */
        {"beta 0, 500 km", circular_orbit(march, 6878.137, 0.0), march, 5.0, SHADOW_STEP_S, 3},
        {"ISS-like, 51.6 degrees", orbit_from_node(june, 6798.0, 51.6, 40.0), june, 6.0, SHADOW_STEP_S, 3},
        /* A grazing geometry: shadows of under three minutes that shrink
         * as the Sun moves on and stop after two revolutions; a 10-minute
         * step sees them mostly through the search of sampled minima. */
        {"grazing, 10-minute step", circular_orbit(march, 7078.137, 63.9), march, 6.0, 600.0, 2},
        /* Dawn-dusk sun-synchronous (98.2 degrees, node 6 h west of the
         * Sun: a 06:00 ascending node) at 700 km in June: beta 75 degrees,
         * more than the 64 degrees that would let the shadow reach it. */
        {"dawn-dusk in June", orbit_from_node(june, 7078.137, 98.19, sun_ra_deg - 90.0), june, 12.0, SHADOW_STEP_S, 0},
    };
    for (const orbit_case &c : cases) {
        double t1 = c.t0 + c.hours / 24.0;
        sun_table table(c.t0, t1);
        std::vector<time_interval> lit;
        std::string why;
        ASSERT_TRUE(sunlit_intervals(c.pos, sun_frame::teme, table, c.t0, t1, &lit, &why, c.step_s)) << why;
        /* The reference: the direct Sun every second, then every 0.01 s. */
        auto f = [&](double t) { return shadow_function(c.pos(t), sun_at(t)); };
        std::vector<change> ref = sampled_changes(f, c.t0, t1, 1.0 * SECOND, 0.01 * SECOND);
        /* An end lies within 0.05 s of its crossing; the reference's is
         * the first 0.01-s sample past it. */
        expect_ends_match(lit, ref, c.t0, t1, 0.061 * SECOND, c.what);
        size_t shadows = ref.size() / 2;
        EXPECT_GE(shadows, c.min_shadows) << c.what;
        if (c.min_shadows == 0) {
            ASSERT_EQ(lit.size(), 1u) << c.what;
            EXPECT_EQ(lit[0].begin, c.t0);
            EXPECT_EQ(lit[0].end, t1);
        }
    }
}

TEST(Shadow, DurationAtBetaZeroMatchesTheCylinder)
{
    /* With the Sun in the orbit plane the shadow of a cylinder of the
     * Earth's radius lasts asin(R / r) / pi of a revolution (35.4 min at
     * 500 km). The cone narrows behind the Earth by up to 30 km here,
     * which shortens it by under 20 s. */
    const double t0 = mjd(2018, 3, 20, 16, 0), r = 6878.137;
    position_fn pos = circular_orbit(t0, r, 0.0);
    double period_days = 2.0 * PI_D * std::sqrt(r * r * r / GM_EARTH) / 86400.0;
    sun_table table(t0, t0 + 0.5);
    std::vector<time_interval> lit;
    ASSERT_TRUE(sunlit_intervals(pos, sun_frame::teme, table, t0, t0 + 0.5, &lit, nullptr));
    ASSERT_GE(lit.size(), 3u);
    double cylinder = std::asin(SHADOW_EARTH_RADIUS_KM / r) / PI_D * period_days;
    for (size_t i = 0; i + 1 < lit.size(); ++i) {
        double shadow = lit[i + 1].begin - lit[i].end;
        EXPECT_LT(shadow, cylinder) << i;
        EXPECT_GT(shadow, cylinder - 20.0 * SECOND) << i;
    }
}

TEST(Shadow, OrbitModelFrameGivesTheSameIntervals)
{
    /* The same orbit given in the model's frame with the model's Sun:
     * the same sunlit spans to within the search's tolerance. */
    const double t0 = mjd(2018, 9, 1, 2, 0), t1 = t0 + 0.25;
    position_fn teme = orbit_from_node(t0, 6900.0, 65.0, 200.0);
    position_fn model = [&](double t) { return teme_to_keplr(t, teme(t)); };
    sun_table table(t0, t1);
    std::vector<time_interval> a, b;
    ASSERT_TRUE(sunlit_intervals(teme, sun_frame::teme, table, t0, t1, &a, nullptr));
    ASSERT_TRUE(sunlit_intervals(model, sun_frame::keplr, table, t0, t1, &b, nullptr));
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GE(a.size(), 2u);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].begin, b[i].begin, 0.1 * SECOND);
        EXPECT_NEAR(a[i].end, b[i].end, 0.1 * SECOND);
    }
}

/* Whether the Sun's disc, seen from r, lies wholly behind the Earth's:
 * the umbra of two spheres, from the angles alone. Also the margin, in
 * radians, by which the answer holds. */
bool sun_disc_hidden(const vec3 &r, const sun_position &sun, double *margin)
{
    const vec3 to_sun = add(sun.r_km, scale(-1.0, r));
    const double earth = std::asin(SHADOW_EARTH_RADIUS_KM / norm(r));
    const double disc = std::asin(SUN_RADIUS_KM / norm(to_sun));
    const double apart = angle(scale(-1.0, r), to_sun);
    *margin = std::fabs(earth - (apart + disc));
    return apart + disc < earth;
}

/* The shadow's sign against the angles of the two discs, at points
 * around the Earth from 50 m above the ground to beyond the umbra's
 * apex, swept in angle through the terminator: on both sides of the
 * circle where the umbra's cone touches the Earth (where only its front
 * plane tells the umbra from the day side), in the cone, and past its
 * apex. Points within 1e-9 rad of the edge, where rounding decides, are
 * left out. */
TEST(Shadow, UmbraIsWhereTheSunsDiscIsHidden)
{
    const sun_position sun = sun_at(mjd(2018, 1, 3, 5, 35));  /* perihelion: the shortest umbra */
    const vec3 side = unit(cross(sun.u, {0.2, -0.4, 1.0}));
    long checked = 0, hidden = 0, close = 0;
    for (double height : {0.05, 0.2, 1.0, 30.0, 400.0, 20000.0, 384400.0, 1.2e6, 1.4e6, 3e6}) {
        const double r = SHADOW_EARTH_RADIUS_KM + height;
        auto point = [&](double a) { return add(scale(r * std::cos(a), sun.u), scale(r * std::sin(a), side)); };
        auto check = [&](double a) {
            const vec3 p = point(a);
            double margin = 0.0;
            const bool in_umbra = sun_disc_hidden(p, sun, &margin);
            if (margin < 1e-9) return;
            ++checked;
            if (in_umbra) ++hidden;
            if (margin < 1e-6) ++close;
            ASSERT_EQ(is_sunlit(p, sun), !in_umbra) << "height " << height << " km, " << a * R2D << " deg";
            EXPECT_EQ(shadow_function(p, sun) < 0.0, in_umbra);
        };
        /* From the Sun's side round to the anti-Sun point, and closely
         * about each edge the angles show. */
        const int N = 20000;
        double margin = 0.0;
        bool was = sun_disc_hidden(point(0.0), sun, &margin);
        for (int i = 0; i <= N; ++i) {
            const double a = PI_D * i / N;
            check(a);
            const bool now = sun_disc_hidden(point(a), sun, &margin);
            if (now != was)
                for (int k = -1000; k <= 1000; ++k) check(a - PI_D / N * (0.5 + k * 1e-3));
            was = now;
        }
    }
    EXPECT_GT(hidden, 1000);
    EXPECT_GT(close, 100);  /* points close to the edge were met */
    /* On the umbra's surface, where the function is 0, a point is not
     * sunlit: the centre of the circle of contact lies on the front
     * plane exactly. */
    const double sin_a = (SUN_RADIUS_KM - SHADOW_EARTH_RADIUS_KM) / sun.dist_km;
    const vec3 contact = scale(-SHADOW_EARTH_RADIUS_KM * sin_a, sun.u);
    EXPECT_EQ(shadow_components(contact, sun).front, 0.0);
    EXPECT_EQ(shadow_function(contact, sun), 0.0);
    EXPECT_FALSE(is_sunlit(contact, sun));
    printf("[  NOTE    ] %ld points, %ld in the umbra, %ld within 1e-6 rad of its edge\n", checked, hidden, close);
}

/* ---- the bounded search the planner uses ---- */

/* The Sun's directions at t, from the table: u toward it, e1 and e2
 * across, and its distance. */
struct sun_axes {
    vec3 u, e1, e2;
    double dist_km;
};
sun_axes axes_at(const sun_table &table, double t)
{
    sun_position s{};
    EXPECT_TRUE(table.teme(t, &s));
    const vec3 e1 = unit(cross({0.0, 0.0, 1.0}, s.u));
    return {s.u, e1, cross(s.u, e1), s.dist_km};
}

/* The umbra's radius at s0 km behind the Earth's centre. */
double umbra_radius(double s0, double dist_km)
{
    const double sin_a = (SUN_RADIUS_KM - SHADOW_EARTH_RADIUS_KM) / dist_km;
    return (SHADOW_EARTH_RADIUS_KM / sin_a - s0) * sin_a / std::sqrt(1.0 - sin_a * sin_a);
}

/* Paths that keep their place to the Sun's direction (so the Sun's
 * turning does not move them across the shadow), each with the largest
 * speed it reaches. */
struct shadow_path {
    position_fn pos;
    double speed_km_s;
};

/* To and fro across the umbra's edge, s0 km behind the Earth: the
 * distance from the axis swings by 2 A about the edge less A, rising
 * past the edge by `over` km at tc (a touch of sunlight: over > 0), with
 * an acceleration of `accel` at the turns. */
shadow_path swinging(const sun_table &table, double tc, double s0, double a_km, double over_km, double accel)
{
    const double amp = a_km + over_km, w = std::sqrt(accel / amp);
    position_fn pos = [=, &table](double t) {
        const sun_axes ax = axes_at(table, t);
        const double rho = umbra_radius(s0, ax.dist_km) - a_km + amp * std::cos(w * (t - tc) * 86400.0);
        return add(scale(-s0, ax.u), scale(rho, ax.e1));
    };
    return {pos, amp * w};
}

/* Across the shadow's axis, s0 km behind the Earth, at v km/s, passing
 * `miss` km outside the umbra at tc (inside for miss < 0) and bent away
 * from the axis by `accel`: the bend and the motion round the axis both
 * curve the distance from it, so its curvature nears the search's bound.
 * The speed bound holds for |t - tc| up to span_s. */
shadow_path skimming(const sun_table &table, double tc, double s0, double v, double miss_km, double accel,
                     double span_s)
{
    position_fn pos = [=, &table](double t) {
        const sun_axes ax = axes_at(table, t);
        const double x = (t - tc) * 86400.0;
        const double rho0 = umbra_radius(s0, ax.dist_km) + miss_km;
        return add(add(scale(-s0, ax.u), scale(rho0 + 0.5 * accel * x * x, ax.e1)), scale(v * x, ax.e2));
    };
    return {pos, std::sqrt(v * v + accel * accel * span_s * span_s)};
}

/* Along the shadow's axis near the ground at the terminator, just inside
 * the cone's surface, where the plane of the circle of contact (the
 * function's front part) is what tells the umbra from the day side: at tc
 * `behind_km` behind that plane, swung back to it and ahead of it by
 * `accel` (the Earth's polar radius lies below, so the bounds hold). */
shadow_path along_the_terminator(const sun_table &table, double tc, double behind_km, double accel, double span_s)
{
    position_fn pos = [=, &table](double t) {
        const sun_axes ax = axes_at(table, t);
        const double x = (t - tc) * 86400.0;
        const double sin_a = (SUN_RADIUS_KM - SHADOW_EARTH_RADIUS_KM) / ax.dist_km;
        const double s = -SHADOW_EARTH_RADIUS_KM * sin_a - behind_km + 0.5 * accel * x * x;
        return add(scale(s, ax.u), scale(umbra_radius(-s, ax.dist_km) - 0.01, ax.e1));
    };
    return {pos, accel * span_s * 1.0001};
}

/* The sunlit spans of the bounded search against a sampling of the
 * shadow function every `coarse` s (then 0.005 s):
 * synthetic paths that touch sunlight for one or two seconds inside a
 * long span of umbra, or graze the umbra for as long inside a long span
 * of sunlight (where the span is first cut: the search promises no
 * shorter shadow elsewhere), for 12 s anywhere (it promises those), just
 * miss it, cross the window's ends; a point at rest that the Sun's
 * turning brings into the umbra; and orbits. Each end of the search
 * lies within 0.05 s of its crossing. */
TEST(Shadow, BoundedSearchAgainstFineSampling)
{
    const double tc = mjd(2018, 3, 1, 12, 0);
    const sun_table table(tc - 25.0, tc + 25.0);
    const double S = SECOND;
    /* The accelerations: 0.01 km/s^2, under the bound the search assumes. */
    const double g = 0.0100;
    /* A swing of 1000 km turns in about 33 minutes. */
    const double P = 2.0 * PI_D * std::sqrt(1000.0 / g) * S;
    /* depth (km) of a skimming path's shadow of L seconds: its distance
     * from the axis curves by about g + v^2 / rho */
    auto depth = [](double v, double rho, double L) { return (0.0100 + v * v / rho) * L * L / 8.0; };
    const double rho_7000 = 6346.0, v = 7.5;
    /* the depth of a swing's touch of L seconds, for a swing of 1000 km */
    auto over = [&](double L) { return 1000.0 * (1.0 / std::cos(std::sqrt(g / 1000.0) * L / 2.0) - 1.0); };
    const double june = mjd(2018, 6, 21, 3, 0), march = mjd(2018, 3, 20, 16, 0);
    struct search_case {
        const char *what;
        shadow_path path;
        double t0, t1, coarse_s;
    } cases[] = {
        {"a touch of sunlight of 1.5 s in the middle of half an hour of umbra",
         swinging(table, tc, 7000.0, 1000.0, over(1.5), g), tc - P / 2, tc + P / 2, 0.2},
        {"a touch of 1 s, far behind the Earth", swinging(table, tc, 400000.0, 1000.0, over(1.0), g), tc - P / 2,
         tc + P / 2, 0.2},
        {"a touch of 12 s a third of the way in", swinging(table, tc, 7000.0, 1000.0, over(12.0), g), tc - P / 3,
         tc + 2 * P / 3, 0.5},
        {"a touch of 12 s at 3/32 of the span", swinging(table, tc, 7000.0, 1000.0, over(12.0), g),
         tc - 3.0 / 32.0 * P, tc + 29.0 / 32.0 * P, 0.5},
        {"touches of 20 s in three swings", swinging(table, tc, 50000.0, 1000.0, over(20.0), g), tc - 0.77 * P,
         tc + 2.23 * P, 0.5},
        /* three crossings between ends of two kinds: the one found
         * first leaves the others beside it */
        {"from inside a touch of 20 s to the middle of the next but one",
         swinging(table, tc, 50000.0, 1000.0, over(20.0), g), tc - 5 * S, tc + 1.2 * P, 0.5},
        {"from the middle of a swing into the third touch", swinging(table, tc, 50000.0, 1000.0, over(20.0), g),
         tc - 0.2 * P, tc + 2 * P + 5 * S, 0.5},
        {"sunlight that begins 0.6 s before the span ends", swinging(table, tc, 7000.0, 1000.0, over(2.0), g),
         tc - P / 2, tc - 0.4 * S, 0.2},
        {"sunlight at the span's start that ends 0.6 s after it", swinging(table, tc, 7000.0, 1000.0, over(2.0), g),
         tc + 0.4 * S, tc + P / 2, 0.2},
        {"grazing the umbra for 1.5 s in the middle of 1600 s of sunlight",
         skimming(table, tc, 7000.0, v, -depth(v, rho_7000, 1.5), g, 800.0), tc - 800 * S, tc + 800 * S, 0.2},
        {"grazing it for 12 s a third of the way in", skimming(table, tc, 7000.0, v, -depth(v, rho_7000, 12.0), g, 600.0),
         tc - 300 * S, tc + 600 * S, 0.5},
        /* at the middle of a sixteenth of the span, near the middle of
         * an eighth, of an eighth at 10 km/s, where curvature decides */
        {"grazing it for 12 s at 3/32 of the span", skimming(table, tc, 7000.0, v, -depth(v, rho_7000, 12.0), g, 725.0),
         tc - 75 * S, tc + 725 * S, 0.5},
        {"grazing it for 12 s at 3/16 of 512 s", skimming(table, tc, 7000.0, v, -depth(v, rho_7000, 12.0), g, 416.0),
         tc - 96 * S, tc + 416 * S, 0.5},
        {"grazing it for 12 s at 5/16 of 512 s, at 10 km/s",
         skimming(table, tc, 7000.0, 10.0, -depth(10.0, rho_7000, 12.0), g, 352.0), tc - 160 * S, tc + 352 * S, 0.5},
        {"grazing it for 30 s at 7/64", skimming(table, tc, 7000.0, v, -depth(v, rho_7000, 30.0), g, 1425.0),
         tc - 175 * S, tc + 1425 * S, 0.5},
        {"along the terminator at the ground: 200 s behind the circle of contact",
         along_the_terminator(table, tc, 50.0, g, 300.0), tc - 300 * S, tc + 300 * S, 0.5},
        {"passing 50 m outside the umbra", skimming(table, tc, 7000.0, v, 0.05, g, 400.0), tc - 400 * S,
         tc + 400 * S, 0.2},
        {"a shadow that lasts until the span ends", skimming(table, tc, 7000.0, v, -1.0, g, 400.0), tc - 400 * S,
         tc + 2 * S, 0.2},
        {"at rest 42,000 km out while the Sun's turning sweeps the umbra over it (17 days)",
         {[&table, tc](double) { return scale(-42164.0, axes_at(table, tc).u); }, 1e-3}, tc - 20.0, tc + 20.0, 60.0},
        {"ISS-like orbit, six hours", {orbit_from_node(june, 6798.0, 51.6, 40.0), 7.67}, june, june + 0.25, 0.5},
        {"a grazing orbit, 700 km, six hours", {circular_orbit(march, 7078.137, 63.9), 7.51}, march, march + 0.25,
         0.5},
    };
    for (const search_case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<time_interval> lit;
        std::string why;
        ASSERT_TRUE(sunlit_intervals_bounded(c.path.pos, sun_frame::teme, table, c.t0, c.t1, c.path.speed_km_s, &lit,
                                             &why))
            << why;
        /* The table's Sun: within 3e-12 rad of the direct one (above). */
        auto f = [&](double t) {
            sun_position sun{};
            EXPECT_TRUE(table.teme(t, &sun));
            return shadow_function(c.path.pos(t), sun);
        };
        const std::vector<change> ref = sampled_changes(f, c.t0, c.t1, c.coarse_s * S, 0.005 * S);
        expect_ends_match(lit, ref, c.t0, c.t1, 0.056 * S, c.what);
        EXPECT_FALSE(ref.empty() && f(c.t0) > 0.0 && lit.size() != 1);
        /* The window's ends: in sunlight exactly when an interval reaches
         * them. */
        EXPECT_EQ(!lit.empty() && lit.front().begin == c.t0, f(c.t0) > 0.0);
        EXPECT_EQ(!lit.empty() && lit.back().end == c.t1, f(c.t1) > 0.0);
        for (size_t i = 0; i < lit.size(); ++i) {
            EXPECT_LT(lit[i].begin, lit[i].end);
            if (i > 0) {
                EXPECT_LT(lit[i - 1].end, lit[i].begin);
            }
        }
    }
}

/* A window of no length gives its instant as an interval when it is lit
 * and nothing when it is not: a point toward the Sun and one in the
 * umbra behind the Earth, 42,000 km out. */
TEST(Shadow, BoundedSearchOfAnInstant)
{
    const double tc = mjd(2018, 3, 1, 12, 0);
    const sun_table table(tc - 1.0, tc + 1.0);
    for (double side : {1.0, -1.0}) {
        SCOPED_TRACE(side);
        position_fn pos = [&table, tc, side](double) { return scale(side * 42164.0, axes_at(table, tc).u); };
        std::vector<time_interval> lit = {{0.0, 1.0}};
        ASSERT_TRUE(sunlit_intervals_bounded(pos, sun_frame::teme, table, tc, tc, 3.1, &lit, nullptr));
        if (side > 0.0) {
            ASSERT_EQ(lit.size(), 1u);
            EXPECT_EQ(lit[0].begin, tc);
            EXPECT_EQ(lit[0].end, tc);
        } else {
            EXPECT_TRUE(lit.empty());
        }
    }
}

TEST(Shadow, BadSearchesAreRefused)
{
    position_fn pos = orbit_from_node(58000.0, 7000.0, 50.0, 0.0);
    sun_table table(58000.0, 58001.0);
    std::vector<time_interval> out;
    std::string why;
    EXPECT_FALSE(sunlit_intervals(pos, sun_frame::teme, table, 58000.0, 58001.0, &out, &why, 0.01));
    EXPECT_NE(why.find("step"), std::string::npos);
    EXPECT_FALSE(sunlit_intervals(pos, sun_frame::teme, table, 58001.0, 58000.0, &out, &why));
    EXPECT_NE(why.find("before"), std::string::npos);
    EXPECT_FALSE(sunlit_intervals(pos, sun_frame::teme, table, 58000.0, 68000.0, &out, &why, 0.1));
    EXPECT_NE(why.find("too many"), std::string::npos);
    /* A model that cannot serve the time is never sunlit. */
    position_fn broken = [](double) { return vec3{NAN, NAN, NAN}; };
    ASSERT_TRUE(sunlit_intervals(broken, sun_frame::teme, table, 58000.0, 58000.1, &out, &why));
    EXPECT_TRUE(out.empty());
}

/* ------------------------------------------------------------------ */
/* Twilight */

TEST(Twilight, DarkIntervalsAgainstFineSampling)
{
    struct night_case {
        const char *what;
        double lat, lon, t0, t1;
        int want;  /* 0: never dark, 1: dark throughout, 2: some of each */
    } cases[] = {
        {"60 N, winter solstice", 60.0, 10.75, mjd(2018, 12, 21), mjd(2018, 12, 22), 2},
        {"80 N, June: polar day", 80.0, 15.0, mjd(2018, 6, 18), mjd(2018, 6, 24), 0},
        {"80 N, December: polar night", 80.0, 15.0, mjd(2018, 12, 18), mjd(2018, 12, 24), 1},
        {"75 S, June: polar night", -75.0, 123.0, mjd(2018, 6, 20), mjd(2018, 6, 22), 1},
        /* Near 60.5 N in June the Sun dips just below -6 degrees around
         * midnight: short dark spans, a few tens of minutes. */
        {"60.5 N, June: short nights", 60.5, 25.0, mjd(2018, 6, 18, 12), mjd(2018, 6, 24, 12), 2},
        {"equator, a week", 0.0, -60.0, mjd(2018, 9, 1, 5, 17), mjd(2018, 9, 8, 1, 2), 2},
    };
    for (const night_case &c : cases) {
        site s = make(c.lat, c.lon);
        sun_table table(c.t0, c.t1);
        std::vector<time_interval> dark;
        std::string why;
        ASSERT_TRUE(dark_intervals(s, table, c.t0, c.t1, DEFAULT_TWILIGHT_DEG, &dark, &why)) << why;
        auto f = [&](double t) { return DEFAULT_TWILIGHT_DEG - sun_elevation_deg(s, t, sun_at(t)); };
        /* Every 30 s, then every 0.1 s; an end lies within 0.5 s. */
        std::vector<change> ref = sampled_changes(f, c.t0, c.t1, 30.0 * SECOND, 0.1 * SECOND);
        expect_ends_match(dark, ref, c.t0, c.t1, 0.61 * SECOND, c.what);
        if (c.want == 0) {
            EXPECT_TRUE(dark.empty()) << c.what;
        }
        if (c.want == 1) {
            ASSERT_EQ(dark.size(), 1u) << c.what;
            EXPECT_EQ(dark[0].begin, c.t0);
            EXPECT_EQ(dark[0].end, c.t1);
        }
        if (c.want == 2) {
            EXPECT_FALSE(ref.empty()) << c.what;
        }
    }
}

TEST(Twilight, WinterDayAtSixtyNorth)
{
    /* At 60 N on the winter solstice the Sun culminates at 90 - 60 -
     * 23.44 = 6.56 degrees (geometric; within 0.01 degree: the nutation
     * in obliquity, the parallax and the day's change of declination),
     * and it is dark (below -6 degrees) for over 16 hours. */
    site s = make(60.0, 10.75);
    const double t0 = mjd(2018, 12, 21), t1 = t0 + 1.0;
    double best = -90.0, best_t = 0.0;
    for (double t = t0; t < t1; t += 10.0 * SECOND) {
        double el = sun_elevation_deg(s, t, sun_at(t));
        if (el > best) {
            best = el;
            best_t = t;
        }
    }
    EXPECT_NEAR(best, 90.0 - 60.0 - 23.437, 0.01);
    /* Local noon: 12 h less the longitude's 43 minutes and the equation of
     * time (+2 min on December 21). */
    EXPECT_NEAR((best_t - t0) * 24.0, 12.0 - 10.75 / 15.0 - 2.0 / 60.0, 3.0 / 60.0);
    sun_table table(t0, t1);
    std::vector<time_interval> dark;
    ASSERT_TRUE(dark_intervals(s, table, t0, t1, DEFAULT_TWILIGHT_DEG, &dark, nullptr));
    ASSERT_EQ(dark.size(), 2u);
    EXPECT_EQ(dark[0].begin, t0);
    EXPECT_EQ(dark[1].end, t1);
    double hours = ((dark[0].end - dark[0].begin) + (dark[1].end - dark[1].begin)) * 24.0;
    EXPECT_GT(hours, 16.0);
    EXPECT_LT(hours, 17.0);
    /* Astronomical darkness (-18) is shorter and nested in it. */
    std::vector<time_interval> deep;
    ASSERT_TRUE(dark_intervals(s, table, t0, t1, -18.0, &deep, nullptr));
    ASSERT_EQ(deep.size(), 2u);
    EXPECT_LT(deep[0].end, dark[0].end);
    EXPECT_GT(deep[1].begin, dark[1].begin);
}

TEST(Twilight, BadLimitsAndWindowsAreRefused)
{
    site s = make(45.0, 0.0);
    sun_table table(58000.0, 58001.0);
    std::vector<time_interval> out;
    std::string why;
    const double limits[] = {NAN, -91.0, 90.5};
    for (double lim : limits) {
        why.clear();
        EXPECT_FALSE(dark_intervals(s, table, 58000.0, 58001.0, lim, &out, &why)) << lim;
        EXPECT_NE(why.find("elevation limit"), std::string::npos);
    }
    EXPECT_FALSE(dark_intervals(s, table, NAN, 58001.0, -6.0, &out, &why));
    EXPECT_FALSE(dark_intervals(s, table, 58000.0, 58000.0 + 1e6, -6.0, &out, &why));
    EXPECT_NE(why.find("too many"), std::string::npos);
}

/* ------------------------------------------------------------------ */
/* The interval search itself, on functions with known crossings */

TEST(Intervals, PositiveIntervalsOfKnownFunctions)
{
    /* A dip (bump) of parabolic shape, negative (positive) within d of c:
     * smooth at the scale of the step, as the Sun's elevation and the
     * shadow function are, so the samples show its minimum (maximum). */
    auto dip = [](double c, double d) { return [=](double t) { return (t - c) * (t - c) - d * d; }; };
    auto bump = [](double c, double d) { return [=](double t) { return d * d - (t - c) * (t - c); }; };
    struct known_case {
        const char *what;
        std::function<double(double)> f;
        double t0, t1, step;
        std::vector<time_interval> want;
    } cases[] = {
        {"sine from a zero", [](double t) { return std::sin(t); }, 0.0, 10.0, 0.5,
         {{0.0, PI_D}, {2 * PI_D, 3 * PI_D}}},
        {"dip hidden between samples", dip(4.5, 0.05), 0.0, 10.0, 1.0, {{0.0, 4.45}, {4.55, 10.0}}},
        {"bump hidden between samples", bump(6.4, 0.05), 0.0, 10.0, 1.0, {{6.35, 6.45}}},
        {"dip in the first step", dip(0.3, 0.1), 0.0, 10.0, 1.0, {{0.0, 0.2}, {0.4, 10.0}}},
        {"bump in the last step", bump(9.75, 0.05), 0.0, 10.0, 1.0, {{9.7, 9.8}}},
        {"always positive", [](double) { return 1.0; }, 2.0, 5.0, 1.0, {{2.0, 5.0}}},
        {"never positive", [](double) { return 0.0; }, 2.0, 5.0, 1.0, {}},
        {"NaN counts as not positive", [](double t) { return t >= 3.0 && t <= 4.0 ? NAN : 1.0; }, 0.0, 10.0, 0.7,
         {{0.0, 3.0}, {4.0, 10.0}}},
        {"window not a whole number of steps", [](double t) { return t - 1.1; }, 0.0, 2.3, 1.0, {{1.1, 2.3}}},
        {"positive only just before the end", [](double t) { return t - 9.9995; }, 0.0, 10.0, 1.0, {{9.9995, 10.0}}},
        {"positive only just after the start", [](double t) { return 0.0005 - t; }, 0.0, 10.0, 1.0, {{0.0, 0.0005}}},
        {"empty window", [](double) { return 1.0; }, 3.0, 3.0, 1.0, {}},
    };
    const double tol = 1e-4;
    for (const known_case &c : cases) {
        std::vector<time_interval> got;
        std::string why;
        ASSERT_TRUE(positive_intervals(c.f, c.t0, c.t1, c.step, tol, &got, &why)) << c.what << ": " << why;
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].begin, c.want[i].begin, tol / 2 + 1e-12) << c.what << " " << i;
            EXPECT_NEAR(got[i].end, c.want[i].end, tol / 2 + 1e-12) << c.what << " " << i;
            EXPECT_LE(got[i].begin, got[i].end);
            EXPECT_GE(got[i].begin, c.t0);
            EXPECT_LE(got[i].end, c.t1);
        }
    }
}

TEST(Intervals, BadArgumentsAreRefused)
{
    auto f = [](double t) { return t; };
    struct bad_case {
        double t0, t1, step, tol;
        const char *says;
    } cases[] = {
        {NAN, 1.0, 0.1, 0.01, "finite"},
        {0.0, INFINITY, 0.1, 0.01, "finite"},
        {1.0, 0.0, 0.1, 0.01, "before"},
        {0.0, 1.0, 0.0, 0.01, "step"},
        {0.0, 1.0, NAN, 0.01, "step"},
        {0.0, 1.0, 0.1, 0.2, "tolerance"},
        {0.0, 1.0, 0.1, 0.0, "tolerance"},
        {0.0, 1e6, 1e-3, 1e-4, "too many"},
    };
    for (const bad_case &c : cases) {
        std::vector<time_interval> out{{1.0, 2.0}};
        std::string why;
        EXPECT_FALSE(positive_intervals(f, c.t0, c.t1, c.step, c.tol, &out, &why)) << c.says;
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_EQ(out.size(), 1u);  /* untouched */
    }
}

TEST(Intervals, IntersectionOfTwoLists)
{
    struct intersect_case {
        const char *what;
        std::vector<time_interval> a, b, want;
    } cases[] = {
        {"overlaps", {{0, 2}, {5, 8}}, {{1, 6}, {7, 9}}, {{1, 2}, {5, 6}, {7, 8}}},
        {"nested", {{0, 10}}, {{2, 3}, {4, 5}}, {{2, 3}, {4, 5}}},
        {"touching only", {{0, 1}}, {{1, 2}}, {}},
        {"one empty", {}, {{1, 2}}, {}},
        {"disjoint", {{0, 1}, {4, 5}}, {{2, 3}}, {}},
    };
    for (const intersect_case &c : cases) {
        std::vector<time_interval> got = intersect_intervals(c.a, c.b);
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].begin, c.want[i].begin) << c.what;
            EXPECT_EQ(got[i].end, c.want[i].end) << c.what;
        }
        std::vector<time_interval> swapped = intersect_intervals(c.b, c.a);
        EXPECT_EQ(swapped.size(), got.size()) << c.what;
    }
}

} // namespace
