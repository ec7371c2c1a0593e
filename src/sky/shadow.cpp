/*
 * shadow - the Earth's umbra as a signed distance, and the sunlit spans
 * of a satellite. Contracts in sky.h.
 */
#include <algorithm>
#include <cmath>

#include "constants.h"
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
    return positive_intervals(f, t0, t1, step_s / DAY_SECONDS, SHADOW_TOL_S / DAY_SECONDS, out, why);
}

bool sunlit_intervals_bounded(const position_fn &pos, sun_frame frame, const sun_table &sun, double t0, double t1,
                              double speed_km_s, std::vector<time_interval> *out, std::string *why)
{
    if (!std::isfinite(t0) || !std::isfinite(t1) || !(t0 <= t1) || !(speed_km_s > 0.0)) {
        if (why) *why = "a window that is not finite, or no speed bound";
        return false;
    }
    auto f = [&](double t) {
        sun_position s;
        if (!sun.at(t, frame, &s)) return std::nan("");
        return shadow_function(pos(t), s);
    };
    /* The function moves by at most the distance the satellite moves, and
     * the cone's axis turns with the Sun by far less: a sample at |f| from
     * the surface rules out a crossing for |f| / speed seconds. */
    const double speed = speed_km_s + SHADOW_SUN_MOTION_KM_S;
    out->clear();
    double t = t0, ft = f(t0);
    double begin = ft > 0.0 ? t0 : NAN;
    for (long n = 0; t < t1; ++n) {
        if (n >= INTERVAL_MAX_SAMPLES) {
            if (why) *why = "too many shadow samples";
            return false;
        }
        double step_s = std::isfinite(ft) ? std::max(SHADOW_MIN_STEP_S, std::fabs(ft) / speed) : SHADOW_MIN_STEP_S;
        double tn = std::min(t1, t + step_s / DAY_SECONDS);
        double fn = f(tn);
        bool was = ft > 0.0, is = fn > 0.0;
        if (was != is) {
            /* The crossing lies in (t, tn]: regula falsi with the Illinois
             * halving (a few evaluations), ending when the bracket is within
             * the tolerance or after 64 steps. */
            double lo = t, hi = tn, flo = ft, fhi = fn;
            int side = 0;
            for (int k = 0; k < 64 && (hi - lo) * DAY_SECONDS > SHADOW_TOL_S; ++k) {
                double mid = std::isfinite(flo) && std::isfinite(fhi) && flo != fhi ? lo + (hi - lo) * flo / (flo - fhi)
                                                                                    : 0.5 * (lo + hi);
                if (!(mid > lo && mid < hi)) mid = 0.5 * (lo + hi);
                double fm = f(mid);
                if ((fm > 0.0) == was) {
                    lo = mid;
                    flo = fm;
                    if (side == -1) fhi *= 0.5;
                    side = -1;
                } else {
                    hi = mid;
                    fhi = fm;
                    if (side == 1) flo *= 0.5;
                    side = 1;
                }
            }
            double cross = 0.5 * (lo + hi);
            if (is) begin = cross;
            else out->push_back({begin, cross});
        }
        t = tn;
        ft = fn;
    }
    if (ft > 0.0) out->push_back({begin, t1});
    return true;
}
