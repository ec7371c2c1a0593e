/* TEME and Earth-fixed axes, WGS-84 stations and look angles: published
 * sidereal times and frame examples, directions built from the station's
 * own coordinates, and range rates against the derivative of the range. */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "frames.h"

namespace {

constexpr double SECOND = 1.0 / 86400.0;  /* days */
constexpr double RAD_TO_SEC_OF_TIME = 86400.0 / 6.283185307179586;

vec3 add(const vec3 &a, const vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 scale(double k, const vec3 &a) { return {k * a.x, k * a.y, k * a.z}; }
double norm(const vec3 &a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
vec3 unit(const vec3 &a) { return scale(1.0 / norm(a), a); }

site make(double lat, double lon, double h_m)
{
    site s{};
    std::string why;
    EXPECT_TRUE(make_site(lat, lon, h_m, &s, &why)) << why;
    return s;
}

/* Local north, east and up as the derivatives of the station's position
 * along its latitude, longitude and height: built from make_site alone,
 * independent of the horizon formulas under test. */
struct local_axes {
    vec3 north, east, up;
};

local_axes axes_of(double lat, double lon)
{
    constexpr double D = 1e-4;  /* degrees; metres for the height */
    local_axes a{};
    a.north = unit(sub(make(lat + D, lon, 0.0).ecef_km, make(lat - D, lon, 0.0).ecef_km));
    a.east = unit(sub(make(lat, lon + D, 0.0).ecef_km, make(lat, lon - D, 0.0).ecef_km));
    a.up = unit(sub(make(lat, lon, 1.0).ecef_km, make(lat, lon, 0.0).ecef_km));
    return a;
}

/* Difference of two azimuths on the circle, degrees. */
double az_diff(double a, double b) { return std::fabs(std::remainder(a - b, 360.0)); }

/* ------------------------------------------------------------------ */

TEST(Frames, Gmst82AgainstPublishedSiderealTimes)
{
    /* Meeus, Astronomical Algorithms, 2nd ed., examples 12.a and 12.b;
     * the epoch of the 1982 formula itself. */
    struct gmst_case {
        const char *what;
        double mjd_ut1;
        double seconds_of_time;
    } cases[] = {
        {"1987-04-10 0h", 46895.0, 13 * 3600 + 10 * 60 + 46.3668},
        {"1987-04-10 19:21", 46895.0 + (19 + 21 / 60.0) / 24.0, 8 * 3600 + 34 * 60 + 57.0896},
        {"J2000.0", 51544.5, 18 * 3600 + 41 * 60 + 50.54841},
    };
    for (const gmst_case &c : cases) {
        /* 1e-4 s of time: the examples' last digit. */
        EXPECT_NEAR(gmst82(c.mjd_ut1) * RAD_TO_SEC_OF_TIME, c.seconds_of_time, 1e-4) << c.what;
    }
}

/* The sidereal clock against ERFA's full evaluation at every time: the
 * published examples above from a reference years away, and times over
 * ten years from references at either end of the years accepted, at
 * odd fractions of a day (the clock's time differences and ERFA's
 * split of the Julian date round differently). */
TEST(Frames, SiderealClockAgreesWithGmst82OverYears)
{
    auto gap = [](double a, double b) { return std::fabs(std::remainder(a - b, 2.0 * M_PI)); };
    /* Meeus's examples from a reference two and a half years before. */
    const sidereal_clock far = sidereal_clock_at(46000.0);
    const struct {
        double mjd_ut1, seconds_of_time;
    } published[] = {{46895.0, 13 * 3600 + 10 * 60 + 46.3668}, {46895.0 + (19 + 21 / 60.0) / 24.0, 8 * 3600 + 34 * 60 + 57.0896}};
    for (const auto &p : published) {
        const double s = std::fmod(sidereal_angle(far, p.mjd_ut1) * RAD_TO_SEC_OF_TIME, 86400.0);
        EXPECT_NEAR(s, p.seconds_of_time, 1e-4);
    }
    double worst = 0.0;
    for (double ref : {15386.0 + 0.3, 58139.25, 87000.7}) {
        const sidereal_clock c = sidereal_clock_at(ref);
        EXPECT_EQ(sidereal_angle(c, ref), gmst82(ref));
        for (double days = -3652.5; days <= 3652.5; days += 0.6180339887 * 3.7)
            worst = std::max(worst, gap(sidereal_angle(c, ref + days), gmst82(ref + days)));
    }
    EXPECT_LT(worst, 1e-9);
    printf("[  NOTE    ] largest difference to eraGmst82 over ten years either side: %.2g rad\n", worst);
}

TEST(Frames, TemeToEcefAgainstPublishedExample)
{
    /* Vallado et al. 2006, "Revisiting Spacetrack Report #3": TEME to
     * ITRF on 2004-04-06 07:51:28.386009 UTC, UT1 - UTC = -0.4399619 s.
     * With UT1 supplied, only the polar motion of that day (0.36
     * arcsecond, 17 m at this radius) is left out. */
    double utc = 53101.0 + (7 * 3600 + 51 * 60 + 28.386009) * SECOND;
    double ut1 = utc - 0.4399619 * SECOND;
    vec3 teme{5094.18016210, 6127.64465950, 6380.34453270};
    vec3 itrf{-1033.4793830, 7901.2952754, 6380.3565958};
    EXPECT_LT(norm(sub(teme_to_ecef(ut1, teme), itrf)), 0.025);
    /* Without UT1 the Earth is 0.44 s of rotation behind: 0.25 km here. */
    EXPECT_GT(norm(sub(teme_to_ecef(utc, teme), itrf)), 0.2);
    EXPECT_LT(norm(sub(ecef_to_teme(ut1, teme_to_ecef(ut1, teme)), teme)), 1e-9);
}

TEST(Frames, SitesOnTheWgs84Ellipsoid)
{
    /* Published WGS-84 radii: equatorial a, polar b = 6356.7523142 km. */
    struct site_case {
        double lat, lon, h_m;
        vec3 ecef_km;
        double lon_kept;
    } cases[] = {
        {0.0, 0.0, 0.0, {6378.137, 0.0, 0.0}, 0.0},
        {0.0, 90.0, 1000.0, {0.0, 6379.137, 0.0}, 90.0},
        {0.0, 540.0, 0.0, {-6378.137, 0.0, 0.0}, 180.0},
        {0.0, -450.0, 0.0, {0.0, -6378.137, 0.0}, -90.0},
        {90.0, 0.0, 0.0, {0.0, 0.0, 6356.7523142}, 0.0},
        {-90.0, 45.0, -500.0, {0.0, 0.0, -6356.2523142}, 45.0},
    };
    for (const site_case &c : cases) {
        site s = make(c.lat, c.lon, c.h_m);
        EXPECT_LT(norm(sub(s.ecef_km, c.ecef_km)), 1e-6) << c.lat << " " << c.lon;
        EXPECT_DOUBLE_EQ(std::fabs(s.lon_deg), std::fabs(c.lon_kept)) << c.lon;
    }
    /* The surface normal at 45 degrees is 45 degrees up (geodetic, not
     * geocentric: the geocentric latitude there is 44.81 degrees). */
    local_axes a = axes_of(45.0, 0.0);
    EXPECT_NEAR(std::asin(a.up.z) * 57.29577951308232, 45.0, 1e-6);
    site s = make(45.0, 0.0, 0.0);
    EXPECT_NEAR(std::atan2(s.ecef_km.z, s.ecef_km.x) * 57.29577951308232, 44.8076, 1e-4);
}

TEST(Frames, BadSitesAreRefusedWithAReason)
{
    struct bad_case {
        double lat, lon, h_m;
        const char *says;
    } cases[] = {
        {90.5, 0.0, 0.0, "latitude"},
        {-91.0, 0.0, 0.0, "latitude"},
        {NAN, 0.0, 0.0, "finite"},
        {0.0, INFINITY, 0.0, "finite"},
        {0.0, 0.0, NAN, "finite"},
        {10.0, 0.0, -20000.0, "height"},
        {10.0, 0.0, 2e5, "height"},
    };
    for (const bad_case &c : cases) {
        site s{};
        s.lat_deg = 123.0;
        std::string why;
        EXPECT_FALSE(make_site(c.lat, c.lon, c.h_m, &s, &why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_EQ(s.lat_deg, 123.0);  /* left unchanged */
    }
    EXPECT_FALSE(make_site(95.0, 0.0, 0.0, nullptr, nullptr));  /* no message wanted */
}

TEST(Frames, ZenithAndTheFourPointsOfTheCompass)
{
    struct station {
        double lat, lon;
    } stations[] = {{52.5, 13.4}, {-33.9, 151.2}, {0.0, -78.5}, {89.5, 200.0}, {-70.0, -3.0}};
    const double times[] = {58119.0, 58300.637};
    for (const station &st : stations)
        for (double t : times) {
            site s = make(st.lat, st.lon, 0.0);
            local_axes a = axes_of(st.lat, st.lon);
            vec3 none{0.0, 0.0, 0.0};
            look_angles z = look_at(s, t, ecef_to_teme(t, add(s.ecef_km, scale(800.0, a.up))), none);
            EXPECT_NEAR(z.el_deg, 90.0, 1e-6) << st.lat;
            EXPECT_NEAR(z.range_km, 800.0, 1e-6);
            struct direction {
                vec3 d;
                double az;
            } compass[] = {{a.north, 0.0}, {a.east, 90.0}, {scale(-1.0, a.north), 180.0}, {scale(-1.0, a.east), 270.0}};
            for (const direction &c : compass) {
                /* 300 km out along the direction and 100 km up. */
                vec3 p = add(s.ecef_km, add(scale(300.0, c.d), scale(100.0, a.up)));
                look_angles l = look_at(s, t, ecef_to_teme(t, p), none);
                EXPECT_LT(az_diff(l.az_deg, c.az), 1e-5) << st.lat << " " << st.lon << " az " << c.az;
                EXPECT_GE(l.az_deg, 0.0);
                EXPECT_LT(l.az_deg, 360.0);
                EXPECT_NEAR(l.el_deg, std::atan2(100.0, 300.0) * 57.29577951308232, 1e-5);
                double az = 0.0, el = 0.0;
                az_el(s, t, ecef_to_teme(t, p), &az, &el);
                EXPECT_EQ(az, l.az_deg);
                EXPECT_EQ(el, l.el_deg);
            }
        }
}

/* Just west of due north atan2 gives -tiny, and -tiny + 360 rounds to
 * 360, which is north too but outside 0 <= az < 360. The directions are
 * built from the station's own north and east (in the horizon plane,
 * far out, so the frames' rounding stays below the offset). */
TEST(Frames, AzimuthJustWestOfNorthStaysBelow360)
{
    std::mt19937_64 rng(20240609);
    std::uniform_real_distribution<double> lat(-80.0, 80.0), lon(-180.0, 180.0), when(58000.0, 62000.0),
        out(20000.0, 40000.0), west(0.0, 4e-16);
    const vec3 none{0.0, 0.0, 0.0};
    int north = 0;
    for (int k = 0; k < 1000; ++k) {
        double t = when(rng), d = out(rng), w = west(rng);
        site s = make(lat(rng), lon(rng), 0.0);
        vec3 n{-s.sin_lat * s.cos_lon, -s.sin_lat * s.sin_lon, s.cos_lat};
        vec3 e{-s.sin_lon, s.cos_lon, 0.0};
        vec3 p = add(s.ecef_km, add(scale(d, n), scale(-w * d, e)));
        look_angles l = look_at(s, t, ecef_to_teme(t, p), none);
        EXPECT_GE(l.az_deg, 0.0) << k;
        EXPECT_LT(l.az_deg, 360.0) << k;
        EXPECT_LT(az_diff(l.az_deg, 0.0), 1e-9) << k;
        if (l.az_deg == 0.0) ++north;
    }
    EXPECT_GT(north, 0) << "no case came out due north";
}

TEST(Frames, RangeRateIsTheDerivativeOfTheRange)
{
    site s = make(48.1, 11.6, 520.0);
    const double t0 = 58200.3;
    /* A point moving on a straight line in TEME, and the range from the
     * station at t0 + dt: the Earth turns the station meanwhile. */
    struct motion {
        const char *what;
        vec3 r, v;
    } cases[] = {
        {"low orbit state", {4000.0, 3000.0, 4500.0}, {-5.0, 4.0, 3.0}},
        {"receding radially", {2000.0, 500.0, 6500.0}, {0.6, 0.15, 1.95}},
        {"at rest in TEME", {30000.0, -25000.0, 1000.0}, {0.0, 0.0, 0.0}},
    };
    for (const motion &m : cases) {
        auto range_at = [&](double dt_s) {
            return look_at(s, t0 + dt_s * SECOND, add(m.r, scale(dt_s, m.v)), m.v).range_km;
        };
        constexpr double H = 0.5;  /* s: central difference, error ~ H^2 r''' */
        double numeric = (range_at(H) - range_at(-H)) / (2.0 * H);
        EXPECT_NEAR(look_at(s, t0, m.r, m.v).range_rate_km_s, numeric, 1e-6) << m.what;
    }
    /* A point fixed on the turning Earth keeps its range: the station's
     * own motion (0.31 km/s here) must be in the rate. */
    vec3 fixed_ecef{20000.0, 15000.0, 10000.0};
    vec3 r = ecef_to_teme(t0, fixed_ecef);
    vec3 v{-EARTH_ROTATION_RAD_S * r.y, EARTH_ROTATION_RAD_S * r.x, 0.0};
    EXPECT_NEAR(look_at(s, t0, r, v).range_rate_km_s, 0.0, 1e-9);
    vec3 re, ve;
    teme_to_ecef_pv(t0, r, v, &re, &ve);
    EXPECT_LT(norm(ve), 1e-9);
    EXPECT_LT(norm(sub(re, fixed_ecef)), 1e-9);
}

TEST(Frames, PointAtTheStationHasNoDirection)
{
    site s = make(10.0, 20.0, 0.0);
    double t = 58000.0;
    look_angles l = look_at(s, t, ecef_to_teme(t, s.ecef_km), {0.0, 0.0, 0.0});
    EXPECT_LT(l.range_km, 1e-9);
    EXPECT_TRUE(std::isfinite(l.az_deg) && std::isfinite(l.el_deg) && std::isfinite(l.range_rate_km_s));
    look_angles n = look_at(s, t, {NAN, 0.0, 0.0}, {0.0, 0.0, 0.0});
    EXPECT_TRUE(std::isnan(n.range_km));
}

} // namespace
