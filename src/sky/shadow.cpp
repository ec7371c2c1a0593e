/*
 * shadow - the Earth's umbra as a signed distance, and the sunlit spans
 * of a satellite. Contracts in sky.h.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "constants.h"
#include "sky.h"

shadow_parts shadow_components(const vec3 &r, const sun_position &sun)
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
    return {cone, front, rho};
}

double shadow_function(const vec3 &r, const sun_position &sun)
{
    shadow_parts p = shadow_components(r, sun);
    if (std::isnan(p.cone) || std::isnan(p.front)) return std::nan("");
    return std::max(p.cone, p.front);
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

namespace {

/* A sample of the bounded search: the shadow function and its parts. */
struct shadow_sample {
    double f;  /* max(cone, front); NaN without a position */
    shadow_parts p;
};

/* A span of the bounded search: its ends. */
struct shadow_span {
    double a;
    shadow_sample sa;
    double b;
    shadow_sample sb;
};

/* Sunlit: outside the umbra. A NaN is not. */
bool lit(double f) { return f > 0.0; }

/* Whether a part keeps its sign (the sign it has, non-zero, at both
 * ends) over a span of T seconds, by the slope bound or the curvature
 * bound k (km/s^2, infinite for none). */
bool part_keeps_sign(double pa, double pb, double t_s, double reach_km_s, double k)
{
    if (!(pa > 0.0 && pb > 0.0) && !(pa < 0.0 && pb < 0.0)) return false;
    double ma = std::fabs(pa), mb = std::fabs(pb);
    return ma + mb > reach_km_s * t_s || std::min(ma, mb) > k * t_s * t_s / 8.0;
}

/* Whether no crossing lies in a span whose ends have one sign. */
bool span_clear(const shadow_span &s, double reach_km_s)
{
    if (!std::isfinite(s.sa.f) || !std::isfinite(s.sb.f)) return false;
    double t_s = (s.b - s.a) * DAY_SECONDS;
    const double a = SATELLITE_ACCEL_MAX_KM_S2;
    /* The least distance from the axis over the span, by the slope. */
    double rho_min = 0.5 * (s.sa.p.rho + s.sb.p.rho - reach_km_s * t_s);
    double k_cone = rho_min > 0.0 ? 2.0 * a + reach_km_s * reach_km_s / rho_min : HUGE_VAL;
    bool cone = part_keeps_sign(s.sa.p.cone, s.sb.p.cone, t_s, reach_km_s, k_cone);
    bool front = part_keeps_sign(s.sa.p.front, s.sb.p.front, t_s, reach_km_s, a);
    if (lit(s.sa.f)) {
        /* Sunlit while one part stays positive. */
        return (cone && s.sa.p.cone > 0.0) || (front && s.sa.p.front > 0.0) ||
               s.sa.f + s.sb.f > reach_km_s * t_s;
    }
    /* In the umbra while both stay negative. */
    return (cone && front) || -(s.sa.f + s.sb.f) > reach_km_s * t_s;
}

/* The crossing in a span between a lit and an unlit end: regula falsi on
 * the shadow function with the Illinois halving (a few evaluations),
 * ending when the bracket is within the tolerance or after 64 steps. The
 * spans beside the final bracket go to *left and *right, with the samples
 * at its ends. */
template <class F>
double refine_crossing(F &sample, const shadow_span &s, shadow_span *left, shadow_span *right)
{
    double lo = s.a, hi = s.b;
    shadow_sample slo = s.sa, shi = s.sb;
    double flo = slo.f, fhi = shi.f;  /* the steps' values, halved by Illinois */
    const bool was = lit(flo);
    int side = 0;
    for (int k = 0; k < 64 && (hi - lo) * DAY_SECONDS > SHADOW_TOL_S; ++k) {
        double mid = std::isfinite(flo) && std::isfinite(fhi) && flo != fhi ? lo + (hi - lo) * flo / (flo - fhi)
                                                                            : 0.5 * (lo + hi);
        if (!(mid > lo && mid < hi)) mid = 0.5 * (lo + hi);
        shadow_sample sm = sample(mid);
        if (lit(sm.f) == was) {
            lo = mid;
            slo = sm;
            flo = sm.f;
            if (side == -1) fhi *= 0.5;
            side = -1;
        } else {
            hi = mid;
            shi = sm;
            fhi = sm.f;
            if (side == 1) flo *= 0.5;
            side = 1;
        }
    }
    *left = {s.a, s.sa, lo, slo};
    *right = {hi, shi, s.b, s.sb};
    return 0.5 * (lo + hi);
}

} // namespace

bool sunlit_intervals_bounded(const position_fn &pos, sun_frame frame, const sun_table &sun, double t0, double t1,
                              double speed_km_s, std::vector<time_interval> *out, std::string *why, double split_at)
{
    if (!std::isfinite(t0) || !std::isfinite(t1) || !(t0 <= t1) || !(speed_km_s > 0.0)) {
        if (why) *why = "a window that is not finite, or no speed bound";
        return false;
    }
    long samples = 0;
    auto sample = [&](double t) {
        ++samples;
        shadow_sample x{std::nan(""), {std::nan(""), std::nan(""), std::nan("")}};
        sun_position s;
        if (!sun.at(t, frame, &s)) return x;
        x.p = shadow_components(pos(t), s);
        if (!std::isnan(x.p.cone) && !std::isnan(x.p.front)) x.f = std::max(x.p.cone, x.p.front);
        return x;
    };
    const double reach = speed_km_s + SHADOW_SUN_MOTION_KM_S;
    out->clear();
    shadow_sample first = sample(t0);
    double begin = lit(first.f) ? t0 : NAN;
    std::vector<double> crossings;  /* in time order */
    /* A stack, the earliest span on top; a span with b = NaN marks where
     * a crossing falls among the others. */
    std::vector<shadow_span> todo;
    if (t1 > t0) todo.push_back({t0, first, t1, sample(t1)});
    while (!todo.empty()) {
        if (samples > INTERVAL_MAX_SAMPLES) {
            if (why) *why = "too many shadow samples";
            return false;
        }
        shadow_span s = todo.back();
        todo.pop_back();
        if (std::isnan(s.b)) {
            crossings.push_back(s.a);
            continue;
        }
        if (lit(s.sa.f) != lit(s.sb.f)) {
            shadow_span left{}, right{};
            double c = refine_crossing(sample, s, &left, &right);
            /* Beside the crossing more may hide: those spans in turn. */
            todo.push_back(right);
            todo.push_back({c, first, NAN, first});
            todo.push_back(left);
            continue;
        }
        if (span_clear(s, reach) || (s.b - s.a) * DAY_SECONDS <= SHADOW_MIN_STEP_S) continue;
        double m = 0.5 * (s.a + s.b);
        if (s.a == t0 && s.b == t1 && split_at > t0 && split_at < t1) m = split_at;
        shadow_sample sm = sample(m);
        todo.push_back({m, sm, s.b, s.sb});
        todo.push_back({s.a, s.sa, m, sm});
    }
    for (double c : crossings) {
        if (std::isnan(begin)) {
            begin = c;
        } else {
            out->push_back({begin, c});
            begin = NAN;
        }
    }
    if (!std::isnan(begin)) out->push_back({begin, t1});
    return true;
}
