/*
 * shadow - the Earth's umbra as a signed distance, and the sunlit spans
 * of a satellite. Contracts in sky.h.
 */
#include <algorithm>
#include <cmath>

#include "sky.h"

double shadow_function(const vec3 &r, const sun_position &sun)
{
    const vec3 &u = sun.u;
    double sin_a = (SUN_RADIUS_KM - SHADOW_EARTH_RADIUS_KM) / sun.dist_km;
    double cos_a = std::sqrt(1.0 - sin_a * sin_a);
    double s = r.x * u.x + r.y * u.y + r.z * u.z;
    /* |r x u|: no cancellation for points near the axis. */
    double cx = r.y * u.z - r.z * u.y, cy = r.z * u.x - r.x * u.z, cz = r.x * u.y - r.y * u.x;
    double rho = std::sqrt(cx * cx + cy * cy + cz * cz);
    double apex = SHADOW_EARTH_RADIUS_KM / sin_a;  /* behind the Earth's centre */
    double cone = rho * cos_a - (s + apex) * sin_a;
    double front = s + SHADOW_EARTH_RADIUS_KM * sin_a;  /* ahead of the circle of contact */
    if (std::isnan(cone) || std::isnan(front)) return std::nan("");
    return std::max(cone, front);
}

bool is_sunlit(const vec3 &r, const sun_position &sun) { return std::isgreater(shadow_function(r, sun), 0.0); }

bool sunlit_intervals(const position_fn &pos, sun_frame frame, const sun_table &sun, double t0, double t1,
                      std::vector<time_interval> *out, std::string *why, double step_s)
{
    if (!(step_s >= SHADOW_TOL_S) || !std::isfinite(step_s)) {
        if (why) *why = "the shadow sampling step must be at least " + std::to_string(SHADOW_TOL_S) + " s";
        return false;
    }
    auto f = [&](double t) {
        sun_position s;
        if (!sun.at(t, frame, &s)) return std::nan("");
        return shadow_function(pos(t), s);
    };
    return positive_intervals(f, t0, t1, step_s / SECONDS_PER_DAY, SHADOW_TOL_S / SECONDS_PER_DAY, out, why);
}
