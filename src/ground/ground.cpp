/*
 * ground - subpoints, footprints, the subsolar point and the night's edge.
 */
#include "ground.h"

#include <algorithm>
#include <cmath>

#include <erfa.h>
#include <erfam.h>

#include "constants.h"
#include "keplr.h"

namespace {

constexpr double MIN_RADIUS_KM = 1.0;       /* nearer the centre a place has no meaning */
constexpr int FOOTPRINT_MAX_POINTS = 3600;
constexpr double FOOTPRINT_TOL_DEG = 1e-7;  /* bisection ends, degrees of arc (1 cm) */
constexpr int BISECTION_MAX = 64;           /* 180 degrees halved 64 times is far below the tolerance */

// The result lies in [-180, 180), so 180 itself becomes -180. For 190, fmod(370, 360) is 10 and
// the result is -170.
double wrap180(double lon)
{
    double l = std::fmod(lon + 180.0, 360.0);
    // fmod keeps the sign of its first argument: -190 gives -10 here, which becomes 350 and then
    // 170.
    if (l < 0.0) l += 360.0;
    return l - 180.0;
}

/* The sine of the elevation of `sat` seen from the ground (height 0) at p. */
double sin_elevation(const vec3 &sat, const geo_point &p)
{
    site s{};
    if (!make_site(p.lat_deg, p.lon_deg, 0.0, &s, nullptr)) return std::nan("");
    vec3 d{sat.x - s.ecef_km.x, sat.y - s.ecef_km.y, sat.z - s.ecef_km.z};
    // The projection on the local vertical, built from the site's latitude and longitude; divided
    // by the distance it is the sine, so no arcsine is needed to compare elevations.
    double up = d.x * s.cos_lat * s.cos_lon + d.y * s.cos_lat * s.sin_lon + d.z * s.sin_lat;
    double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return len > 0.0 ? up / len : 1.0;
}

} // namespace

vec3 model_to_ecef(sun_frame frame, double mjd_utc, const vec3 &r)
{
    if (frame == sun_frame::teme) return teme_to_ecef(mjd_utc, r);
    return rotate_z(time_to_GST(mjd_utc), r);
}

bool geodetic_of(const vec3 &ecef_km, geo_height *out)
{
    // *out is written only on success; each failure leaves it as it was.
    if (!std::isfinite(ecef_km.x) || !std::isfinite(ecef_km.y) || !std::isfinite(ecef_km.z)) return false;
    if (std::sqrt(ecef_km.x * ecef_km.x + ecef_km.y * ecef_km.y + ecef_km.z * ecef_km.z) < MIN_RADIUS_KM)
        return false;
    // ERFA takes metres and returns radians and metres.
    double xyz[3] = {ecef_km.x * METRES_PER_KM, ecef_km.y * METRES_PER_KM, ecef_km.z * METRES_PER_KM};
    double elong = 0.0, phi = 0.0, height = 0.0;
    if (eraGc2gd(ERFA_WGS84, xyz, &elong, &phi, &height) != 0) return false;
    out->lat_deg = phi * RADIANS_TO_DEGREES;
    out->lon_deg = wrap180(elong * RADIANS_TO_DEGREES);
    out->height_km = height / METRES_PER_KM;
    return true;
}

// Great-circle steps on a sphere, with azimuth clockwise from north. From 0, 0 at azimuth 90 over
// 90 degrees, sin_lat2 is 0 and the longitude grows by 90.
geo_point destination(const geo_point &from, double az_deg, double dist_deg)
{
    double lat1 = from.lat_deg * DEGREES_TO_RADIANS, lon1 = from.lon_deg * DEGREES_TO_RADIANS;
    double az = az_deg * DEGREES_TO_RADIANS, d = dist_deg * DEGREES_TO_RADIANS;
    double sin_lat2 = std::sin(lat1) * std::cos(d) + std::cos(lat1) * std::sin(d) * std::cos(az);
    // Rounding can carry the sum just past 1 near a pole, where asin would return NaN.
    sin_lat2 = std::fmax(-1.0, std::fmin(1.0, sin_lat2));
    double lat2 = std::asin(sin_lat2);
    double lon2 = lon1 + std::atan2(std::sin(az) * std::sin(d) * std::cos(lat1), std::cos(d) - std::sin(lat1) * sin_lat2);
    return {lat2 * RADIANS_TO_DEGREES, wrap180(lon2 * RADIANS_TO_DEGREES)};
}

bool footprint_ring(const vec3 &sat_ecef_km, double horizon_deg, int points, std::vector<geo_point> *ring)
{
    ring->clear();
    // Written as a negated range so that a NaN horizon is refused too. The ring is already
    // cleared, so a refusal leaves it empty.
    if (!(horizon_deg >= -1.0 && horizon_deg <= 89.0) || points < 3 || points > FOOTPRINT_MAX_POINTS) return false;
    geo_height sub{};
    if (!geodetic_of(sat_ecef_km, &sub) || !(sub.height_km > 0.0)) return false;
    const geo_point centre{sub.lat_deg, sub.lon_deg};
    const double sin_h = std::sin(horizon_deg * DEGREES_TO_RADIANS);
    ring->reserve(static_cast<size_t>(points));
    for (int k = 0; k < points; ++k) {
        // The first point is not repeated at the end: 4 points lie at 0, 90, 180 and 270.
        double az = 360.0 * k / points;
        /* At the subpoint the satellite is at the zenith; on the far side
         * of the Earth it is below any horizon: the edge lies between. */
        double lo = 0.0, hi = 180.0;
        // 31 halvings bring 180 degrees down to about 8.4e-8, under the tolerance.
        for (int i = 0; i < BISECTION_MAX && hi - lo > FOOTPRINT_TOL_DEG; ++i) {
            double mid = 0.5 * (lo + hi);
            double s = sin_elevation(sat_ecef_km, destination(centre, az, mid));
            if (std::isless(s, sin_h)) hi = mid;
            else lo = mid;
        }
        ring->push_back(destination(centre, az, 0.5 * (lo + hi)));
    }
    return true;
}

bool subsolar_point(double mjd_utc, geo_point *out)
{
    sun_position sun{};
    if (!sun_teme(mjd_utc, &sun)) return false;
    vec3 u = teme_to_ecef(mjd_utc, sun.u);
    // Only the direction of u counts, not its length. The distant Sun stands overhead where the
    // ellipsoid's normal points along u, so this angle is already the geodetic latitude.
    double lat = std::atan2(u.z, std::sqrt(u.x * u.x + u.y * u.y));
    out->lat_deg = lat * RADIANS_TO_DEGREES;
    out->lon_deg = wrap180(std::atan2(u.y, u.x) * RADIANS_TO_DEGREES);
    return true;
}

std::vector<geo_point> night_ring(const geo_point &subsolar, double sun_el_deg)
{
    // A Sun elevation above 0 counts as 0, and so does NaN, since fmin returns its other argument.
    double el = std::fmax(-90.0, std::fmin(0.0, sun_el_deg));
    geo_point anti{-subsolar.lat_deg, wrap180(subsolar.lon_deg + 180.0)};
    // The Sun stands at el at 90 - el degrees from the subsolar point, hence 90 + el from the
    // opposite one: -18 gives a circle of radius 72.
    double radius = 90.0 + el;
    /* Points every NIGHT_RING_STEP_DEG of arc along the circle, at least 8. */
    double circumference = 360.0 * std::sin(radius * DEGREES_TO_RADIANS);
    // At -90 the radius is 0 and the 8 points coincide.
    int n = std::max(8, static_cast<int>(std::ceil(circumference / NIGHT_RING_STEP_DEG)));
    std::vector<geo_point> ring;
    ring.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) ring.push_back(destination(anti, 360.0 * k / n, radius));
    return ring;
}
