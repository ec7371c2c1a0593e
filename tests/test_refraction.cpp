/* Refraction against the Astronomical Almanac's formula for higher
 * elevations, the standard altitude of rising and setting, and a peer;
 * the two directions against each other; the atmosphere's limits. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "refraction.h"

namespace {

constexpr double ARCMIN = 1.0 / 60.0;  /* degrees */

refraction_atmosphere air(double p, double t)
{
    refraction_atmosphere a;
    std::string why;
    EXPECT_TRUE(make_atmosphere(p, t, &a, &why)) << why;
    return a;
}

TEST(Refraction, AgreesWithTheAlmanacsFormulaAboveFifteenDegrees)
{
    /* The Astronomical Almanac (section B, refraction) gives for
     * apparent elevations above 15 degrees R = 0.00452 P / ((273 + T)
     * tan h) degrees, the first term of the tangent series: it leaves out
     * the -0.067" tan^3 z term, 2" at 15 degrees, and is a tenth of an
     * arcsecond near the zenith. Agreement to 0.035' everywhere, to
     * 0.01' from 20 to 70 degrees, in the formula's air and in cold
     * dense and thin warm air (the scaling with P and T). */
    struct air_case {
        double p, t;
    } airs[] = {{1010.0, 10.0}, {1040.0, -25.0}, {850.0, 35.0}};
    for (const air_case &a : airs) {
        refraction_atmosphere atm = air(a.p, a.t);
        double k = a.p / 1010.0 * 283.0 / (273.0 + a.t);
        for (double h = 15.0; h <= 89.9; h += 0.5) {
            double almanac = 0.00452 * a.p / ((273.0 + a.t) * std::tan(h * M_PI / 180.0));
            double tol = (h >= 20.0 && h <= 70.0 ? 0.01 : 0.035) * ARCMIN * k;
            EXPECT_NEAR(refraction_of_apparent_deg(atm, h), almanac, tol) << h << " at " << a.p << " mbar " << a.t;
        }
    }
}

TEST(Refraction, StandardAltitudeOfRisingAndTheTablesMeanValues)
{
    refraction_atmosphere standard;
    /* A star rises when its true altitude is -0 34' (Meeus, Astronomical
     * Algorithms, ch. 15: the adopted mean refraction at the horizon);
     * Bennett's formula gives 34.46'. */
    EXPECT_NEAR(true_elevation_deg(standard, 0.0), -34.0 * ARCMIN, 0.5 * ARCMIN);
    /* Mean refraction of the tables at 10 degrees (5.3') and 45 degrees
     * (58", the constant of refraction), as the Nautical Almanac's
     * altitude corrections print them. */
    EXPECT_NEAR(refraction_of_apparent_deg(standard, 10.0), 5.3 * ARCMIN, 0.05 * ARCMIN);
    EXPECT_NEAR(refraction_of_apparent_deg(standard, 45.0) * 3600.0, 58.2, 0.5);
    EXPECT_EQ(refraction_of_apparent_deg(standard, 90.0), 0.0);
}

TEST(Refraction, AgainstAPeer)
{
    /* PyEphem 4.1.4 (python3-ephem), 1010 mbar and 10 C, a fixed star
     * computed with and without air from 52.2 N, 0.12 E on 2018-01-25:
     * (true altitude, its refraction in arcminutes). Its formula is
     * another fit to the same tables; they part by up to 0.25' below 3
     * degrees (about 0.1 s of an ISS rise) and 0.06' above. */
    struct peer_case {
        double el_true, r_arcmin;
    } cases[] = {{-0.99619, 39.098}, {-0.50798, 33.487}, {0.00239, 28.648}, {0.49069, 24.856},
                 {1.00103, 21.613},  {1.99924, 16.876},  {5.01157, 9.530},  {10.00744, 5.231},
                 {19.99841, 2.653},  {29.99955, 1.674}};
    refraction_atmosphere standard;
    for (const peer_case &c : cases) {
        double lift = apparent_elevation_deg(standard, c.el_true) - c.el_true;
        double tol = c.el_true < 3.0 ? 0.3 : 0.1;
        EXPECT_NEAR(lift / ARCMIN, c.r_arcmin, tol) << c.el_true;
    }
}

TEST(Refraction, BothDirectionsInvertEachOtherAndStayMonotonic)
{
    /* Over every elevation, through the formula's end at -1 degree, the
     * taper to -6 and the zenith, in three airs: the apparent elevation
     * of a true one maps back to it, rises with it, and is never below
     * it; below -6 degrees nothing changes. */
    for (const refraction_atmosphere &atm : {air(1010.0, 10.0), air(1200.0, -90.0), air(600.0, 60.0)}) {
        double prev = -HUGE_VAL;
        for (double t = -90.0; t <= 90.0; t += 0.001) {
            double app = apparent_elevation_deg(atm, t);
            ASSERT_NEAR(true_elevation_deg(atm, app), t, 1e-9) << t;
            ASSERT_GE(app, t);
            ASSERT_LE(app, 90.0);
            ASSERT_GT(app, prev) << t;
            prev = app;
            if (t <= REFRACTION_ZERO_DEG) {
                ASSERT_EQ(app, t);
            }
        }
    }
    /* No air, no lift; NaN stays NaN. */
    refraction_atmosphere vacuum = air(0.0, 10.0);
    EXPECT_EQ(apparent_elevation_deg(vacuum, 0.3), 0.3);
    EXPECT_EQ(true_elevation_deg(vacuum, 0.3), 0.3);
    EXPECT_TRUE(std::isnan(apparent_elevation_deg(refraction_atmosphere{}, NAN)));
    EXPECT_TRUE(std::isnan(true_elevation_deg(refraction_atmosphere{}, NAN)));
}

TEST(Refraction, AtmosphereOutOfRangeIsRefused)
{
    struct bad_case {
        double p, t;
        const char *word;
    } cases[] = {{-1.0, 10.0, "pressure"}, {1300.0, 10.0, "pressure"}, {NAN, 10.0, "pressure"},
                 {1010.0, -100.0, "temperature"}, {1010.0, 70.0, "temperature"}, {1010.0, NAN, "temperature"}};
    for (const bad_case &c : cases) {
        refraction_atmosphere a = air(900.0, 0.0);
        std::string why;
        EXPECT_FALSE(make_atmosphere(c.p, c.t, &a, &why)) << c.p << " " << c.t;
        EXPECT_NE(why.find(c.word), std::string::npos) << why;
        EXPECT_EQ(a.pressure_mbar, 900.0);
    }
}

} // namespace
