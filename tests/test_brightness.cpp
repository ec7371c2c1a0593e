/* The penumbra (against the umbra test, a fine sampling of the Sun's
 * disc and the durations circular orbits give by hand), the phase angle
 * and apparent magnitude (worked examples), and the magnitudes files. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightness.h"
#include "magnitudes.h"
#include "run.h"
#include "sky.h"
#include "sky_geometry.h"

namespace {

using namespace skytest;

/* ------------------------------------------------------------------ */
/* The penumbra */

/* The fraction of the Sun's disc seen from r by brute force: rays from r
 * to rings x spokes of points of equal area over the Sun's apparent
 * disc (in the plane tangent to the line of sight, uniform in solid
 * angle to 1e-5 over the Sun's 0.27 degree), each tested for a hit on
 * the Earth's sphere. Equal-area rings put no error at the Sun's edge;
 * the Earth's limb crossing them leaves about 1e-5. */
double sampled_fraction(const vec3 &r, const sun_position &sun, int rings, int spokes)
{
    vec3 w = unit(sub(sun.r_km, r));
    vec3 e1 = unit(cross(w, {0.0, 0.0, 1.0}));
    vec3 e2 = cross(w, e1);
    double t = std::tan(std::asin(SUN_RADIUS_KM / norm(sub(sun.r_km, r))));
    long seen = 0;
    const double rr = dot(r, r), R2 = SHADOW_EARTH_RADIUS_KM * SHADOW_EARTH_RADIUS_KM;
    for (int i = 0; i < rings; ++i) {
        double rho = t * std::sqrt((i + 0.5) / rings);
        for (int j = 0; j < spokes; ++j) {
            double phi = 2.0 * PI_D * (j + 0.5) / spokes;
            vec3 d = unit(add(w, add(scale(rho * std::cos(phi), e1), scale(rho * std::sin(phi), e2))));
            double s = -dot(r, d);  /* the ray's closest approach to the centre */
            if (!(s > 0.0 && rr - s * s < R2)) ++seen;
        }
    }
    return static_cast<double>(seen) / (static_cast<double>(rings) * spokes);
}

TEST(Penumbra, FractionAgainstASampledSunDisc)
{
    /* Through the penumbra of a low orbit with the Sun in its plane, of a
     * geostationary orbit at the equinox, and of a low orbit that meets
     * the shadow obliquely: the fraction every few seconds against rays
     * cast over the Sun's disc. The plane-circle overlap differs from the
     * sphere's by the Earth limb's curvature (note 2 of the contract):
     * measured up to 4e-4 here; the sampling's own error is about 1e-5. */
    const double t0 = mjd(2018, 3, 20, 16, 0);
    struct orbit_case {
        const char *what;
        double r_km, beta_deg;
    } cases[] = {{"500 km, beta 0", 6878.137, 0.0}, {"geostationary, beta 0", 42164.0, 0.0},
                 {"800 km, beta 55", 7178.137, 55.0}};
    for (const orbit_case &c : cases) {
        position_fn pos = circular_orbit(t0, c.r_km, c.beta_deg);
        /* The umbra entry: the first sign change of the shadow function
         * after a quarter of a revolution, by bisection. */
        double period = 2.0 * PI_D / circular_rate(c.r_km) * SECOND;
        double lo = t0 + 0.25 * period, hi = t0 + 0.5 * period;
        sun_position s0 = sun_at(lo);
        ASSERT_GT(shadow_function(pos(lo), s0), 0.0) << c.what;
        ASSERT_LT(shadow_function(pos(hi), sun_at(hi)), 0.0) << c.what;
        for (int i = 0; i < 60; ++i) {
            double m = 0.5 * (lo + hi);
            (shadow_function(pos(m), sun_at(m)) > 0.0 ? lo : hi) = m;
        }
        int samples = 0;
        double worst = 0.0;
        for (double back_s = 0.0; back_s < 400.0; back_s += (c.r_km > 20000.0 ? 8.0 : 0.5)) {
            double t = lo - back_s * SECOND;
            sun_position sun = sun_at(t);
            double f = sun_disc_fraction(pos(t), sun);
            if (f >= 1.0) break;
            double ref = sampled_fraction(pos(t), sun, 300, 1200);
            worst = std::fmax(worst, std::fabs(f - ref));
            EXPECT_NEAR(f, ref, 6e-4) << c.what << " " << back_s << " s before the umbra";
            ++samples;
        }
        EXPECT_GE(samples, 10) << c.what;
        RecordProperty(std::string("worst_") + (c.r_km > 20000.0 ? "geo" : (c.beta_deg > 0 ? "oblique" : "low")),
                       std::to_string(worst));
    }
}

TEST(Penumbra, ZeroExactlyWhereTheUmbraTestSaysShadow)
{
    /* The disc model and the umbra cone use the same spheres: over points
     * around the cone's surface at several distances behind the Earth,
     * including past its apex, the fraction is 0 exactly where is_sunlit
     * is false, away from a metre of the surface; and 1 where the Sun's
     * disc clears the Earth's. */
    sun_position sun = sun_at(mjd(2018, 6, 1));
    vec3 back = scale(-1.0, sun.u);
    vec3 side = unit(cross(sun.u, {0.2, 0.1, 1.0}));
    int umbra = 0, lit = 0, partial = 0;
    for (double along : {0.0, 500.0, 3000.0, 35000.0, 384400.0, 1.2e6, 1.5e6}) {
        for (double off = 0.0; off <= 9000.0; off += 7.3) {
            vec3 r = add(scale(along, back), scale(off, side));
            if (norm(r) <= SHADOW_EARTH_RADIUS_KM * 1.000001) continue;
            double sf = shadow_function(r, sun);
            double f = sun_disc_fraction(r, sun);
            ASSERT_GE(f, 0.0);
            ASSERT_LE(f, 1.0);
            if (std::fabs(sf) < 1e-3) continue;
            EXPECT_EQ(f == 0.0, !is_sunlit(r, sun)) << along << " " << off << " sf " << sf << " f " << f;
            if (f == 0.0) ++umbra;
            else if (f == 1.0) ++lit;
            else ++partial;
        }
    }
    EXPECT_GT(umbra, 100);
    EXPECT_GT(lit, 100);
    EXPECT_GT(partial, 100);
    /* On the day side, at and inside the Earth, and for no position. */
    EXPECT_EQ(sun_disc_fraction(scale(7000.0, sun.u), sun), 1.0);
    EXPECT_EQ(sun_disc_fraction(scale(6000.0, back), sun), 0.0);
    EXPECT_TRUE(std::isnan(sun_disc_fraction({NAN, 0.0, 0.0}, sun)));
}

TEST(Penumbra, GeometryWorkedByHand)
{
    sun_position sun = sun_at(mjd(2018, 9, 23));
    vec3 back = scale(-1.0, sun.u);
    /* On the axis past the apex (1.38 million km) the Earth is a dark disc
     * inside the Sun's, so the light lost is the ratio of the discs'
     * areas: at 3 million km behind the centre, b = asin(6378.137 / 3e6)
     * = 2.1260e-3 rad and a = asin(696000 / (D + 3e6)) with D the Sun's
     * distance, about 4.56e-3 rad: 1 - (b/a)^2, about 0.78. */
    double L = 3.0e6;
    double b = std::asin(6378.137 / L), a = std::asin(696000.0 / (sun.dist_km + L));
    EXPECT_NEAR(sun_disc_fraction(scale(L, back), sun), 1.0 - (b / a) * (b / a), 1e-12);
    EXPECT_NEAR(1.0 - (b / a) * (b / a), 0.78, 0.01);
    /* Where the Earth's limb passes through the Sun's centre (c = b): a
     * straight limb would hide half the disc. The limb, a circle of
     * radius b through the centre, runs y^2 / 2b inside that line, so it
     * hides less by the integral of y^2 / 2b over |y| <= a, a^3 / 3b: the
     * visible fraction is 0.5 + a / (3 pi b), 0.50040 at 400 km (a =
     * 4.65e-3 rad, b = asin(6378.137 / 6778.137) = 1.2225 rad). The point
     * is found on the circle of 6778.137 km through the anti-Sun axis by
     * bisecting the angle from that axis for c = b. */
    const double r = 6778.137;
    const double bb = std::asin(6378.137 / r);
    vec3 side = unit(cross(sun.u, {0.0, 0.0, 1.0}));
    auto at_angle = [&](double q) { return add(scale(r * std::cos(q), back), scale(r * std::sin(q), side)); };
    auto sep = [&](double q) {
        vec3 p = at_angle(q);
        return angle(sub(sun.r_km, p), scale(-1.0, p)) - bb;
    };
    double lo = 0.0, hi = PI_D / 2;
    for (int i = 0; i < 80; ++i) {
        double m = 0.5 * (lo + hi);
        (sep(m) < 0.0 ? lo : hi) = m;
    }
    vec3 p = at_angle(lo);
    double aa = std::asin(696000.0 / norm(sub(sun.r_km, p)));
    EXPECT_NEAR(sun_disc_fraction(p, sun), 0.5 + aa / (3.0 * PI_D * bb), 2e-6);
}

TEST(Penumbra, EdgeBesideTheUmbraLastsTwoSunRadiiOfOrbit)
{
    /* With the Sun in the plane of a circular orbit the angle between the
     * Sun and the Earth's centre, seen from the satellite, changes exactly
     * as the satellite moves along its orbit (the Earth's disc keeps its
     * size), so the Sun's disc goes from whole to wholly hidden while the
     * orbit turns by twice the Sun's angular radius a: 2 a / n, with n the
     * mean motion: 8.4 s at 500 km, 127.6 s for a geostationary orbit
     * (a = 4.65e-3 rad at the March equinox). The Sun's own motion, 2e-7
     * rad/s, changes that by 2e-4 of it. */
    const double t0 = mjd(2018, 3, 20, 16, 0);
    for (double r_km : {6878.137, 42164.0}) {
        position_fn pos = circular_orbit(t0, r_km, 0.0);
        double n = circular_rate(r_km);
        double period = 2.0 * PI_D / n * SECOND;
        double t1 = t0 + 1.1 * period;
        sun_table table(t0, t1);
        std::vector<time_interval> lit;
        std::string why;
        ASSERT_TRUE(sunlit_intervals(pos, sun_frame::teme, table, t0, t1, &lit, &why, 10.0)) << why;
        ASSERT_GE(lit.size(), 2u);
        double entry = lit[0].end, exit = lit[1].begin;
        double a = std::asin(SUN_RADIUS_KM / sun_at(entry).dist_km);
        double expect_s = 2.0 * a / n;
        double edge = 0.0;
        ASSERT_TRUE(penumbra_edge(pos, sun_frame::teme, table, entry, true, 600.0, &edge));
        EXPECT_NEAR((entry - edge) / SECOND, expect_s, 2e-4 * expect_s + 0.06) << r_km;
        ASSERT_TRUE(penumbra_edge(pos, sun_frame::teme, table, exit, false, 600.0, &edge));
        EXPECT_NEAR((edge - exit) / SECOND, expect_s, 2e-4 * expect_s + 0.06) << r_km;
        /* Halfway the fraction is near one half (see GeometryWorkedByHand). */
        double mid = 0.5 * (edge + exit);
        sun_position s{};
        ASSERT_TRUE(table.teme(mid, &s));
        EXPECT_NEAR(sun_disc_fraction(pos(mid), s), 0.5, 0.01) << r_km;
        /* Not found when the span ends inside the penumbra, nor for a bad
         * span. */
        double untouched = -1.0;
        EXPECT_FALSE(penumbra_edge(pos, sun_frame::teme, table, entry, true, 0.5 * expect_s, &untouched));
        EXPECT_FALSE(penumbra_edge(pos, sun_frame::teme, table, entry, true, 0.0, &untouched));
        EXPECT_FALSE(penumbra_edge(pos, sun_frame::teme, table, entry, true, NAN, &untouched));
        EXPECT_EQ(untouched, -1.0);
    }
}

/* ------------------------------------------------------------------ */
/* Phase angle and magnitude */

TEST(Magnitude, PhaseAngleOfPlacedPoints)
{
    /* A satellite 7000 km out on x, its station straight below it: the
     * Sun beyond the satellite (+x) is behind it, seen from the station
     * (180); beside it (+y) at 90; behind the station (-x) at 0; and
     * 45 degrees up from the station's direction at 135. */
    const vec3 sat{7000.0, 0.0, 0.0}, station{6378.0, 0.0, 0.0};
    const double far = 1.5e8;
    struct phase_case {
        vec3 sun;
        double deg;
    } cases[] = {{{7000.0 + far, 0.0, 0.0}, 180.0},
                 {{7000.0, far, 0.0}, 90.0},
                 {{7000.0 - far, 0.0, 0.0}, 0.0},
                 {{7000.0 + far, far, 0.0}, 135.0}};
    for (const phase_case &c : cases) EXPECT_NEAR(phase_angle_deg(sat, station, c.sun), c.deg, 1e-9);
    EXPECT_TRUE(std::isnan(phase_angle_deg(sat, sat, {far, 0.0, 0.0})));
    EXPECT_TRUE(std::isnan(phase_angle_deg({NAN, 0.0, 0.0}, station, {far, 0.0, 0.0})));
}

TEST(Magnitude, WorkedExamples)
{
    /* m = m0 + 5 log10(d / 1000 km) - 2.5 log10(F(p)) - 2.5 log10(f),
     * F(p) = (pi - p) cos p + sin p. Each case's numbers by hand: */
    struct mag_case {
        const char *how;
        double m0, range_km, phase_deg, fraction, expected;
    } cases[] = {
        /* The definition itself: 1000 km, half lit, full sunlight. */
        {"standard conditions", -1.8, 1000.0, 90.0, 1.0, -1.8},
        /* Half the range: 5 log10(0.5) = -1.50515. */
        {"500 km", -1.8, 500.0, 90.0, 1.0, -3.30515},
        /* Twice the range: +1.50515. */
        {"2000 km", -1.8, 2000.0, 90.0, 1.0, -0.29485},
        /* Full phase: F(0) = pi, -2.5 log10(pi) = -1.24287. */
        {"phase 0", 4.0, 1000.0, 0.0, 1.0, 2.75713},
        /* F(60) = (2 pi / 3)(1/2) + sqrt(3)/2 = 1.047198 + 0.866025 =
         * 1.913223; -2.5 log10 = -0.70441. */
        {"phase 60", 4.0, 1000.0, 60.0, 1.0, 3.29559},
        /* F(120) = (pi / 3)(-1/2) + sqrt(3)/2 = -0.523599 + 0.866025 =
         * 0.342427; -2.5 log10 = +1.16358. */
        {"phase 120", 4.0, 1000.0, 120.0, 1.0, 5.16358},
        /* Half the Sun's disc hidden: +2.5 log10(2) = +0.75257. */
        {"half the Sun", 4.0, 1000.0, 90.0, 0.5, 4.75257},
        /* An ISS-like pass overhead-ish: 420 km, phase 45:
         * 5 log10(0.42) = -1.88375; F(45) = (3 pi / 4)(0.707107) +
         * 0.707107 = 2.373188, -2.5 log10 = -0.93833; -1.8 - 1.88375 -
         * 0.93833 = -4.62208. */
        {"ISS at 420 km, phase 45", -1.8, 420.0, 45.0, 1.0, -4.62208},
        /* Faint and far in the penumbra: 3000 km, phase 120, a quarter of
         * the Sun: 6.5 + 5 log10(3) (2.38561) + 1.16358 + 2.5 log10(4)
         * (1.50515) = 11.55434. */
        {"3000 km, phase 120, quarter Sun", 6.5, 3000.0, 120.0, 0.25, 11.55434},
    };
    for (const mag_case &c : cases)
        EXPECT_NEAR(apparent_magnitude(c.m0, c.range_km, c.phase_deg, c.fraction), c.expected, 6e-6) << c.how;
    EXPECT_NEAR(diffuse_sphere_phase(0.0), PI_D, 1e-15);
    EXPECT_NEAR(diffuse_sphere_phase(90.0), 1.0, 1e-15);
    EXPECT_EQ(diffuse_sphere_phase(180.0), 0.0);
}

TEST(Magnitude, NoLightNoGuessAndBadArguments)
{
    /* Wholly in the umbra, or the unlit side face on: no light at all. */
    EXPECT_EQ(apparent_magnitude(-1.8, 500.0, 90.0, 0.0), HUGE_VAL);
    EXPECT_EQ(apparent_magnitude(-1.8, 500.0, 180.0, 1.0), HUGE_VAL);
    /* Without a standard magnitude there is no magnitude. */
    EXPECT_TRUE(std::isnan(apparent_magnitude(NAN, 500.0, 90.0, 1.0)));
    for (double bad_range : {0.0, -5.0, double(NAN), HUGE_VAL})
        EXPECT_TRUE(std::isnan(apparent_magnitude(1.0, bad_range, 90.0, 1.0))) << bad_range;
    for (double bad_phase : {-1.0, 180.5, double(NAN)}) EXPECT_TRUE(std::isnan(apparent_magnitude(1.0, 900.0, bad_phase, 1.0)));
    for (double bad_fraction : {-0.1, 1.1, double(NAN)}) EXPECT_TRUE(std::isnan(apparent_magnitude(1.0, 900.0, 90.0, bad_fraction)));
}

/* ------------------------------------------------------------------ */
/* Magnitudes files */

struct read_result {
    bool ok;
    magnitude_table table;
    std::vector<std::string> warnings;
    std::string message;
};

read_result read_text(const std::string &text, const magnitude_read_options &options = {})
{
    read_result r{};
    r.ok = read_magnitude_text(text, "m.txt", &r.table, &r.warnings, &r.message, options);
    return r;
}

double mag_of(const magnitude_table &t, uint64_t n)
{
    double m = NAN;
    return t.find(n, &m) ? m : NAN;
}

TEST(MagnitudesFile, ReadsTheLayoutsListsUse)
{
    struct layout_case {
        const char *what;
        std::string text;
        magnitude_read_options options;
        std::vector<std::pair<uint64_t, double>> expect;
    } cases[] = {
        {"two columns, comments, blank lines, CRLF, a byte-order mark",
         "\xEF\xBB\xBF# standard magnitudes\r\n25544 -1.8\r\n\r\n  20580 2.5   # HST\r\n",
         {},
         {{25544, -1.8}, {20580, 2.5}}},
        {"a name and sizes after the magnitude, leading zeros",
         "00005  11.0  VANGUARD 1  0.2 0.2\n25544  -1.8  ISS (ZARYA)  109.0 73.0\n",
         {},
         {{5, 11.0}, {25544, -1.8}}},
        {"CSV with a header row, columns in another order, a quoted name with a comma",
         "OBJECT_NAME,NORAD_CAT_ID,RCS,STD_MAG\n\"ISS (ZARYA), MODULE\",25544,LARGE,-1.8\nHST,20580,LARGE,2.5\n",
         {},
         {{25544, -1.8}, {20580, 2.5}}},
        {"tabs and semicolons", "25544\t-1.8\tISS\n20580;2.5;HST\n", {}, {{25544, -1.8}, {20580, 2.5}}},
        {"Alpha-5 and nine digits", "A0001 5.5\n270000123 7.25\n", {}, {{100001, 5.5}, {270000123, 7.25}}},
        {"the magnitude in a field named by the caller", "25544 109.0 -1.8 ISS\n", {1, 3}, {{25544, -1.8}}},
        {"a header in lower case", "catnr mag\n25544 -1.8\n", {}, {{25544, -1.8}}},
    };
    for (const layout_case &c : cases) {
        read_result r = read_text(c.text, c.options);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.message;
        EXPECT_TRUE(r.warnings.empty()) << c.what;
        EXPECT_EQ(r.table.size(), c.expect.size()) << c.what;
        for (const auto &[n, m] : c.expect) EXPECT_EQ(mag_of(r.table, n), m) << c.what << " " << n;
    }
}

TEST(MagnitudesFile, UnknownAndOddEntriesAreLeftOut)
{
    read_result r = read_text("11111\n22222 ?\n33333 -\n44444 99.9 placeholder\n"
                              "55555 3.0\n55555 3.0\n55555 4.0\n66666 -20\n");
    ASSERT_TRUE(r.ok) << r.message;
    for (uint64_t n : {11111u, 22222u, 33333u, 44444u, 66666u}) EXPECT_TRUE(std::isnan(mag_of(r.table, n))) << n;
    EXPECT_EQ(mag_of(r.table, 55555), 3.0);  /* the first kept */
    ASSERT_EQ(r.warnings.size(), 3u);
    EXPECT_EQ(r.warnings[0], "m.txt:4: magnitude 99.9 out of range -15 to 30: left out");
    EXPECT_EQ(r.warnings[1],
              "m.txt:7: catalogue number 55555 given again with another magnitude (line 5 has it): this line is left "
              "out");
    EXPECT_EQ(r.warnings[2], "m.txt:8: magnitude -20 out of range -15 to 30: left out");
}

TEST(MagnitudesFile, FaultsNameFileAndLine)
{
    struct fault_case {
        std::string text;
        std::string message;
    } cases[] = {
        {"25544 -1.8\nISS -1.8\n", "m.txt:2: \"ISS\" is not a catalogue number"},
        {"ISS (ZARYA) -1.8\n",
         "m.txt:1: \"ISS\" is not a catalogue number, and the line is no header naming a catalogue number and a "
         "magnitude column"},
        {"NORAD_CAT_ID,NAME\n25544,ISS\n",
         "m.txt:1: \"NORAD_CAT_ID\" is not a catalogue number, and the line is no header naming a catalogue number "
         "and a magnitude column"},
        {"# list\n25544 bright\n", "m.txt:2: magnitude \"bright\" is not a number"},
        {"25544 -1.8e\n", "m.txt:1: magnitude \"-1.8e\" is not a number"},
        {"5 1.0\n1000000000 1.0\n", "m.txt:2: \"1000000000\" is not a catalogue number"},
        {"5 1.0\n0 1.0\n", "m.txt:2: \"0\" is not a catalogue number"},
        {"25544,\"ISS,-1.8\n", "m.txt:1: a quoted field does not close"},
        {"25544 1.0\n" + std::string(5000, ' ') + "\n", "m.txt:2: line longer than 4096 characters"},
    };
    for (const fault_case &c : cases) {
        magnitude_table t;
        t.put(1, 2.0);
        std::string message;
        EXPECT_FALSE(read_magnitude_text(c.text, "m.txt", &t, nullptr, &message)) << c.text;
        EXPECT_EQ(message, c.message);
        /* A failed read leaves the table as it was. */
        EXPECT_EQ(t.size(), 1u);
        EXPECT_EQ(mag_of(t, 1), 2.0);
    }
    std::string message;
    magnitude_table t;
    EXPECT_FALSE(read_magnitude_text("1 2\n", "m.txt", &t, nullptr, &message, {2, 2}));
    EXPECT_EQ(message, "m.txt: the catalogue number and the magnitude need two different fields");
}

TEST(MagnitudesFile, FileReadAfterAnotherSourceOverridesIt)
{
    /* The OMM values go in first; the user's file, read after, wins for
     * the numbers it names and keeps the rest. */
    magnitude_table t;
    t.put(25544, -1.3);
    t.put(20580, 2.0);
    const std::string dir = make_temp_dir();
    std::string path = dir + "/mags.txt";
    write_file(path, "25544 -1.8\n");
    std::string message;
    ASSERT_TRUE(read_magnitude_file(path, &t, nullptr, &message)) << message;
    EXPECT_EQ(mag_of(t, 25544), -1.8);
    EXPECT_EQ(mag_of(t, 20580), 2.0);
    EXPECT_FALSE(read_magnitude_file(dir + "/none.txt", &t, nullptr, &message));
    EXPECT_EQ(message.rfind(dir + "/none.txt: ", 0), 0u) << message;
}

TEST(MagnitudesFile, OmmParameterNames)
{
    for (const char *name : {"STD_MAG", "USER_DEFINED_STD_MAG", "user_defined_stdmag", "Standard_Magnitude",
                             "INTRINSIC_MAG", " STD_MAGNITUDE "})
        EXPECT_TRUE(omm_magnitude_parameter(name)) << name;
    for (const char *name : {"MAG_MAX", "USER_DEFINED_", "USER_DEFINED_RCS", "MAGNITUDE_MAX", ""})
        EXPECT_FALSE(omm_magnitude_parameter(name)) << name;
    double m = 0.0;
    std::string what;
    EXPECT_TRUE(parse_standard_magnitude(" -1.80 ", &m, &what));
    EXPECT_EQ(m, -1.8);
    EXPECT_FALSE(parse_standard_magnitude("nan", &m, &what));
    EXPECT_EQ(what, "magnitude \"nan\" is not a number");
    EXPECT_FALSE(parse_standard_magnitude("31", &m, &what));
    EXPECT_EQ(what, "magnitude 31 out of range -15 to 30");
    EXPECT_EQ(m, -1.8);
}

} // namespace
