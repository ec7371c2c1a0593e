/*
 * frames - TEME and Earth-fixed axes, WGS-84 stations and look angles.
 * The contracts are on the declarations in frames.h.
 */
#include "frames.h"

#include <cmath>

#include <erfa.h>
#include <erfam.h>

namespace {

constexpr double KM_PER_M = 1e-3;
constexpr double DEG_PER_RAD = 57.29577951308232;    /* 180 / pi */
constexpr double FULL_CIRCLE_DEG = 360.0;

/* East, north and up components of an Earth-fixed offset from the site. */
vec3 enu(const site &s, const vec3 &d)
{
    // The offset is turned about z by the longitude, which splits it into east and outward parts,
    // and then tilted by the latitude. At latitude 0, longitude 0, an offset of (1, 0, 0) gives t
    // = 1, so e = 0, n = 0, u = 1.
    double e = s.cos_lon * d.y - s.sin_lon * d.x;
    double t = s.cos_lon * d.x + s.sin_lon * d.y;  /* along the meridian plane's outward axis */
    double n = s.cos_lat * d.z - s.sin_lat * t;
    double u = s.cos_lat * t + s.sin_lat * d.z;
    return {e, n, u};
}

/* Azimuth 0 <= az < 360 (degrees) of a horizontal east/north pair. */
double azimuth_deg(double east, double north)
{
    // East is the first argument so that the angle runs clockwise from north: (1, 0) gives 90, and
    // (-1, 0) gives -90, which becomes 270 below.
    double az = std::atan2(east, north) * DEG_PER_RAD;
    if (az < 0.0) az += FULL_CIRCLE_DEG;
    /* -tiny + 360 rounds to 360 itself. */
    if (az >= FULL_CIRCLE_DEG) az = 0.0;
    return az;
}

vec3 sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

} // namespace

// Turns the axes, not the vector: a quarter turn takes (1, 0, 0) to (0, -1, 0). The inverse is the
// same call with the angle negated.
vec3 rotate_z(double angle, const vec3 &p)
{
    double c = std::cos(angle), s = std::sin(angle);
    return {c * p.x + s * p.y, c * p.y - s * p.x, p.z};
}

double gmst82(double mjd_utc) { return eraGmst82(MJD_ZERO_JD, mjd_utc); }

namespace {
/* The IAU 1982 GMST polynomial's coefficients (seconds, Julian
 * centuries), as eraGmst82 takes them. */
constexpr double GMST82_B = 8640184.812866;
constexpr double GMST82_C = 0.093104;
constexpr double GMST82_D = -6.2e-6;
constexpr double SECONDS_PER_DAY = 86400.0;
} // namespace

sidereal_clock sidereal_clock_at(double mjd_ref)
{
    /* The centuries as eraGmst82 forms them from (2400000.5, mjd). */
    double t = (mjd_ref + (MJD_ZERO_JD - ERFA_DJ00)) / ERFA_DJC;
    return {mjd_ref, gmst82(mjd_ref), t};
}

// The result is not reduced to one turn, so it keeps growing with the days from mjd_ref. One day
// on from t near 0, the sum is about 86400 + 236.56 seconds of time, a full turn and a little
// more.
double sidereal_angle(const sidereal_clock &c, double mjd_utc)
{
    const double days = mjd_utc - c.mjd_ref;
    const double dt = days / ERFA_DJC;
    // The differences of the squares and cubes are expanded by hand with dt factored out, so two
    // large, nearly equal values are never subtracted.
    const double t = c.t_ref;
    /* poly(t + dt) - poly(t), with the day's own turn of UT1 */
    const double poly = dt * (GMST82_B + GMST82_C * (2.0 * t + dt) + GMST82_D * (3.0 * t * t + (3.0 * t + dt) * dt));
    return c.angle_ref + ERFA_DS2R * (SECONDS_PER_DAY * days + poly);
}

vec3 teme_to_ecef(double mjd_utc, const vec3 &r) { return rotate_z(gmst82(mjd_utc), r); }

vec3 ecef_to_teme(double mjd_utc, const vec3 &r) { return rotate_z(-gmst82(mjd_utc), r); }

void teme_to_ecef_pv(double mjd_utc, const vec3 &r, const vec3 &v, vec3 *r_ecef, vec3 *v_ecef)
{
    double g = gmst82(mjd_utc);
    vec3 re = rotate_z(g, r);
    vec3 ve = rotate_z(g, v);
    /* Subtract w x r, w along +z. */
    ve.x += EARTH_ROTATION_RAD_S * re.y;
    // Both terms need the already rotated position. The results stay in locals until the end, so
    // the outputs may overwrite the inputs.
    ve.y -= EARTH_ROTATION_RAD_S * re.x;
    *r_ecef = re;
    *v_ecef = ve;
}

// `out` is written only on success and `why` only on failure; `why` may be null.
bool make_site(double lat_deg, double lon_deg, double height_m, site *out, std::string *why)
{
    auto fail = [why](const std::string &text) {
        if (why) *why = text;
        return false;
    };
    // This must come first: a NaN compares false with every bound and would pass the range tests
    // below.
    if (!std::isfinite(lat_deg) || !std::isfinite(lon_deg) || !std::isfinite(height_m))
        return fail("station coordinates must be finite numbers");
    if (lat_deg < -90.0 || lat_deg > 90.0)
        return fail("latitude " + std::to_string(lat_deg) + " is outside -90..90 degrees");
    if (height_m < SITE_HEIGHT_MIN_M || height_m > SITE_HEIGHT_MAX_M)
        return fail("height " + std::to_string(height_m) + " m is outside " +
                    std::to_string(SITE_HEIGHT_MIN_M) + ".." + std::to_string(SITE_HEIGHT_MAX_M) + " m");
    // Any finite longitude is accepted and wrapped into -180..180: 270 becomes -90.
    double lon = std::remainder(lon_deg, FULL_CIRCLE_DEG);
    double phi = lat_deg / DEG_PER_RAD, lam = lon / DEG_PER_RAD;
    double xyz[3];
    // ERFA takes longitude before latitude, and works in metres.
    if (eraGd2gc(ERFA_WGS84, lam, phi, height_m, xyz) != 0)
        return fail("station coordinates cannot be placed on the WGS-84 ellipsoid");
    site s{};
    s.lat_deg = lat_deg;
    s.lon_deg = lon;
    s.height_m = height_m;
    s.sin_lat = std::sin(phi);
    s.cos_lat = std::cos(phi);
    s.sin_lon = std::sin(lam);
    s.cos_lon = std::cos(lam);
    s.ecef_km = {xyz[0] * KM_PER_M, xyz[1] * KM_PER_M, xyz[2] * KM_PER_M};
    *out = s;
    return true;
}

look_angles look_at(const site &s, double mjd_utc, const vec3 &r, const vec3 &v)
{
    vec3 re, ve;
    teme_to_ecef_pv(mjd_utc, r, v, &re, &ve);
    return look_ecef(s, re, ve);
}

look_angles look_ecef(const site &s, const vec3 &r_ecef, const vec3 &v_ecef)
{
    vec3 d = sub(r_ecef, s.ecef_km);
    vec3 h = enu(s, d);
    look_angles a{};
    double horiz = std::hypot(h.x, h.y);
    a.range_km = std::hypot(horiz, h.z);
    // All angles and rates stay zero here, which also avoids the division by range below.
    if (a.range_km == 0.0) return a;  /* the point is the station */
    a.az_deg = azimuth_deg(h.x, h.y);
    a.el_deg = std::atan2(h.z, horiz) * DEG_PER_RAD;
    // The station is at rest in these axes, so the rate is the velocity's component along the line
    // of sight, positive when receding: d = (3, 4, 0) with v = (1, 0, 0) gives 3 / 5 = 0.6 km/s.
    a.range_rate_km_s = (d.x * v_ecef.x + d.y * v_ecef.y + d.z * v_ecef.z) / a.range_km;
    return a;
}

void az_el_ecef(const site &s, const vec3 &r_ecef, double *az_deg, double *el_deg)
{
    vec3 h = enu(s, sub(r_ecef, s.ecef_km));
    double horiz = std::hypot(h.x, h.y);
    *az_deg = azimuth_deg(h.x, h.y);
    *el_deg = std::atan2(h.z, horiz) * DEG_PER_RAD;
}

void az_el(const site &s, double mjd_utc, const vec3 &r, double *az_deg, double *el_deg)
{
    az_el_ecef(s, teme_to_ecef(mjd_utc, r), az_deg, el_deg);
}
