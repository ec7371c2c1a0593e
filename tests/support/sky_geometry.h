/* Test helpers for the sky's geometry: vectors, calendar dates, the
 * direct Sun, stations and ideal circular orbits placed against the Sun.
 * Shared by the tests of the Sun, the shadow, brightness and the visible
 * parts of passes. */
#ifndef TEST_SUPPORT_SKY_GEOMETRY_H
#define TEST_SUPPORT_SKY_GEOMETRY_H

#include "frames.h"
#include "sky.h"

namespace skytest {

constexpr double SECOND = 1.0 / 86400.0;  /* days */
constexpr double R2D = 57.29577951308232;
constexpr double PI_D = 3.141592653589793;
constexpr double GM_EARTH = 398600.4418;  /* km^3/s^2 */

inline vec3 add(const vec3 &a, const vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 scale(double k, const vec3 &a) { return {k * a.x, k * a.y, k * a.z}; }
inline double dot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 cross(const vec3 &a, const vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(const vec3 &a);
vec3 unit(const vec3 &a);
double angle(const vec3 &a, const vec3 &b);

/* MJD of a calendar date and time of day (UTC). */
double mjd(int y, int mo, int d, double h = 0, double mi = 0, double s = 0);
/* The direct Sun in TEME (a test failure when it cannot be had). */
sun_position sun_at(double t);
/* A station (a test failure when make_site refuses it). */
site make(double lat, double lon, double h_m = 0.0);

/* A circular orbit of radius r_km whose plane makes the angle beta with
 * the Sun's direction at t0, passing the point under the Sun at t0; in
 * TEME. The Sun moves a degree a day, so beta drifts slowly. */
position_fn circular_orbit(double t0, double r_km, double beta_deg);
/* A circular orbit from its inclination and node (degrees), TEME. */
position_fn orbit_from_node(double t0, double r_km, double incl_deg, double node_deg);
/* The mean motion of a circular orbit of radius r_km, rad/s. */
double circular_rate(double r_km);

} // namespace skytest

#endif
