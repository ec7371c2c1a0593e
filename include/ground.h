/*
 * ground.h - where on the Earth: the point under a satellite, the ground
 * from which it is seen above a horizon, the point under the Sun and the
 * night side, for maps.
 *
 * Places are geodetic on WGS-84: latitude north positive, longitude east
 * positive in -180..180, degrees. Earth-fixed vectors are km on the axes
 * of frames.h (the pole, Greenwich). Every function is pure and safe from
 * any number of threads.
 */
#ifndef GROUND_H
#define GROUND_H

#include <vector>

#include "frames.h"
#include "sky.h"

/* A place on the ground. */
struct geo_point {
    double lat_deg;
    double lon_deg;
};

/* A place above the ground: geodetic latitude, longitude and height. */
struct geo_height {
    double lat_deg;
    double lon_deg;
    double height_km;
};

constexpr int FOOTPRINT_POINTS = 72;    /* points of a footprint's ring: every 5 degrees of azimuth */
constexpr double NIGHT_RING_STEP_DEG = 2.0;  /* spacing of a night edge's points, degrees of arc */

/*
 * model_to_ecef: a position in the frame of an orbit model turned into
 * Earth-fixed axes.
 *
 * Given:
 *   frame    sun_frame  teme (SGP4) or keplr (the family's model)
 *   mjd_utc  double     the time, MJD (UTC)
 *   r        vec3       the position in that frame, km
 * Returned (function value):
 *            vec3       the Earth-fixed position, km
 * Notes:
 *   1. TEME: teme_to_ecef (R3 of GMST82).
 *   2. The family's frame is tied to the Earth by its own sidereal angle
 *      (teme_to_keplr): r_ecef = R3(time_to_GST(t)) r.
 */
vec3 model_to_ecef(sun_frame frame, double mjd_utc, const vec3 &r);

/*
 * geodetic_of: the geodetic place of an Earth-fixed position.
 *
 * Given:
 *   ecef_km  vec3        Earth-fixed position, km
 * Returned:
 *   out      geo_height  latitude, longitude (degrees) and height above
 *                        the WGS-84 ellipsoid (km)
 * Returned (function value):
 *            bool        false for a position that is not finite or too
 *                        near the Earth's centre (*out unchanged)
 * Notes:
 *   The point under a satellite ("subpoint"): the foot of the normal to
 *   the ellipsoid through it, so that the satellite is at the zenith of
 *   the place there.
 * References:
 *   ERFA eraGc2gd (Fukushima, T., 2006, J. Geodesy 79, 689-693).
 */
bool geodetic_of(const vec3 &ecef_km, geo_height *out);

/*
 * footprint_ring: the edge of the ground from which a satellite is seen
 * at or above an elevation.
 *
 * Given:
 *   sat_ecef_km  vec3    the satellite, Earth-fixed, km
 *   horizon_deg  double  the elevation of the edge, -1..89 degrees
 *   points       int     how many points, at equal azimuths about the
 *                        subpoint (3 to 3600)
 * Returned:
 *   ring         vector  the points, starting due north of the subpoint
 *                        and going clockwise seen from above (east
 *                        next), so that the footprint lies to the right
 *                        of the ring's travel
 * Returned (function value):
 *               bool     false when the satellite is not above the
 *                        ground, the horizon is out of range or the
 *                        position is not finite (*ring empty)
 * Notes:
 *   1. Each point lies on the ellipsoid (height 0) along a great-circle
 *      bearing from the subpoint, at the distance where the satellite's
 *      geometric elevation (against the ellipsoid's normal there) equals
 *      horizon_deg, found by bisection to 1e-7 degrees of arc: the edge
 *      is exact on WGS-84, not a circle on a sphere.
 *   2. The elevation falls as the distance grows along any bearing, so
 *      there is one such point; for a satellite far out (a
 *      geostationary one) it lies some 81 degrees from the subpoint.
 */
bool footprint_ring(const vec3 &sat_ecef_km, double horizon_deg, int points, std::vector<geo_point> *ring);

/*
 * subsolar_point: the place where the Sun stands at the zenith.
 *
 * Given:
 *   mjd_utc  double     time, MJD (UTC)
 * Returned:
 *   out      geo_point  the place
 * Returned (function value):
 *            bool       false when sun_teme fails (*out unchanged)
 * Notes:
 *   The geodetic latitude is the angle of the Sun's direction to the
 *   equator (a normal of the ellipsoid points along it there): the
 *   Sun's geocentric declination on Earth-fixed axes; the longitude is
 *   that of its direction. Geometric, as sun_teme (no aberration; the
 *   Sun's parallax, 8.8 arcseconds, left out).
 */
bool subsolar_point(double mjd_utc, geo_point *out);

/*
 * night_ring: the edge of the part of the Earth where the Sun stands
 * below an elevation, on a spherical Earth.
 *
 * Given:
 *   subsolar    geo_point  the subsolar point
 *   sun_el_deg  double     the Sun's elevation at the edge, -90..0 (0:
 *                          the terminator; -6, -12, -18: the ends of
 *                          civil, nautical and astronomical twilight)
 * Returned (function value):
 *               vector     the ring: a circle of angular radius 90 +
 *                          sun_el_deg about the antisolar point, points
 *                          every NIGHT_RING_STEP_DEG of arc, clockwise
 *                          seen from above, the night to its right
 * Notes:
 *   On the sphere the Sun's elevation at angular distance d from the
 *   subsolar point is 90 - d (its parallax neglected): the edge is a
 *   small circle. Against the ellipsoid's normals the terminator shifts
 *   by up to 0.19 degree of latitude (the angle between geodetic and
 *   geocentric verticals), under a pixel of a world map.
 */
std::vector<geo_point> night_ring(const geo_point &subsolar, double sun_el_deg);

/*
 * destination: the place at angular distance dist_deg from `from` along
 * the great circle leaving it at azimuth az_deg (from north through
 * east), on the sphere; longitude in -180..180.
 */
geo_point destination(const geo_point &from, double az_deg, double dist_deg);

#endif
