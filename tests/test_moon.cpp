/* The Moon against Meeus's worked examples and a peer; the sky at a
 * station. */
#include <gtest/gtest.h>

#include <cmath>

#include <erfa.h>

#include "moon.h"
#include "sky_geometry.h"

namespace {

using namespace skytest;

TEST(Moon, MeeusExamples47aAnd48a)
{
    /* 1992 April 12, 0h TD (TT; UTC 58.184 s earlier: TAI - UTC was 26 s).
     * Meeus, Astronomical Algorithms, 2nd ed., example 47.a: geocentric
     * right ascension 134.688470, declination +13.768368 (true equator
     * and equinox of date, no aberration), distance 368409.7 km; example
     * 48.a: illuminated fraction 0.6786. */
    const double tt = 48724.0;
    const double utc = tt - (26.0 + 32.184) * SECOND;
    vec3 r{};
    ASSERT_TRUE(moon_teme(utc, &r));
    /* TEME back to the true equinox. */
    vec3 tod = rotate_z(-eraEqeq94(MJD_ZERO_JD, tt), r);
    double ra = std::atan2(tod.y, tod.x) * R2D;
    if (ra < 0.0) ra += 360.0;
    double dec = std::asin(tod.z / norm(tod)) * R2D;
    EXPECT_NEAR(ra, 134.688470, 0.003);
    EXPECT_NEAR(dec, 13.768368, 0.003);
    EXPECT_NEAR(norm(r), 368409.7, 2.0);
    EXPECT_NEAR(moon_illuminated_fraction(r, sun_at(utc)), 0.6786, 0.0001);
}

TEST(Moon, SkyAtAStationAgainstAPeer)
{
    /* PyEphem 4.1.4 (python3-ephem) at 52.2 N, 0.12 E, 20 m, no air
     * (pressure 0): the Moon's azimuth, altitude and illuminated fraction
     * (moon_phase) and the Sun's altitude. PyEphem's places are apparent
     * (aberration, 20"), ours geometric: within 0.01 degree. Its
     * illuminated fraction runs up to 0.0021 above ours (and 0.0004 above
     * Meeus's 0.6786 of example 48.a, which ours meets to 1e-4): 0.003. */
    struct peer_case {
        int y, mo, d, h, mi, s;
        double moon_az, moon_el, fraction, sun_el;
    } cases[] = {
        {2018, 1, 24, 20, 0, 0, 221.08785, 38.10280, 0.491673, -31.45556},
        {2018, 1, 27, 18, 30, 0, 134.61950, 48.03257, 0.804083, -17.05597},
        {2018, 1, 29, 20, 4, 32, 124.85007, 46.44579, 0.956920, -30.99027},
        {2018, 1, 31, 13, 30, 0, 19.52171, -19.74681, 0.999992, 18.51003},
        {2018, 7, 27, 20, 30, 0, 129.78798, 3.89393, 0.999997, -4.71769},
        {2019, 3, 1, 6, 0, 0, 148.38616, 9.63433, 0.241511, -7.89491},
    };
    site cambridge = make(52.2, 0.12, 20.0);
    sun_table table(58142.0, 58150.0);  /* covers the January cases; the rest use the direct Sun */
    for (const peer_case &c : cases) {
        double t = mjd(c.y, c.mo, c.d, c.h, c.mi, c.s);
        sky_conditions sky{};
        ASSERT_TRUE(sky_at(cambridge, t, table, &sky));
        EXPECT_NEAR(sky.moon_el_deg, c.moon_el, 0.01) << c.d;
        EXPECT_NEAR(sky.moon_az_deg, c.moon_az, 0.01 / std::cos(c.moon_el / R2D)) << c.d;
        EXPECT_NEAR(sky.moon_fraction, c.fraction, 0.003) << c.d;
        EXPECT_NEAR(sky.sun_el_deg, c.sun_el, 0.01) << c.d;
    }
    sky_conditions untouched{1.0, 2.0, 3.0, 0.5};
    EXPECT_FALSE(sky_at(cambridge, NAN, table, &untouched));
    EXPECT_EQ(untouched.moon_el_deg, 3.0);
}

} // namespace
