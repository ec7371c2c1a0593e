/*
 * brightness - the phase angle and the apparent magnitude of a lit
 * satellite. Contracts in brightness.h.
 */
#include <cmath>

#include "brightness.h"
#include "constants.h"

double phase_angle_deg(const vec3 &sat, const vec3 &station, const vec3 &sun)
{
    vec3 s{sun.x - sat.x, sun.y - sat.y, sun.z - sat.z};
    vec3 o{station.x - sat.x, station.y - sat.y, station.z - sat.z};
    double cx = s.y * o.z - s.z * o.y, cy = s.z * o.x - s.x * o.z, cz = s.x * o.y - s.y * o.x;
    double cross = std::sqrt(cx * cx + cy * cy + cz * cz);
    double dot = s.x * o.x + s.y * o.y + s.z * o.z;
    if (!std::isfinite(cross) || !std::isfinite(dot) || (cross == 0.0 && dot == 0.0)) return std::nan("");
    return std::atan2(cross, dot) * RADIANS_TO_DEGREES;
}

vec3 station_position(const site &s, double mjd_utc, sun_frame frame)
{
    vec3 teme = ecef_to_teme(mjd_utc, s.ecef_km);
    return frame == sun_frame::keplr ? teme_to_keplr(mjd_utc, teme) : teme;
}

double diffuse_sphere_phase(double phase_deg)
{
    if (!(phase_deg >= 0.0 && phase_deg <= 180.0)) return std::nan("");
    /* In the supplement q = pi - p, sin q - q cos q: exactly 0 at 180
     * degrees, where the form in p leaves sin(pi) = 1.2e-16. */
    double q = PI - phase_deg * DEGREES_TO_RADIANS;
    double f = std::sin(q) - q * std::cos(q);
    return f > 0.0 ? f : 0.0;
}

double apparent_magnitude(double std_mag, double range_km, double phase_deg, double sun_fraction)
{
    if (std::isnan(std_mag) || !std::isfinite(std_mag) || !(range_km > 0.0) || !std::isfinite(range_km) ||
        !(sun_fraction >= 0.0 && sun_fraction <= 1.0))
        return std::nan("");
    double phase = diffuse_sphere_phase(phase_deg);
    if (std::isnan(phase)) return std::nan("");
    /* No light, no logarithm (which would trap on a zero). */
    if (!(phase > 0.0) || !(sun_fraction > 0.0)) return HUGE_VAL;
    return std_mag + 5.0 * std::log10(range_km / STANDARD_MAGNITUDE_RANGE_KM) - 2.5 * std::log10(phase) -
           2.5 * std::log10(sun_fraction);
}
