/*
 * moon - the Moon from ERFA in TEME, its phase, and the sky at a
 * station. Contracts in moon.h.
 */
#include <cmath>

#include <erfa.h>

#include "constants.h"
#include "moon.h"

bool moon_teme(double mjd_utc, vec3 *r_km)
{
    double tt = 0.0;
    if (!utc_to_tt(mjd_utc, &tt)) return false;
    double pv[2][3];
    eraMoon98(MJD_ZERO_JD, tt, pv);
    double gcrs[3] = {pv[0][0] * AU_KM, pv[0][1] * AU_KM, pv[0][2] * AU_KM};
    double npb[3][3], tod[3];
    eraPnm80(MJD_ZERO_JD, tt, npb);
    eraRxp(npb, gcrs, tod);
    *r_km = rotate_z(eraEqeq94(MJD_ZERO_JD, tt), {tod[0], tod[1], tod[2]});
    return true;
}

double moon_illuminated_fraction(const vec3 &moon, const sun_position &sun)
{
    vec3 s{sun.r_km.x - moon.x, sun.r_km.y - moon.y, sun.r_km.z - moon.z};
    vec3 e{-moon.x, -moon.y, -moon.z};
    double cx = s.y * e.z - s.z * e.y, cy = s.z * e.x - s.x * e.z, cz = s.x * e.y - s.y * e.x;
    double i = std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), s.x * e.x + s.y * e.y + s.z * e.z);
    if (!std::isfinite(i)) return std::nan("");
    return 0.5 * (1.0 + std::cos(i));
}

bool sky_at(const site &s, double mjd_utc, const sun_table &sun, sky_conditions *out)
{
    sun_position sp{};
    vec3 moon{};
    if (!sun.teme(mjd_utc, &sp) || !moon_teme(mjd_utc, &moon)) return false;
    sky_conditions c{};
    c.sun_el_deg = sun_elevation_deg(s, mjd_utc, sp);
    az_el(s, mjd_utc, moon, &c.moon_az_deg, &c.moon_el_deg);
    c.moon_fraction = moon_illuminated_fraction(moon, sp);
    *out = c;
    return true;
}
