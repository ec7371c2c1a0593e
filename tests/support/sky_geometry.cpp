/*
 * Builds the fixtures of the sky tests: vector measures, dates, Sun positions, stations and orbits
 * as functions of time. The wrappers report a failed call as a non-fatal test failure and still
 * return a value.
 */
#include "sky_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <erfa.h>

namespace skytest {

double norm(const vec3 &a) { return std::sqrt(dot(a, a)); }
vec3 unit(const vec3 &a) { return scale(1.0 / norm(a), a); }
// The atan2 form stays accurate near 0 and 180 degrees, where acos of the dot product loses
// digits.
double angle(const vec3 &a, const vec3 &b) { return std::atan2(norm(cross(a, b)), dot(a, b)); }

double mjd(int y, int mo, int d, double h, double mi, double s)
{
    double djm0 = 0.0, djm = 0.0;
    EXPECT_EQ(eraCal2jd(y, mo, d, &djm0, &djm), 0);
    return djm + (h * 3600.0 + mi * 60.0 + s) * SECOND;
}

sun_position sun_at(double t)
{
    sun_position s{};
    EXPECT_TRUE(sun_teme(t, &s)) << t;
    return s;
}

site make(double lat, double lon, double h_m)
{
    site s{};
    std::string why;
    EXPECT_TRUE(make_site(lat, lon, h_m, &s, &why)) << why;
    return s;
}

double circular_rate(double r_km) { return std::sqrt(GM_EARTH / (r_km * r_km * r_km)); }

position_fn circular_orbit(double t0, double r_km, double beta_deg)
{
    vec3 u = sun_at(t0).u;
    vec3 e1 = unit(cross({0.0, 0.0, 1.0}, u));
    double b = beta_deg / R2D;
    // e1 is at right angles to the Sun, so leaning the normal by b towards the Sun gives dot(u, n)
    // = sin(b): at beta 0 the Sun lies in the plane.
    vec3 n = add(scale(std::sin(b), u), scale(std::cos(b), e1));
    // The Sun's direction projected onto the plane; it shrinks to nothing as beta nears 90
    // degrees.
    vec3 p = unit(add(u, scale(-dot(u, n), n)));
    vec3 q = cross(n, p);
    double rate = circular_rate(r_km) * 86400.0;  /* rad/day */
    return [=](double t) {
        double a = rate * (t - t0);
        return add(scale(r_km * std::cos(a), p), scale(r_km * std::sin(a), q));
    };
}

position_fn orbit_from_node(double t0, double r_km, double incl_deg, double node_deg)
{
    double i = incl_deg / R2D, o = node_deg / R2D;
    vec3 p{std::cos(o), std::sin(o), 0.0};
    vec3 q{-std::cos(i) * std::sin(o), std::cos(i) * std::cos(o), std::sin(i)};
    double rate = circular_rate(r_km) * 86400.0;
    return [=](double t) {
        double a = rate * (t - t0);
        return add(scale(r_km * std::cos(a), p), scale(r_km * std::sin(a), q));
    };
}

} // namespace skytest
