/*
 * penumbra - the part of the Sun's disc a satellite sees past the Earth,
 * and the edge of the penumbra beside an umbra crossing. Contracts in
 * brightness.h.
 */
#include <cmath>

#include "brightness.h"
#include "constants.h"

namespace {

struct disc_angles {
    double a, b, c;  /* the Sun's and the Earth's angular radii and their separation, rad */
};

/* False for positions that are not finite or lie at or inside the
 * Earth's sphere. */
bool angles_of(const vec3 &r, const sun_position &sun, disc_angles *out)
{
    double rr = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    vec3 d{sun.r_km.x - r.x, sun.r_km.y - r.y, sun.r_km.z - r.z};
    double dd = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!std::isfinite(rr) || !std::isfinite(dd) || !(rr > SHADOW_EARTH_RADIUS_KM) || !(dd > SUN_RADIUS_KM)) return false;
    /* The angle between d and -r from atan2: exact near 0 and pi. */
    double cx = d.z * r.y - d.y * r.z, cy = d.x * r.z - d.z * r.x, cz = d.y * r.x - d.x * r.y;
    double dot = -(d.x * r.x + d.y * r.y + d.z * r.z);
    out->c = std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot);
    out->a = std::asin(SUN_RADIUS_KM / dd);
    out->b = std::asin(SHADOW_EARTH_RADIUS_KM / rr);
    return true;
}

/* t - sin t cos t, twice the area of a circular segment of half-angle t
 * on a unit circle; by its series where the difference would cancel. */
double segment(double t)
{
    double u = 2.0 * t;
    if (u < 0.25) {
        double u2 = u * u;
        /* (u - sin u) / 2 = u^3/12 - u^5/240 + u^7/10080 - u^9/725760 + u^11/79833600 */
        return u * u2 * (1.0 / 12.0 - u2 * (1.0 / 240.0 - u2 * (1.0 / 10080.0 - u2 * (1.0 / 725760.0 - u2 / 79833600.0))));
    }
    return 0.5 * (u - std::sin(u));
}

} // namespace

penumbra_margins sun_disc_margins(const vec3 &r, const sun_position &sun)
{
    disc_angles g{};
    if (!angles_of(r, sun, &g)) return {std::nan(""), std::nan("")};
    return {g.c - (g.a + g.b), g.c - (g.b - g.a)};
}

double sun_disc_fraction(const vec3 &r, const sun_position &sun)
{
    disc_angles g{};
    if (!angles_of(r, sun, &g)) {
        bool finite = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) && std::isfinite(sun.r_km.x) &&
                      std::isfinite(sun.r_km.y) && std::isfinite(sun.r_km.z);
        return finite ? 0.0 : std::nan("");
    }
    const double a = g.a, b = g.b, c = g.c;
    if (c >= a + b) return 1.0;
    if (c <= b - a) return 0.0;
    if (c <= a - b) return 1.0 - (b / a) * (b / a);
    /* c^2 - b^2 as a product: c and b are both near a right angle at a
     * low orbit and their squares' difference would cancel. */
    double x = ((c - b) * (c + b) + a * a) / (2.0 * c);
    double y = std::sqrt(std::fmax(0.0, (a - x) * (a + x)));
    double hidden = a * a * segment(std::atan2(y, x)) + b * b * segment(std::atan2(y, c - x));
    double f = 1.0 - hidden / (PI * a * a);
    return f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
}

bool penumbra_edge(const position_fn &pos, sun_frame frame, const sun_table &sun, double t_umbra, bool entering,
                   double span_s, double *t_edge)
{
    if (!(span_s > 0.0) || !std::isfinite(span_s) || !std::isfinite(t_umbra)) return false;
    auto outer = [&](double t) {
        sun_position s{};
        if (!sun.at(t, frame, &s)) return std::nan("");
        return sun_disc_margins(pos(t), s).outer;
    };
    const double dir = entering ? -1.0 : 1.0;
    const long steps = static_cast<long>(std::ceil(span_s / PENUMBRA_STEP_S));
    double in = t_umbra;  /* the last sample in the penumbra (or the crossing) */
    double lit = std::nan("");
    double f_in = std::nan(""), f_lit = std::nan("");
    for (long k = 1; k <= steps; ++k) {
        double t = t_umbra + dir * std::fmin(span_s, static_cast<double>(k) * PENUMBRA_STEP_S) * SECOND_DAYS;
        double f = outer(t);
        if (std::isnan(f)) return false;
        if (f > 0.0) {
            lit = t;
            f_lit = f;
            break;
        }
        in = t;
        f_in = f;
    }
    if (std::isnan(lit)) return false;
    if (std::isnan(f_in)) f_in = outer(in);
    if (std::isnan(f_in)) f_in = -f_lit;  /* the crossing itself: inside the Earth's sphere is not lit */
    /* Regula falsi with the Illinois halving on [in, lit]. */
    int side = 0;
    for (int i = 0; i < 64 && std::fabs(lit - in) * DAY_SECONDS > PENUMBRA_TOL_S; ++i) {
        double m = f_in != f_lit ? in + (lit - in) * f_in / (f_in - f_lit) : 0.5 * (in + lit);
        if (!((m - in) * (lit - m) > 0.0)) m = 0.5 * (in + lit);
        double fm = outer(m);
        if (std::isnan(fm)) return false;
        if (fm > 0.0) {
            lit = m;
            f_lit = fm;
            if (side == 1) f_in *= 0.5;
            side = 1;
        } else {
            in = m;
            f_in = fm;
            if (side == -1) f_lit *= 0.5;
            side = -1;
        }
    }
    *t_edge = 0.5 * (in + lit);
    return true;
}
