/*
 * satpass - the passes of one SGP4 satellite over many stations from one
 * propagation (contracts in satpass.h).
 */
#include "satpass.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "constants.h"

namespace {

using state = satpass_job::state;
using point = satpass_job::point;

constexpr double TURN_STEP = TWO_PI / SATPASS_STEPS_PER_TURN;  /* rad the satellite turns in a grid step at most */
constexpr double STEP_SHARE = 0.9;            /* of that step at the perigee of the mean elements */
constexpr double STEP_MIN_S = 1.0, STEP_MAX_S = 7200.0;
constexpr int LEVEL_MAX = 12;                 /* blocks of up to 4096 grid steps (slow parts of an orbit) */
constexpr double MAX_GRID_STEPS = 1e8;
constexpr long KNOT = SATPASS_KNOT_STEPS;
/* The tables' sizes: enough for the grid times stations work on at once
 * (a chunk, CHUNK_STEPS, and the jumps ahead of it). */
constexpr long NODE_SLOTS_MAX = 256, KNOT_SLOTS_MAX = 128, SLOTS_MIN = 8;
constexpr long CHUNK_STEPS = 32;              /* grid steps every station is brought through at a time */
/* The shadow function is read through the cubic of every second grid
 * time for a low orbit (its apogee within LOW_APOGEE_ER): off by under
 * 1 km at 1/16 of a turn, inside NEAR_SHADOW_KM. Higher orbits graze
 * the umbra where the distance from the Sun's line has a sharp minimum
 * (its fourth derivative grows as the cube of the radius): every grid
 * time. */
constexpr long SHADE_STEPS_LOW = 2;
constexpr double LOW_APOGEE_ER = 1.3;
/* A top of the cubic of the elevation's sine within this of the
 * horizon's is searched (the cubic of a grid step is off by under 1e-3
 * of the sine for every orbit class tested). */
constexpr double NEAR_SINE = 0.01;
constexpr double NEAR_SHADOW_KM = 2.0;        /* the same for the shadow function */
/* A block below the horizon in which the satellite may come nearer than
 * its speed covers in TRUST_TURNS blocks is looked into at its middle
 * (to SPLIT_DEPTH halvings): where the middle is up, or the cubic is off
 * there by TRUST_SINE (half NEAR_SINE), the halves are read instead. The
 * sine of the elevation at the zenith of a pass of closest range rho is
 * 1 / sqrt(1 + (v t / rho)^2), whose cubic over v t / rho = 0.68 is off
 * by 0.005. */
constexpr double TRUST_TURNS = 0.68;
constexpr double TRUST_SINE = 0.5 * NEAR_SINE;
constexpr int SPLIT_DEPTH = 6;
/* Tops of a pass's cubics this close (in the sine) to its highest are all
 * refined: the highest of the model may be another than the cubics'. */
constexpr double TOP_SINE = 0.002;
constexpr double HIDDEN_TOL_S = 0.01;         /* a hidden top's search: enough to tell its side */
/* The searches on the interpolated states: the polish by the model
 * takes a last Newton step from there (its error goes with the square
 * of the step). */
constexpr double INTERPOLATED_TOL_S = 0.01;
constexpr int NEWTON_STEPS = 60;
/* Halvings of a top's bracket at most, where Newton's method meets a
 * flank that curves up (a top too sharp for the step it came from) */
constexpr int TOP_HALVINGS = 60;
/* A polishing step longer than these is no last step: Newton's method
 * on the model goes on from there. */
constexpr double POLISH_STEP_MAX_S = 1.0;
constexpr double PEAK_POLISH_STEP_MAX_S = 0.05;
/* The polish of a top on values: their rise over the spacing (in the
 * sine; rounding is near 1e-16), the spacing's range and its rounds;
 * the spacing follows the curve measured. */
constexpr double POLISH_RISE = 1e-10;
constexpr double POLISH_MIN_S = 1e-3, POLISH_MAX_S = 600.0;
constexpr int POLISH_ROUNDS = 6;
constexpr double BISECTION_END_S = 1e-3;      /* the model's last time with a state, found to this */
constexpr int BISECTION_STEPS = 64;
/* The quintic between knots: taken where it lies within this share of
 * the radius of the cubic through the same positions and velocities
 * (their gap is the cubic's error, about 1e-3 of it for a low orbit);
 * its error bound, a share of the gap and a floor (SDP4's velocity
 * differs from the rate of its position by a few m/s). */
constexpr double GAP_SHARE = 0.01;
constexpr double RETROGRADE_LIMIT = 1e-4;  /* 1 + cos i below this (i above 179.2 degrees): the model's own states */
constexpr double ERR_GAP_SHARE = 0.1, ERR_FLOOR_KM = 0.05;
/* The sidereal angle's cosine and sine from those of a knot by the
 * series of the difference, below this (1e-19 of the terms left out). */
constexpr double SERIES_MAX_RAD = 0.1;
/* The skip's margins: the orbit's radius and angular rate beyond the
 * osculating ellipse's (short-period perturbations of a few km), the
 * widest angle of sight, and the share of the skip taken. */
constexpr double RADIUS_MARGIN_KM = 20.0;
constexpr double RADIUS_MARGIN_SHARE = 0.002;
constexpr double RATE_MARGIN = 1.01;
constexpr double SIGHT_MARGIN_RAD = 0.5 * DEGREES_TO_RADIANS;
constexpr double HORIZON_MARGIN_RAD = 0.1 * DEGREES_TO_RADIANS;
constexpr double PLANE_LIMIT_MARGIN_RAD = 0.35;  /* the band the along-track bound holds the station in */
constexpr double PLANE_LIMIT_MAX_RAD = 1.5;
constexpr double SKIP_SHARE = 0.98;
constexpr double PLANE_RATE_FLOOR = 1e-7;        /* rad/s: lunisolar and other turns of the orbit's plane */
constexpr double PLANE_RATE_J2_FACTOR = 4.5;     /* 3 times the J2 node rate's 1.5 n J2 (R/p)^2 */
/* The sight's tangent is taken again where the apogee's radius has moved
 * by this share from where it was taken (a decay, a set's long window). */
constexpr double SIGHT_RECENTRE_SHARE = 0.01;
constexpr double SIGHT_RANGE_MIN_KM = 50.0;       /* the range below which sight_step_s takes no shorter step */
constexpr double SIGHT_STATION_HEIGHT_KM = 10.0;  /* sight_step_s's station: above the highest mountains */
constexpr double STATION_SPEED_KM_S = 0.47;       /* a station on the equator */

const double NaN = std::numeric_limits<double>::quiet_NaN();

double dot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3 cross(const vec3 &a, const vec3 &b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
vec3 sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 add_scaled(const vec3 &a, const vec3 &b, double k) { return {a.x + k * b.x, a.y + k * b.y, a.z + k * b.z}; }
double norm(const vec3 &a) { return std::sqrt(dot(a, a)); }

/* atan2(y, x) in [-pi, pi] to ATAN_ERROR_RAD (Abramowitz and Stegun
 * 4.4.49 on [0, 1], the octants by symmetry). */
constexpr double ATAN_ERROR_RAD = 1e-7;
double atan2_near(double y, double x)
{
    const double ay = std::fabs(y), ax = std::fabs(x);
    const bool steep = ay > ax;
    const double q = steep ? ax / ay : (ax > 0.0 ? ay / ax : 0.0), q2 = q * q;
    double a = q * (0.9999993329 +
                    q2 * (-0.3332985605 +
                          q2 * (0.1994653599 +
                                q2 * (-0.1390853351 +
                                      q2 * (0.0964200441 + q2 * (-0.0559098861 + q2 * (0.0218612288 - q2 * 0.0040540580)))))));
    if (steep) a = 0.5 * PI - a;
    if (x < 0.0) a = PI - a;
    return y < 0.0 ? -a : a;
}

/* Gravity's acceleration to J2 at r (TEME, km): km/s^2. */
vec3 gravity(const vec3 &r)
{
    const double r2 = dot(r, r), k = -SGP4_MU / (r2 * std::sqrt(r2));
    const double q = 1.5 * SGP4_J2 * SGP4_EARTH_RADIUS * SGP4_EARTH_RADIUS / r2, z2 = r.z * r.z / r2;
    const double f = k * (1.0 + q * (1.0 - 5.0 * z2)), fz = k * (1.0 + q * (3.0 - 5.0 * z2));
    return {f * r.x, f * r.y, fz * r.z};
}

/* The Earth-fixed position and velocity of a TEME state, from the
 * cosine and sine of the sidereal angle. */
void earth_fixed(state *x, double c, double sn)
{
    x->p = {c * x->r.x + sn * x->r.y, c * x->r.y - sn * x->r.x, x->r.z};
    x->pv = {c * x->v.x + sn * x->v.y + EARTH_ROTATION_RAD_S * x->p.y,
             c * x->v.y - sn * x->v.x - EARTH_ROTATION_RAD_S * x->p.x, x->v.z};
}

/* A point moved by dt seconds along its rates (a Newton step's last,
 * below the tolerances): the value and the state to first order. */
point shifted(const point &x, double dt_s)
{
    point y = x;
    y.t = x.t + dt_s / DAY_SECONDS;
    /* the step to the time as it is held, so the state is that time's */
    dt_s = (y.t - x.t) * DAY_SECONDS;
    y.f = x.f + x.df * dt_s;
    y.s.t = y.t;
    y.s.r = add_scaled(x.s.r, x.s.v, dt_s);
    y.s.p = add_scaled(x.s.p, x.s.pv, dt_s);
    return y;
}

/* The same for a polishing step (up to a second): the state to second
 * order, gravity's acceleration in both frames, so that it stays the
 * model's to far below a metre over a tenth of a second. */
point polished(const point &x, double dt_s)
{
    point y = shifted(x, dt_s);
    dt_s = (y.t - x.t) * DAY_SECONDS;
    const state &s = x.s;
    const vec3 a = gravity(s.r);
    /* the sidereal angle's cosine and sine from the two frames' positions */
    const double q = s.r.x * s.r.x + s.r.y * s.r.y;
    const double c = q > 0.0 ? (s.p.x * s.r.x + s.p.y * s.r.y) / q : 1.0;
    const double sn = q > 0.0 ? (s.p.x * s.r.y - s.p.y * s.r.x) / q : 0.0;
    const double w = EARTH_ROTATION_RAD_S;
    const vec3 pa{c * a.x + sn * a.y + 2.0 * w * s.pv.y + w * w * s.p.x,
                  c * a.y - sn * a.x - 2.0 * w * s.pv.x + w * w * s.p.y, a.z};
    const double half = 0.5 * dt_s * dt_s;
    y.s.r = add_scaled(y.s.r, a, half);
    y.s.v = add_scaled(s.v, a, dt_s);
    y.s.p = add_scaled(y.s.p, pa, half);
    y.s.pv = add_scaled(s.pv, pa, dt_s);
    return y;
}

/* The cubic through the values and rates of two points, in tau = 0..1. */
struct cubic {
    double c0, c1, c2, c3, h_s;

    cubic(const point &a, const point &b)
    {
        h_s = (b.t - a.t) * DAY_SECONDS;
        const double m0 = a.df * h_s, m1 = b.df * h_s;
        c0 = a.f;
        c1 = m0;
        c2 = -3.0 * a.f - 2.0 * m0 + 3.0 * b.f - m1;
        c3 = 2.0 * a.f + m0 - 2.0 * b.f + m1;
    }
    double value(double x) const { return c0 + x * (c1 + x * (c2 + x * c3)); }
    double slope(double x) const { return c1 + x * (2.0 * c2 + 3.0 * c3 * x); }
    double curve(double x) const { return 2.0 * c2 + 6.0 * c3 * x; }
    /* its second derivative in time, per s^2 */
    double curve_s(double x) const { return curve(x) / (h_s * h_s); }
    /* Its turning points inside (0, 1), in order. */
    int turns(double out[2]) const
    {
        int n = 0;
        const double qa = 3.0 * c3, qb = 2.0 * c2, qc = c1;
        if (std::fabs(qa) < 1e-14 * (std::fabs(qb) + std::fabs(qc))) {
            if (qb != 0.0) out[n++] = -qc / qb;
        } else {
            const double disc = qb * qb - 4.0 * qa * qc;
            if (disc >= 0.0) {
                const double q = -0.5 * (qb + std::copysign(std::sqrt(disc), qb));
                double x1 = q / qa, x2 = q != 0.0 ? qc / q : x1;
                if (x1 > x2) std::swap(x1, x2);
                out[n++] = x1;
                if (x2 != x1) out[n++] = x2;
            }
        }
        int m = 0;
        for (int i = 0; i < n; ++i)
            if (out[i] > 0.0 && out[i] < 1.0) out[m++] = out[i];
        return m;
    }
    /* A root in [x0, x1], whose values have opposite signs: regula falsi
     * (Illinois), a first estimate for Newton's method. */
    double root(double x0, double x1) const
    {
        double f0 = value(x0), f1 = value(x1);
        int side = 0;
        for (int i = 0; i < 40 && x1 - x0 > 1e-9; ++i) {
            double x = (x0 * f1 - x1 * f0) / (f1 - f0);
            if (!(x > x0 && x < x1)) x = 0.5 * (x0 + x1);
            const double fx = value(x);
            if ((fx > 0.0) == (f0 > 0.0)) {
                x0 = x, f0 = fx;
                if (side == -1) f1 *= 0.5;
                side = -1;
            } else {
                x1 = x, f1 = fx;
                if (side == 1) f0 *= 0.5;
                side = 1;
            }
        }
        return 0.5 * (x0 + x1);
    }
    double time(const point &a, double x) const { return a.t + x * h_s / DAY_SECONDS; }
    double at(const point &a, double t) const { return (t - a.t) * DAY_SECONDS / h_s; }
};

/* The zero of a function between two points of opposite signs by
 * Newton's method on its rate, kept inside the bracket (the secant or
 * the middle where a step leaves it), from the estimate t. `eval`
 * returns false where the model has no state. *bend, when given, gets
 * the second derivative from the last two rates (0 after one). */
template <class F>
bool refine_root(F &eval, point a, point b, double t, point *out, double tol_s = SATPASS_ROOT_TOL_S,
                 double *bend = nullptr)
{
    if (!(t > a.t && t < b.t)) t = 0.5 * (a.t + b.t);
    const bool a_up = a.f > 0.0;
    double prev_t = NaN, prev_df = 0.0;
    for (int i = 0; i < NEWTON_STEPS; ++i) {
        point x{};
        if (!eval(t, &x)) return false;
        if (bend != nullptr) {
            *bend = std::isnan(prev_t) || x.t == prev_t ? 0.0 : (x.df - prev_df) / ((x.t - prev_t) * DAY_SECONDS);
            prev_t = x.t;
            prev_df = x.df;
        }
        if ((x.f > 0.0) == a_up) a = x;
        else b = x;
        double step = x.df != 0.0 ? -x.f / x.df : HUGE_VAL;
        double next = x.t + step / DAY_SECONDS;
        if (std::fabs(step) < tol_s && next >= a.t && next <= b.t) {
            *out = shifted(x, step);
            return true;
        }
        if (!(next > a.t && next < b.t)) {
            next = a.t + (b.t - a.t) * (a.f / (a.f - b.f));
            if (!(next > a.t && next < b.t)) next = 0.5 * (a.t + b.t);
        }
        if ((b.t - a.t) * DAY_SECONDS < 2.0 * tol_s || next == x.t) {
            *out = std::fabs(a.f) < std::fabs(b.f) ? a : b;
            return true;
        }
        t = next;
    }
    *out = std::fabs(a.f) < std::fabs(b.f) ? a : b;
    return true;
}

/* A zero found on the interpolated states, polished by the model: the
 * Newton step from the model's value and rate there is the last when
 * its own error (half the curvature times its square over the rate; the
 * larger of the curvatures given, the cubic's and the search's) is below
 * SATPASS_POLISH_ERROR_S; otherwise (and always for SDP4) Newton's
 * method on the model goes on from there. A zero from the model's own
 * states is kept. */
template <class F>
bool polish_root(F &model, const point &a, const point &b, const point &x, double curve, bool deep_space, point *out)
{
    if (x.s.err_km == 0.0) {
        *out = x;
        return true;
    }
    /* SDP4's rate is not quite that of its values: Newton's method on
     * the model to its tolerance */
    if (deep_space) return refine_root(model, a, b, x.t, out);
    point y{};
    if (!model(x.t, &y)) return false;
    const double step = y.df != 0.0 ? -y.f / y.df : HUGE_VAL;
    const double err = 0.5 * std::fabs(curve) * step * step / std::fabs(y.df);
    if (std::fabs(step) < POLISH_STEP_MAX_S && err < SATPASS_POLISH_ERROR_S) {
        *out = polished(y, step);
        return true;
    }
    return refine_root(model, a, b, y.t + step / DAY_SECONDS, out);
}

/* The top (sense +1) or bottom (-1) of a function in [a.t, b.t] by
 * Newton's method on its rate, the second derivative from the cubic at
 * first and then from the last two rates; to tol_s. Where a step meets
 * a flank that curves the other way (a sharp top, as near the zenith,
 * seen from beyond its bend), the bracket of the points met that rise
 * before it and fall after it is halved until Newton's method holds
 * again. The highest (or lowest) point met when the shape is not that
 * of a top. *curve_out, when given, is the second derivative last
 * used. */
template <class F>
bool refine_top(F &eval, const point &a, const point &b, double t, double curve, double sense, double tol_s,
                point *out, double *curve_out = nullptr)
{
    point prev{}, best{};
    bool have_prev = false, have_best = false;
    double rises = sense * a.df > 0.0 ? a.t : -HUGE_VAL, falls = sense * b.df < 0.0 ? b.t : HUGE_VAL;
    int halvings = 0;
    for (int i = 0; i < NEWTON_STEPS / 3 + halvings; ++i) {
        point x{};
        if (!eval(t, &x)) return false;
        if (!have_best || sense * (x.f - best.f) > 0.0) best = x, have_best = true;
        if (x.t > rises && x.t < falls) (sense * x.df > 0.0 ? rises : falls) = x.t;
        bool bends_away = false;  /* the last two rates say the flank curves the other way */
        if (have_prev && x.t != prev.t) {
            const double c = (x.df - prev.df) / ((x.t - prev.t) * DAY_SECONDS);
            if (sense * c < 0.0) curve = c;
            else bends_away = true;
        }
        if (curve_out != nullptr) *curve_out = curve;
        const bool bracketed = std::isfinite(rises) && std::isfinite(falls) && (falls - rises) * DAY_SECONDS > tol_s;
        const bool concave = sense * curve < 0.0;
        const double step = concave ? -x.df / curve : 0.0;
        double next = std::clamp(x.t + step / DAY_SECONDS, a.t, b.t);
        const bool last = concave && std::fabs(step) < tol_s;
        if (!concave || (!last && bracketed && (bends_away || !(next > rises && next < falls)))) {
            if (!bracketed || halvings == TOP_HALVINGS) break;
            ++halvings;
            next = 0.5 * (rises + falls);
            if (next == x.t) break;
            prev = x;
            have_prev = true;
            t = next;
            continue;
        }
        if (last) {
            point y = shifted(x, step);
            y.f = x.f + 0.5 * x.df * step;
            *out = sense * (y.f - best.f) >= 0.0 ? y : best;
            return true;
        }
        if (next == x.t) break;
        prev = x;
        have_prev = true;
        t = next;
    }
    *out = best;
    return have_best;
}

/* A top found on the rates polished on the values alone: SDP4's
 * velocity is not the exact rate of its position (the lunisolar terms
 * move the position alone), which puts the rates' top up to seconds (at a
 * flat apogee, minutes) from the values'. The vertex of the parabola
 * through three values, at a spacing where the curve stands well above
 * the rounding, until it moves by less than tol_s. */
template <class F>
bool polish_top(F &eval, const point &a, const point &b, double curve, double sense, double tol_s, point *top)
{
    auto spacing = [](double c) {
        return std::clamp(std::sqrt(POLISH_RISE / std::max(std::fabs(c), 1e-30)), POLISH_MIN_S, POLISH_MAX_S);
    };
    double h_s = spacing(curve);
    point c = *top;
    for (int round = 0; round < POLISH_ROUNDS; ++round) {
        const double h = h_s / DAY_SECONDS;
        if (c.t - h < a.t || c.t + h > b.t) break;
        point lo{}, hi{};
        if (!eval(c.t - h, &lo) || !eval(c.t + h, &hi)) return false;
        const double bend = sense * (lo.f - 2.0 * c.f + hi.f);
        if (!(bend < 0.0)) break;
        const double offset = 0.5 * sense * (lo.f - hi.f) / bend * h_s;
        if (std::fabs(offset) < tol_s) {
            *top = shifted(c, offset);
            top->f = c.f;
            return true;
        }
        point next{};
        const double t = std::clamp(c.t + offset / DAY_SECONDS, a.t + h, b.t - h);
        if (!eval(t, &next)) return false;
        c = next;
        h_s = spacing(bend / (h_s * h_s));
    }
    if (sense * (c.f - top->f) > 0.0) *top = c;
    return true;
}

/* What find_crossings found between two points. */
struct crossings {
    int n = 0;               /* the points in order: a, the turns searched, b */
    point at[4];
    bool decided[4] = {};    /* the model's own side (a turn it decided, or an end) */
    double bend[4] = {};     /* the second derivative at a turn searched, per s^2 */
    bool crosses[3] = {};    /* a zero between at[i] and at[i + 1], */
    point zero[3];           /* found there */
};

/*
 * find_crossings: the zeros of a function between two points, read
 * through the cubic q of their values and rates, whose turns inside are
 * x[0..turns). A turn within `near` of zero, or beyond it between two
 * ends on its other side (a crossing pair between the points), is
 * searched on the interpolated states (eval), and on the model where
 * close_turn says the interpolation's error reaches zero there; each
 * sign change between consecutive points is then found on the
 * interpolated states from the cubic's root and polished by the model
 * (polish_root), or found on the model from the start beside a point
 * whose side the model decided (close_end for the ends): the
 * interpolation need not cross there at all. `tolerance(t)` is the
 * search's there. False where the model has no state.
 */
template <class E, class M, class C, class D, class T>
bool find_crossings(const cubic &q, const double *x, int turns, const point &a, const point &b, double near, E &eval,
                    M &model, C &close_turn, D &close_end, T &tolerance, bool deep_space, crossings *out)
{
    crossings &r = *out;
    r.n = 0;
    r.at[r.n++] = a;
    for (int i = 0; i < turns; ++i) {
        const double value = q.value(x[i]);
        const bool top = q.curve(x[i]) < 0.0;
        const bool hides = top ? value > 0.0 && !(a.f > 0.0) && !(b.f > 0.0) : !(value > 0.0) && a.f > 0.0 && b.f > 0.0;
        if (!(std::fabs(value) < near) && !hides) continue;
        point y{};
        const double curve = q.curve_s(x[i]), sense = top ? 1.0 : -1.0;
        double c = curve;
        bool ok = refine_top(eval, a, b, q.time(a, x[i]), curve, sense, HIDDEN_TOL_S, &y, &c);
        const bool decided = ok && close_turn(y);
        if (decided) ok = refine_top(model, a, b, y.t, c, sense, HIDDEN_TOL_S, &y, &c);
        if (!ok) return false;
        if (y.t > r.at[r.n - 1].t && y.t < b.t) {
            r.decided[r.n] = decided;
            r.bend[r.n] = c;
            r.at[r.n++] = y;
        }
    }
    r.at[r.n++] = b;
    for (int i = 0; i + 1 < r.n; ++i) {
        const point &lo = r.at[i], &hi = r.at[i + 1];
        r.crosses[i] = (lo.f > 0.0) != (hi.f > 0.0);
        if (!r.crosses[i]) continue;
        const double xa = q.at(a, lo.t), xb = q.at(a, hi.t);
        double t = 0.5 * (lo.t + hi.t), xr = 0.5 * (xa + xb);
        if ((q.value(xa) > 0.0) != (q.value(xb) > 0.0)) xr = q.root(xa, xb), t = q.time(a, xr);
        const bool model_side = (i == 0 ? close_end(true) : r.decided[i]) || (i + 2 == r.n ? close_end(false) : r.decided[i + 1]);
        point c{};
        double bend = 0.0;
        const bool ok = model_side ? refine_root(model, lo, hi, t, &r.zero[i])
                                   : refine_root(eval, lo, hi, t, &c, tolerance(t), &bend) &&
                                         polish_root(model, lo, hi, c,
                                                     std::max({std::fabs(q.curve_s(xr)), std::fabs(bend),
                                                               std::fabs(r.bend[i]), std::fabs(r.bend[i + 1])}),
                                                     deep_space, &r.zero[i]);
        if (!ok) return false;
    }
    return true;
}

/* The smallest power of two from SLOTS_MIN that is at least n, or most. */
size_t slots(long n, long most)
{
    long s = SLOTS_MIN;
    while (s < n && s < most) s <<= 1;
    return static_cast<size_t>(s);
}

/*
 * The longest grid step for a horizon: a satellite seen at an elevation
 * h from a station at radius R and a radius r is rho = sqrt(R^2 sin^2 h
 * + r^2 - R^2) - R sin h away, and the sine of its elevation changes
 * over about rho / v. Above the horizons of everyday use the pass of a
 * low orbit near the zenith is that sharp: a grid step of rho / v (at
 * the orbit's lowest radius and greatest speed, from the highest
 * station) keeps the cubic of a step within the margins of the search.
 * 0 and 10 degrees need no shorter step than the orbit's but for the
 * lowest orbits. For a satellite at radius r_km at least, of an orbit of
 * semi-major axis a_km (its speed is at most the vis-viva speed there).
 */
double sight_step_at(double r_km, double a_km, double sin_h)
{
    if (!(r_km > 0.0) || !(a_km > 0.0)) return STEP_MAX_S;
    /* a station 10 km up on the equator (a higher one sees the orbit
     * nearer, and sooner gone): the grid is the same whatever the
     * stations */
    const double R = WGS84_A_KM + SIGHT_STATION_HEIGHT_KM;
    const double rho = std::max(SIGHT_RANGE_MIN_KM, std::sqrt(R * R * sin_h * sin_h + std::max(0.0, r_km * r_km - R * R)) - R * sin_h);
    const double v = RATE_MARGIN * std::sqrt(SGP4_MU * std::max(0.0, 2.0 / r_km - 1.0 / a_km)) + STATION_SPEED_KM_S;
    return std::isfinite(rho / v) ? rho / v : STEP_MAX_S;
}

/* The same at the orbit's lowest radius: the longest grid step. */
double sight_step_s(const sgp4_model &model, double horizon_deg)
{
    const double e = std::clamp(model.el.ecco, 0.0, 0.999);
    const double a_km = model.orbit.ao * SGP4_EARTH_RADIUS;
    const double r_min = a_km * (1.0 - e) * (1.0 - RADIUS_MARGIN_SHARE) - RADIUS_MARGIN_KM;
    return sight_step_at(r_min, a_km, std::sin(horizon_deg * DEGREES_TO_RADIANS));
}

} // namespace

satpass_job::satpass_job(const sgp4_model &model, const site *stations, size_t count, double t0, double t1,
                         double horizon_deg, const sun_table *sun)
    : model_(model), t0_(t0), t1_(t1), horizon_(horizon_deg * DEGREES_TO_RADIANS),
      sin_h0_(std::sin(horizon_deg * DEGREES_TO_RADIANS)), sun_(sun)
{
    clock_ = sidereal_clock_at(t0);
    const double e = std::clamp(model.el.ecco, 0.0, 0.999);
    const double n_rad_s = model.orbit.no / 60.0;
    const double fastest = n_rad_s * std::sqrt((1.0 + e) / ((1.0 - e) * (1.0 - e) * (1.0 - e)));
    step_s_ = fastest > 0.0 ? std::clamp(STEP_SHARE * TURN_STEP / fastest, STEP_MIN_S, STEP_MAX_S) : STEP_MAX_S;
    block_max_s_ = std::max(STEP_MIN_S, sight_step_s(model, horizon_deg));
    step_s_ = std::min(step_s_, block_max_s_);
    const double span_s = std::max(0.0, (t1 - t0) * DAY_SECONDS);
    if (span_s / step_s_ > MAX_GRID_STEPS) step_s_ = span_s / MAX_GRID_STEPS;
    step_days_ = step_s_ / DAY_SECONDS;
    per_segment_ = 1.0 / (static_cast<double>(KNOT) * step_days_);
    last_ = static_cast<long>(std::ceil(span_s / step_s_));
    end_ = t1;
    if (model.orbit.ao * (1.0 + e) < LOW_APOGEE_ER) shade_steps_ = SHADE_STEPS_LOW;
    /* SGP4's long-period terms divide by 1 + cos i: within a degree of a
     * retrograde equatorial orbit its positions swing by kilometres from
     * one knot to the next, beyond any interpolation */
    interpolable_ = 1.0 + std::cos(model.el.inclo) > RETROGRADE_LIMIT;
    /* the tables are made by the first run_until (a job waiting for its
     * turn holds none) */
    node_slots_ = static_cast<size_t>(slots(last_ + 2, NODE_SLOTS_MAX));
    knot_slots_ = static_cast<size_t>(slots(last_ / KNOT + 3, KNOT_SLOTS_MAX));
    stations_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        station_state &st = stations_[i];
        const site &g = stations[i];
        st.geo = &g;
        st.up = {g.cos_lat * g.cos_lon, g.cos_lat * g.sin_lon, g.sin_lat};
        st.radius = norm(g.ecef_km);
        st.ecef_unit = st.radius > 0.0 ? vec3{g.ecef_km.x / st.radius, g.ecef_km.y / st.radius, g.ecef_km.z / st.radius}
                                       : st.up;
        st.cos_lat = std::hypot(st.ecef_unit.x, st.ecef_unit.y);
        const double tilt = std::acos(std::clamp(dot(st.up, st.ecef_unit), -1.0, 1.0));
        st.h1 = horizon_ - tilt - HORIZON_MARGIN_RAD;
        st.reach = st.radius * std::cos(st.h1);
        st.result.end = t1;
    }
}

double satpass_job::grid_time(long k) const { return k >= last_ ? end_ : t0_ + static_cast<double>(k) * step_days_; }

double satpass_job::knot_time(long j) const { return grid_time(std::min(j * KNOT, last_)); }

long satpass_job::segment_of(double t) const
{
    const long segments = (last_ + KNOT - 1) / KNOT;
    if (segments <= 1) return 0;
    const double x = std::floor((t - t0_) * per_segment_);
    if (!(x > 0.0)) return 0;
    return std::min(segments - 1, static_cast<long>(std::min(x, 1e15)));
}

bool satpass_job::evaluate(double t, state *x, int *error, double *c, double *sn)
{
    ++evaluations_;
    const sgp4_state s = sgp4_propagate_mjd(model_, t, &memo_);
    *error = s.error;
    if (s.error != SGP4_OK) return false;
    x->t = t;
    x->r = {s.r[0], s.r[1], s.r[2]};
    x->v = {s.v[0], s.v[1], s.v[2]};
    x->err_km = 0.0;
    const double th = sidereal_angle(clock_, t);
    *c = std::cos(th);
    *sn = std::sin(th);
    earth_fixed(x, *c, *sn);
    return true;
}

const satpass_job::knot &satpass_job::make_knot(long j, knot &n)
{
    n = knot{};
    n.j = j;
    const double t = knot_time(j);
    n.ok = evaluate(t, &n.s, &n.error, &n.c, &n.sn);
    if (n.ok) {
        n.theta = sidereal_angle(clock_, t);
        n.a = gravity(n.s.r);
        n.shape = shape_of(n.s);
    }
    return n;
}

satpass_job::orbit_shape satpass_job::shape_of(const state &s)
{
    orbit_shape o{};
    const vec3 hv = cross(s.r, s.v);
    const double r = norm(s.r);
    const vec3 ev = add_scaled(cross(s.v, hv), s.r, -SGP4_MU / r);
    const double e = norm(ev) / SGP4_MU;
    o.h = norm(hv);
    o.perigee = o.h * o.h / (SGP4_MU * (1.0 + e));
    const double inv_a = 2.0 / r - dot(s.v, s.v) / SGP4_MU;
    if (o.h > 0.0 && inv_a > 0.0 && e < 1.0) {
        const double a = 1.0 / inv_a;
        o.bound = true;
        o.hhat = {hv.x / o.h, hv.y / o.h, hv.z / o.h};
        o.rp = a * (1.0 - e);
        o.ra = a * (1.0 + e);
        const double semi_latus = a * (1.0 - e * e);
        const double q = SGP4_EARTH_RADIUS / semi_latus;
        o.plane_rate =
            PLANE_RATE_J2_FACTOR * std::sqrt(SGP4_MU * inv_a * inv_a * inv_a) * SGP4_J2 * q * q + PLANE_RATE_FLOOR;
    }
    return o;
}

const satpass_job::segment &satpass_job::make_segment(long j, segment &g)
{
    g = segment{};
    g.j = j;
    const knot &a = knot_at(j);
    const knot &b = knot_at(j + 1);
    g.ta = a.ok ? a.s.t : knot_time(j);
    g.h_s = ((b.ok ? b.s.t : knot_time(j + 1)) - g.ta) * DAY_SECONDS;
    /* the model's own states: a knot without one, the span before the
     * model's end, a low perigee */
    if (!a.ok || !b.ok || !(g.h_s > 0.0) || (failed_ && (j + 1) * KNOT >= last_) || !interpolable_ ||
        !(std::min(a.shape.perigee, b.shape.perigee) > SATPASS_DIRECT_PERIGEE_KM))
        return g;
    const double H = g.h_s;
    const double r0[3] = {a.s.r.x, a.s.r.y, a.s.r.z}, r1[3] = {b.s.r.x, b.s.r.y, b.s.r.z};
    const double v0[3] = {a.s.v.x, a.s.v.y, a.s.v.z}, v1[3] = {b.s.v.x, b.s.v.y, b.s.v.z};
    const double a0[3] = {a.a.x, a.a.y, a.a.z}, a1[3] = {b.a.x, b.a.y, b.a.z};
    double gap2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        /* the quintic of the two ends' positions, velocities and
         * accelerations, in powers of s = (t - ta) / H */
        const double D = r1[i] - r0[i], P = H * v0[i], Q = H * v1[i], A = H * H * a0[i], B = H * H * a1[i];
        double *c = g.coef[i];
        c[0] = r0[i];
        c[1] = P;
        c[2] = 0.5 * A;
        c[3] = 10.0 * D - 6.0 * P - 4.0 * Q - 1.5 * A + 0.5 * B;
        c[4] = -15.0 * D + 8.0 * P + 7.0 * Q + 1.5 * A - B;
        c[5] = 6.0 * D - 3.0 * P - 3.0 * Q - 0.5 * A + 0.5 * B;
        double *d = g.rate[i];
        for (int m = 0; m < 5; ++m) d[m] = static_cast<double>(m + 1) * c[m + 1] / H;
        const double quintic = c[0] + 0.5 * (c[1] + 0.5 * (c[2] + 0.5 * (c[3] + 0.5 * (c[4] + 0.5 * c[5]))));
        const double cubic = 0.5 * (r0[i] + r1[i]) + 0.125 * (P - Q);
        gap2 += (quintic - cubic) * (quintic - cubic);
    }
    const double gap = std::sqrt(gap2);
    if (!(gap < GAP_SHARE * std::min(norm(a.s.r), norm(b.s.r)))) return g;
    g.smooth = true;
    g.err_km = ERR_GAP_SHARE * gap + ERR_FLOOR_KM;
    g.theta = a.theta;
    g.c = a.c;
    g.sn = a.sn;
    return g;
}

satpass_job::state satpass_job::interpolate(const segment &g, double t, double *c, double *sn) const
{
    const double dt_s = (t - g.ta) * DAY_SECONDS, s = dt_s / g.h_s;
    state x{};
    x.t = t;
    const double(&k)[3][6] = g.coef;
    const double(&d)[3][5] = g.rate;
    x.r = {k[0][0] + s * (k[0][1] + s * (k[0][2] + s * (k[0][3] + s * (k[0][4] + s * k[0][5])))),
           k[1][0] + s * (k[1][1] + s * (k[1][2] + s * (k[1][3] + s * (k[1][4] + s * k[1][5])))),
           k[2][0] + s * (k[2][1] + s * (k[2][2] + s * (k[2][3] + s * (k[2][4] + s * k[2][5]))))};
    x.v = {d[0][0] + s * (d[0][1] + s * (d[0][2] + s * (d[0][3] + s * d[0][4]))),
           d[1][0] + s * (d[1][1] + s * (d[1][2] + s * (d[1][3] + s * d[1][4]))),
           d[2][0] + s * (d[2][1] + s * (d[2][2] + s * (d[2][3] + s * d[2][4])))};
    x.err_km = g.err_km;
    /* the sidereal angle from the segment's start at the Earth's rate
     * (its change of rate moves it by 1e-12 rad over a segment) */
    const double a = EARTH_ROTATION_RAD_S * dt_s;
    if (std::fabs(a) < SERIES_MAX_RAD) {
        const double a2 = a * a;
        const double sa = a * (1.0 - a2 / 6.0 * (1.0 - a2 / 20.0 * (1.0 - a2 / 42.0 * (1.0 - a2 / 72.0))));
        const double ca =
            1.0 - a2 / 2.0 * (1.0 - a2 / 12.0 * (1.0 - a2 / 30.0 * (1.0 - a2 / 56.0 * (1.0 - a2 / 90.0))));
        *c = g.c * ca - g.sn * sa;
        *sn = g.sn * ca + g.c * sa;
    } else {
        const double th = sidereal_angle(clock_, t);
        *c = std::cos(th);
        *sn = std::sin(th);
    }
    earth_fixed(&x, *c, *sn);
    return x;
}

const satpass_job::node &satpass_job::make_node(long k, node &n)
{
    n = node{};
    n.k = k;
    bool shaped = false;
    if (k % KNOT == 0 || k >= last_) {
        const knot &q = knot_at(k >= last_ ? (last_ + KNOT - 1) / KNOT : k / KNOT);
        n.ok = q.ok;
        n.error = q.error;
        n.s = q.s;
        n.c = q.c;
        n.sn = q.sn;
        n.shape = q.shape;
        shaped = true;
    } else {
        const segment &g = segment_at(k / KNOT);
        if (g.smooth) {
            n.s = interpolate(g, grid_time(k), &n.c, &n.sn);
            n.ok = true;
        } else {
            n.ok = evaluate(grid_time(k), &n.s, &n.error, &n.c, &n.sn);
        }
        /* the orbit of the segment's first knot (its changes within a
         * segment are far inside the skip's margins) */
        const knot &q = knot_at(k / KNOT);
        if (q.ok) n.shape = q.shape, shaped = true;
    }
    if (n.ok) {
        if (!shaped) n.shape = shape_of(n.s);
        n.r = norm(n.s.r);
        n.rdot = dot(n.s.r, n.s.v) / n.r;
    }
    return n;
}

bool satpass_job::sun_between(long j, double t, vec3 *sun)
{
    segment &g = segments_[static_cast<size_t>(j) & (segments_.size() - 1)];
    if (g.j != j) (void)segment_at(j);
    if (!g.sun_known) {
        sun_position a{}, b{};
        g.sun_known = true;
        g.sun_ok = sun_ != nullptr && sun_->teme(g.ta, &a) && sun_->teme(g.ta + g.h_s / DAY_SECONDS, &b);
        g.sun0 = a.r_km;
        g.sun1 = b.r_km;
    }
    if (!g.sun_ok) return false;
    const double s = g.h_s > 0.0 ? (t - g.ta) * DAY_SECONDS / g.h_s : 0.0;
    *sun = add_scaled(g.sun0, sub(g.sun1, g.sun0), s);
    return true;
}

satpass_job::point satpass_job::node_shadow(long k)
{
    (void)node_at(k);
    node &n = nodes_[static_cast<size_t>(k) & (nodes_.size() - 1)];
    if (!n.ok) return {n.s.t, NaN, 0.0, n.s};
    if (!n.shaded) {
        vec3 sun{};
        const point p = sun_between(std::min(k, std::max(last_ - 1, 0L)) / KNOT, n.s.t, &sun) ? shadow_at(n.s, sun)
                                                                                            : point{n.s.t, NaN, 0.0, n.s};
        n.shaded = true;
        n.shade_f = p.f;
        n.shade_df = p.df;
    }
    return {n.s.t, n.shade_f, n.shade_df, n.s};
}

satpass_job::state satpass_job::model_at(double t, bool *ok)
{
    state x{};
    int error = 0;
    double c = 1.0, sn = 0.0;
    *ok = evaluate(t, &x, &error, &c, &sn);
    if (!*ok) {
        /* a time without a state inside a refinement: the model ends there */
        bad_at_ = t;
        bad_error_ = error;
    }
    return x;
}

double satpass_job::tolerance_at(double t, double model_tol_s)
{
    return segment_at(segment_of(t)).smooth ? INTERPOLATED_TOL_S : model_tol_s;
}

satpass_job::state satpass_job::state_at(double t, bool *ok)
{
    const segment &g = segment_at(segment_of(t));
    if (!g.smooth) return model_at(t, ok);
    *ok = true;
    double c = 1.0, sn = 0.0;
    return interpolate(g, t, &c, &sn);
}

bool satpass_job::interpolated_view(const station_state &st, double t, point *x)
{
    bool ok = false;
    const state s = state_at(t, &ok);
    if (ok) *x = view(st, s);
    return ok;
}

bool satpass_job::model_view(const station_state &st, double t, point *x)
{
    bool ok = false;
    const state s = model_at(t, &ok);
    if (ok) *x = view(st, s);
    return ok;
}

satpass_job::point satpass_job::view(const station_state &st, const state &s) const
{
    const vec3 d = sub(s.p, st.geo->ecef_km);
    const double up = dot(st.up, d), rate = dot(st.up, s.pv);
    const double inv = 1.0 / norm(d);
    const double sine = up * inv;
    const double rho_rate = dot(d, s.pv) * inv;
    return {s.t, sine - sin_h0_, (rate - sine * rho_rate) * inv, s};
}

satpass_job::point satpass_job::grid_view(const station_state &st, const state &s)
{
    point x = view(st, s);
    /* within the interpolation's reach of the horizon: which side it is
     * on is the model's to say */
    if (within_margin(st, x)) {
        point y{};
        if (model_view(st, s.t, &y)) x = y;
    }
    return x;
}

bool satpass_job::within_margin(const station_state &st, const point &x) const
{
    /* |f| < 2 e / range, squared (no root) */
    if (x.s.err_km == 0.0) return false;
    const vec3 d = sub(x.s.p, st.geo->ecef_km);
    return x.f * x.f * dot(d, d) < 4.0 * x.s.err_km * x.s.err_km;
}

double satpass_job::sine_margin(const station_state &st, const state &s) const
{
    /* a position off by e moves the sine by at most 2 e / range */
    return s.err_km == 0.0 ? 0.0 : 2.0 * s.err_km / norm(sub(s.p, st.geo->ecef_km));
}

bool satpass_job::close_call(const station_state &st, const point &x)
{
    /* a point of the model's own (a knot, or one the model decided) within
     * the reach of the interpolation around it */
    if (x.s.err_km != 0.0) return false;
    const segment &g = segment_at(segment_of(x.t));
    return g.smooth && std::fabs(x.f) < 2.0 * g.err_km / norm(sub(x.s.p, st.geo->ecef_km));
}

satpass_job::point satpass_job::shadow(const state &s) const
{
    sun_position sp{};
    if (sun_ == nullptr || !sun_->teme(s.t, &sp)) return {s.t, NaN, 0.0, s};
    return shadow_at(s, sp.r_km);
}

satpass_job::point satpass_job::shadow_at(const state &s, const vec3 &sun) const
{
    sun_position sp{};
    sp.r_km = sun;
    sp.dist_km = norm(sun);
    sp.u = {sun.x / sp.dist_km, sun.y / sp.dist_km, sun.z / sp.dist_km};
    const shadow_parts parts = shadow_components(s.r, sp);
    const vec3 &u = sp.u;
    const double along = dot(s.v, u);
    if (parts.front >= parts.cone) return {s.t, parts.front, along, s};
    const double sin_a = (SUN_RADIUS_KM - SHADOW_EARTH_RADIUS_KM) / sp.dist_km;
    const double cos_a = std::sqrt(1.0 - sin_a * sin_a);
    const double rho_rate = parts.rho > 0.0 ? dot(cross(s.r, u), cross(s.v, u)) / parts.rho : 0.0;
    return {s.t, parts.cone, rho_rate * cos_a - along * sin_a, s};
}

look_angles satpass_job::look(const station_state &st, const state &s) const { return look_ecef(*st.geo, s.p, s.pv); }

void satpass_job::set_sight(station_state &st, double r_max) const
{
    /* acos(reach / r) and its slope at r_max: the tangent lies above the
     * angle (concave in r), and sin's tangent above its sine */
    const double c = st.reach / r_max;
    st.r_ref = r_max;
    st.sight0 = std::acos(c) - st.h1 + SIGHT_MARGIN_RAD;
    st.sight_slope = c / (std::sqrt(1.0 - c * c) * r_max);
    st.sin0 = std::sin(st.sight0);
    st.cos0 = std::cos(st.sight0);
    st.band = std::sin(std::min(st.sight0 + PLANE_LIMIT_MARGIN_RAD, PLANE_LIMIT_MAX_RAD));
    st.band_rate = 1.0 / std::sqrt(1.0 - st.band * st.band);
    st.sight_set = true;
}

double satpass_job::skip_seconds(station_state &st, const node &n) const
{
    const orbit_shape &o = n.shape;
    if (!o.bound) return 0.0;
    const double r_max = o.ra * (1.0 + RADIUS_MARGIN_SHARE) + RADIUS_MARGIN_KM;
    const double r_min = o.rp * (1.0 - RADIUS_MARGIN_SHARE) - RADIUS_MARGIN_KM;
    if (!(st.reach < r_max) || !(r_min > 0.0)) return 0.0;
    if (!st.sight_set || !(std::fabs(r_max - st.r_ref) <= SIGHT_RECENTRE_SHARE * st.r_ref)) set_sight(st, r_max);
    /* the widest angle from the Earth's centre between the station and a
     * satellite it sees (at least) */
    const double sight = st.sight0 + st.sight_slope * (r_max - st.r_ref);
    if (!(sight < PASS_HORIZON_MAX_DEG * DEGREES_TO_RADIANS + 1.0)) return 0.0;
    const vec3 &e = st.ecef_unit;
    const vec3 S{n.c * e.x - n.sn * e.y, n.c * e.y + n.sn * e.x, e.z};  /* the station's direction, TEME */
    const double x = dot(S, o.hhat);                                   /* sine of its angle from the plane */
    const double ax = std::fabs(x);
    const double turn = EARTH_ROTATION_RAD_S * st.cos_lat + o.plane_rate;  /* x changes at most so fast */
    double across = 0.0;
    const double sin_sight = sight < 0.5 * PI ? std::min(1.0, st.sin0 + st.cos0 * (sight - st.sight0)) : 1.0;
    if (ax > sin_sight) across = (ax - sin_sight) / turn;
    double along = 0.0;
    if (ax < st.band) {
        const vec3 P = add_scaled(S, o.hhat, -x);
        const vec3 rh{n.s.r.x / n.r, n.s.r.y / n.r, n.s.r.z / n.r};
        double du = atan2_near(dot(cross(rh, P), o.hhat), dot(rh, P));
        if (du < 0.0) du += TWO_PI;
        /* the angle's error taken against the skip */
        const double sight_a = sight + ATAN_ERROR_RAD;
        if (du > sight_a && du < TWO_PI - sight_a) {
            const double within = (st.band - ax) / turn;
            const double follow = turn * st.band_rate;  /* the projection's angular rate within the band */
            const double fastest = RATE_MARGIN * o.h / (r_min * r_min);
            const double slowest = o.h / (RATE_MARGIN * r_max * r_max);
            double t = (du - sight_a) / (fastest + follow);
            if (follow > slowest) t = std::min(t, (TWO_PI - sight_a - du) / (follow - slowest));
            along = std::min(t, within);
        }
    }
    return SKIP_SHARE * std::max(across, along);
}

bool satpass_job::quiet_block(const point &a, const point &b) const
{
    /* the cubic lies below max(a, b) + 4/27 (|m0| + |m1|) (its Hermite
     * form's slope terms reach 4/27 at most) */
    const double h_s = (b.t - a.t) * DAY_SECONDS;
    const double top = std::max(a.f, b.f) + 4.0 / 27.0 * h_s * (std::fabs(a.df) + std::fabs(b.df));
    return top < -NEAR_SINE;
}

long satpass_job::block_end(long k, const node &n) const
{
    /* blocks aligned to their length: k's trailing zero bits */
    const int align = k == 0 ? LEVEL_MAX : std::min(LEVEL_MAX, std::countr_zero(static_cast<unsigned long>(k)));
    long len_steps = 1;
    const orbit_shape &o = n.shape;
    if (o.bound) {
        const double r_floor = o.rp * (1.0 - RADIUS_MARGIN_SHARE) - RADIUS_MARGIN_KM;
        if (r_floor > 0.0) {
            /* the longest block in which the satellite turns by a step at
             * most (longer blocks turn by more) */
            const double accel = SGP4_MU / (r_floor * r_floor);
            const double a_km = model_.orbit.ao * SGP4_EARTH_RADIUS;
            for (int j = 1; j <= align; ++j) {
                const double len = static_cast<double>(1L << j) * step_s_;
                const double r_low = std::max(r_floor, n.r - std::fabs(n.rdot) * len - 0.5 * accel * len * len);
                if (!(len * RATE_MARGIN * o.h / (r_low * r_low) <= TURN_STEP)) break;
                /* the horizon's limit where the block keeps the satellite
                 * farther out than the orbit's lowest (an eccentric
                 * orbit's apogee) */
                if (len > block_max_s_ && len > sight_step_at(r_low, a_km, sin_h0_)) break;
                len_steps = 1L << j;
            }
        }
    }
    return std::min(k + len_steps, last_);
}

void satpass_job::open(station_state &st, const point &at, bool at_start)
{
    open_pass &o = st.pass;
    o.p = satpass_pass{};
    o.tops.clear();
    o.p.aos = at.t;
    o.p.aos_view = look(st, at.s);
    o.p.up_at_start = at_start;
    o.aos = at;
    o.best = at;
    st.up_now = true;
}

void satpass_job::close(station_state &st, const point &at, bool at_end)
{
    open_pass &o = st.pass;
    satpass_pass &p = o.p;
    p.los = at.t;
    p.los_view = look(st, at.s);
    p.up_at_end = at_end;
    /* the culmination: the highest of the tops near the cubics' highest,
     * each found on the interpolated states; those within the
     * interpolation's reach of the highest polished by the model */
    double top = o.best.f;
    for (const candidate &c : o.tops) top = std::max(top, c.f);
    point best = o.best;
    if (at.f > best.f) best = at;
    auto eval = [&](double t, point *x) { return interpolated_view(st, t, x); };
    auto model = [&](double t, point *x) { return model_view(st, t, x); };
    point lo = o.aos, hi = at;
    refined_.clear();
    double highest = -HUGE_VAL, reach = 0.0;
    bool ok = true, found = false;
    point highest_top{};
    for (const candidate &c : o.tops) {
        if (c.f < top - TOP_SINE) continue;
        refined r{};
        r.curve = c.curve;
        if (!refine_top(eval, lo, hi, c.t, r.curve, 1.0, tolerance_at(c.t, SATPASS_PEAK_TOL_S), &r.x, &r.curve)) {
            ok = false;
            break;
        }
        if (r.x.f > highest) highest = r.x.f, reach = sine_margin(st, r.x.s);
        refined_.push_back(r);
    }
    for (const refined &r : refined_) {
        if (!ok) break;
        if (r.x.f < highest - reach - sine_margin(st, r.x.s)) continue;
        point x = r.x, y{};
        if (x.s.err_km != 0.0 && !model(x.t, &y)) break;
        if (model_.deep_space) {
            /* SDP4: on the values alone, from the model's value at the
             * interpolated top */
            if (x.s.err_km != 0.0) x = y;
            if (!polish_top(model, lo, hi, r.curve, 1.0, SATPASS_PEAK_TOL_S, &x)) break;
        } else if (x.s.err_km != 0.0) {
            const double step = r.curve < 0.0 ? -y.df / r.curve : HUGE_VAL;
            if (std::fabs(step) < PEAK_POLISH_STEP_MAX_S) {
                x = polished(y, step);
                x.f = y.f + 0.5 * y.df * step;
            } else if (!refine_top(model, lo, hi, y.t, r.curve, 1.0, SATPASS_PEAK_TOL_S, &x)) {
                break;
            }
        }
        if (x.t >= p.aos && x.t <= p.los && (!found || x.f > highest_top.f)) highest_top = x, found = true;
    }
    /* the highest top, unless a grid time or an end stands higher even
     * for the interpolation's error (a pass that only rises or falls) */
    if (found && highest_top.f >= best.f - sine_margin(st, best.s)) best = highest_top;
    if (best.s.err_km != 0.0) {
        /* a grid time's interpolated state: the model's own there */
        point y{};
        if (model(best.t, &y)) best = y;
    }
    p.tca = best.t;
    p.tca_view = look(st, best.s);
    sunlit_parts(o, &p);
    st.result.passes.push_back(std::move(p));
    st.up_now = false;
}

const satpass_job::shade &satpass_job::shade_at(long k)
{
    shade &sh = shades_[static_cast<size_t>(k) & (shades_.size() - 1)];
    if (sh.k == k) return sh;
    sh = shade{};
    sh.k = k;
    point su = node_shadow(k * shade_steps_), sw = node_shadow(std::min(last_, (k + 1) * shade_steps_));
    /* an end within the interpolation's reach of the shadow's edge: its
     * side from the model, and a crossing beside it from the model */
    bool su_close = false, sw_close = false;
    auto settle = [&](point *x, bool *close) {
        if (!(std::fabs(x->f) < 2.0 * x->s.err_km)) return;
        bool ok = false;
        const state m = model_at(x->t, &ok);
        if (ok) *x = shadow(m), *close = true;
    };
    settle(&su, &su_close);
    settle(&sw, &sw_close);
    sh.lit = su.f > 0.0;
    if (std::isnan(su.f) || std::isnan(sw.f) || !(sw.t > su.t)) return sh;
    {
        /* far from the edge all through (the cubic's bound, as
         * quiet_block's) */
        const double reach = 4.0 / 27.0 * (sw.t - su.t) * DAY_SECONDS * (std::fabs(su.df) + std::fabs(sw.df));
        if ((su.f > 0.0) == (sw.f > 0.0) && std::min(std::fabs(su.f), std::fabs(sw.f)) - reach > NEAR_SHADOW_KM) return sh;
    }
    /* on the interpolated states, with the Sun's line between the
     * segment's ends (within 0.1 km of the table over a segment of a low
     * orbit; the polish takes the table's) */
    auto eval = [&](double t, point *y) {
        bool ok = false;
        const state s = state_at(t, &ok);
        vec3 sun{};
        if (ok && sun_between(segment_of(t), t, &sun)) *y = shadow_at(s, sun);
        else ok = false;
        return ok && !std::isnan(y->f);
    };
    auto model = [&](double t, point *y) {
        bool ok = false;
        const state s = model_at(t, &ok);
        if (ok) *y = shadow(s);
        return ok && !std::isnan(y->f);
    };
    const cubic sq(su, sw);
    double x[2];
    const int m = sq.turns(x);
    auto close_turn = [](const point &y) { return std::fabs(y.f) < 2.0 * y.s.err_km; };
    auto close_end = [&](bool first) { return first ? su_close : sw_close; };
    auto tolerance = [&](double t) { return tolerance_at(t, SATPASS_ROOT_TOL_S); };
    crossings r;
    if (!find_crossings(sq, x, m, su, sw, NEAR_SHADOW_KM, eval, model, close_turn, close_end, tolerance,
                        model_.deep_space, &r))
        return sh;
    for (int i = 0; i + 1 < r.n; ++i)
        if (r.crosses[i] && sh.n < 4) sh.at[sh.n++] = r.zero[i].t;
    return sh;
}

void satpass_job::sunlit_parts(const open_pass &o, satpass_pass *p)
{
    p->sunlit.clear();
    if (sun_ == nullptr) return;
    const double aos = p->aos, los = p->los;
    if (last_ == 0 || !(los > aos)) {
        if (shadow(o.aos.s).f > 0.0) p->sunlit.push_back({aos, los});
        return;
    }
    auto step_of = [&](double t) {
        const double x = std::floor((t - t0_) / step_days_);
        const long k = x > 0.0 ? std::min(last_ - 1, static_cast<long>(std::min(x, 1e15))) : 0L;
        return k / shade_steps_;
    };
    const long ka = step_of(aos), kb = step_of(los);
    bool lit = false;
    {
        const shade first = shade_at(ka);
        lit = first.lit;
        for (int i = 0; i < first.n; ++i)
            if (first.at[i] <= aos) lit = !lit;
    }
    double since = aos;
    for (long k = ka; k <= kb; ++k) {
        /* far from the shadow's edge for many readings (the slow part of
         * an eccentric orbit): none of them crosses */
        if (const long run = clear_shade_run(k, kb + 1); run > 0) {
            k += run - 1;
            continue;
        }
        const shade sh = shade_at(k);
        for (int i = 0; i < sh.n; ++i) {
            const double c = sh.at[i];
            if (!(c > aos && c < los)) continue;
            if (lit) p->sunlit.push_back({since, c});
            else since = c;
            lit = !lit;
        }
    }
    if (lit) p->sunlit.push_back({since, los});
}

long satpass_job::clear_shade_run(long k, long k_end)
{
    if (k_end - k < 2) return 0;
    const node &n = node_at(std::min(last_, k * shade_steps_));
    if (!n.ok || !n.shape.bound) return 0;
    const double r0 = n.r, rdot = std::fabs(n.rdot), v2 = dot(n.s.v, n.s.v);
    const double r_floor = n.shape.rp * (1.0 - RADIUS_MARGIN_SHARE) - RADIUS_MARGIN_KM;
    if (!(r_floor > 0.0) || !(r0 > 0.0)) return 0;
    const point a = node_shadow(std::min(last_, k * shade_steps_));
    const double room = std::fabs(a.f) - 2.0 * a.s.err_km - NEAR_SHADOW_KM;
    if (!(room > 0.0)) return 0;
    const double accel = SGP4_MU / (r_floor * r_floor);
    /* the shadow function's parts move at most as fast as the satellite
     * (at its lowest radius over the run, by the energy) and the umbra
     * as the Sun turns */
    auto reach_km = [&](double t_s) {
        const double r_low = std::max(r_floor, r0 - rdot * t_s - 0.5 * accel * t_s * t_s);
        const double v = RATE_MARGIN * std::sqrt(v2 + 2.0 * SGP4_MU * std::max(0.0, 1.0 / r_low - 1.0 / r0));
        return (v + SHADOW_SUN_MOTION_KM_S) * t_s;
    };
    long run = 0;
    for (long m = 2; m <= k_end - k; m *= 2) {
        if (!(reach_km(static_cast<double>(m * shade_steps_) * step_s_) < room)) break;
        run = m;
    }
    return run;
}

bool satpass_job::sharp_block(const station_state &st, const point &a, const point &b) const
{
    /* the satellite's nearest possible range over the block, at its
     * greatest speed relative to the station from either end; over
     * range / speed the sine of the elevation can turn */
    const double dt_s = (b.t - a.t) * DAY_SECONDS;
    const double v = RATE_MARGIN * std::sqrt(std::max(dot(a.s.pv, a.s.pv), dot(b.s.pv, b.s.pv)));
    const double ra = norm(sub(a.s.p, st.geo->ecef_km)), rb = norm(sub(b.s.p, st.geo->ecef_km));
    const double rho = std::max(SIGHT_RANGE_MIN_KM, std::min(ra, rb) - 0.5 * v * dt_s);
    return dt_s * v > TRUST_TURNS * rho;
}

void satpass_job::block(station_state &st, const point &a, const point &b, int depth)
{
    if (!st.up_now && !(a.f > 0.0) && !(b.f > 0.0) && depth < SPLIT_DEPTH && sharp_block(st, a, b)) {
        /* a pass sharper than the block's cubic can show may lie inside:
         * the middle, and the halves where it is up or the cubic does not
         * hold it */
        point m{};
        const double tm = 0.5 * (a.t + b.t);
        if (!interpolated_view(st, tm, &m)) {
            fail(a.t, bad_at_, bad_error_);
            return;
        }
        if (within_margin(st, m)) {
            point y{};
            if (model_view(st, tm, &y)) m = y;
        }
        const cubic q(a, b);
        if (m.f > 0.0 || std::fabs(q.value(q.at(a, m.t)) - m.f) > TRUST_SINE) {
            block(st, a, m, depth + 1);
            if (failed_ && m.t > end_) return;
            block(st, m, b, depth + 1);
            return;
        }
    }
    /* below the horizon and far from it all through */
    if (!st.up_now && quiet_block(a, b)) return;
    auto eval = [&](double t, point *x) { return interpolated_view(st, t, x); };
    auto model = [&](double t, point *x) { return model_view(st, t, x); };
    const cubic q(a, b);
    double x[2];
    const int n = q.turns(x);
    /* the tops of the cubic in [u, w], a part of the block in which the
     * station is up: the culmination's candidates */
    auto up_part = [&](const point &u, const point &w) {
        open_pass &o = st.pass;
        for (int i = 0; i < n; ++i) {
            const double t = q.time(a, x[i]);
            if (q.curve(x[i]) < 0.0 && t > u.t && t < w.t) o.tops.push_back({t, q.value(x[i]), q.curve_s(x[i])});
        }
        if (u.f > o.best.f) o.best = u;
        if (w.f > o.best.f) o.best = w;
    };
    /* the crossings of the horizon: the cubic's tops and bottoms near it
     * searched for a pass (or a dip) between grid times */
    auto close_turn = [&](const point &y) { return within_margin(st, y); };
    auto close_end = [&](bool first) { return close_call(st, first ? a : b); };
    auto tolerance = [&](double t) { return tolerance_at(t, SATPASS_ROOT_TOL_S); };
    crossings r;
    if (!find_crossings(q, x, n, a, b, NEAR_SINE, eval, model, close_turn, close_end, tolerance, model_.deep_space, &r)) {
        fail(a.t, bad_at_, bad_error_);
        return;
    }
    const point *from = &a;
    for (int i = 0; i + 1 < r.n; ++i) {
        /* a top between grid times above the horizon (the block's cubic
         * may not have it): a candidate for the culmination */
        const point &lo = r.at[i];
        if (i > 0 && st.up_now && lo.f > 0.0 && r.bend[i] < 0.0) st.pass.tops.push_back({lo.t, lo.f, r.bend[i]});
        if (!r.crosses[i]) continue;
        const point &z = r.zero[i];
        if (st.up_now) {
            up_part(*from, z);
            close(st, z, false);
        } else {
            open(st, z, false);
        }
        from = &z;
    }
    if (st.up_now) up_part(*from, b);
}

void satpass_job::forget_from(long k)
{
    /* grid times at or after k stand for other times now, and the
     * segments reaching them are the model's own */
    for (node &n : nodes_)
        if (n.k >= k) n.k = -1;
    for (shade &s : shades_)
        if ((s.k + 1) * shade_steps_ >= k) s.k = -1;
    for (knot &n : knots_)
        if (n.j * KNOT >= k) n.j = -1;
    for (segment &g : segments_)
        if ((g.j + 1) * KNOT >= k) g.j = -1;
}

void satpass_job::fail(double good, double bad, int error)
{
    /* A model may fail, after a first failure, again before it (a decay's
     * last revolutions come and go): the end moves back each time. */
    if (failed_ && !(bad < end_ || (bad == end_ && good < end_))) return;
    /* the last time with a state, to 1 ms */
    double lo = good, hi = bad;
    for (int i = 0; i < BISECTION_STEPS && (hi - lo) * DAY_SECONDS > BISECTION_END_S; ++i) {
        const double mid = 0.5 * (lo + hi);
        state m{};
        int e = 0;
        double c = 1.0, sn = 0.0;
        if (evaluate(mid, &m, &e, &c, &sn)) {
            lo = mid;
        } else {
            hi = mid;
            error = e;
        }
    }
    if (failed_ && !(lo < end_)) return;
    failed_ = true;
    failed_at_ = hi;
    error_ = error;
    end_ = lo;
    last_ = std::max(0L, static_cast<long>(std::ceil((lo - t0_) / step_days_)));
    if (lo == t0_) last_ = 0;
    forget_from(last_);
    for (station_state &st : stations_) {
        st.result.status = PASS_SEARCH_MODEL_FAILED;
        st.result.failed_at = failed_at_;
        st.result.end = end_;
        st.result.error = error_;
        if (st.k > last_) st.k = last_;
    }
}

void satpass_job::step(station_state &st)
{
    if (!st.started) {
        st.started = true;
        const node &n0 = node_at(0);
        if (!n0.ok) {
            fail(t0_, t0_, n0.error);
            st.done = true;
            return;
        }
        st.cur = view(st, n0.s);
        st.k = 0;
        if (st.cur.f > 0.0) open(st, st.cur, true);
        return;
    }
    if (st.k >= last_) {
        /* the window's end, or the model's: a pass up then ends there */
        if (st.up_now) {
            point end = st.cur;
            if (st.cur.t != end_) {
                const node &n = node_at(last_);
                if (n.ok) end = view(st, n.s);
            }
            close(st, end, true);
        }
        st.done = true;
        return;
    }
    /* n is read before any other grid time is asked for (which may take
     * its slot) */
    const node &n = node_at(st.k);
    if (!n.ok) {
        fail(grid_time(st.k - 1), grid_time(st.k), n.error);
        return;
    }
    const double t = n.s.t;
    if (!st.up_now) {
        const double skip = skip_seconds(st, n);
        if (skip > step_s_) {
            const double need = t + skip / DAY_SECONDS;
            long kn = need >= end_ ? last_ : static_cast<long>(std::floor((need - t0_) / step_days_));
            kn = std::min(kn, last_);
            if (kn > st.k) {
                const node &m = node_at(kn);
                if (!m.ok) {
                    fail(t, grid_time(kn), m.error);
                    return;
                }
                const point p = grid_view(st, m.s);
                if (p.f > 0.0) {
                    /* up after all: the rise lies in the span passed over */
                    block(st, st.cur, p);
                    if (failed_) return;
                }
                st.k = kn;
                st.cur = p;
                return;
            }
        }
    }
    const long ke = block_end(st.k, n);
    const node &m = node_at(ke);
    if (!m.ok) {
        fail(t, grid_time(ke), m.error);
        return;
    }
    const point b = grid_view(st, m.s);
    block(st, st.cur, b);
    if (failed_ && grid_time(ke) > end_) return;
    st.k = ke;
    st.cur = b;
}

void satpass_job::advance(station_state &st, double t)
{
    while (!st.done && (!st.started || grid_time(st.k) < t || (t >= end_ && st.k >= last_))) {
        /* every step moves its station on; one that cannot (a model
         * failing where it had a state before) ends there */
        const long k = st.k;
        const bool up = st.up_now, started = st.started;
        const size_t found = st.result.passes.size();
        step(st);
        if (started && !st.done && st.k == k && st.up_now == up && st.result.passes.size() == found) {
            if (st.up_now) close(st, st.cur, true);
            st.done = true;
        }
    }
}

void satpass_job::pause()
{
    std::vector<node>().swap(nodes_);
    std::vector<shade>().swap(shades_);
    std::vector<knot>().swap(knots_);
    std::vector<segment>().swap(segments_);
    std::vector<refined>().swap(refined_);
}

void satpass_job::run_until(double t)
{
    if (nodes_.empty()) {
        nodes_.resize(node_slots_);
        shades_.resize(node_slots_);
        knots_.resize(knot_slots_);
        segments_.resize(knot_slots_);
    }
    t = std::min(t, t1_);
    /* the stations through a chunk of grid steps at a time, so that the
     * grid times they work on stay in the tables */
    for (;;) {
        long low = -1;
        for (const station_state &st : stations_)
            if (!st.done) low = low < 0 ? (st.started ? st.k : 0) : std::min(low, st.started ? st.k : 0L);
        if (low < 0) break;
        const double target = std::min(t, grid_time(low + CHUNK_STEPS));
        for (station_state &st : stations_) advance(st, target);
        if (target >= t) break;
    }
}

double satpass_job::open_since() const
{
    double since = end_;
    for (const station_state &st : stations_) {
        if (!st.started) return t0_;
        if (st.up_now) since = std::min(since, st.pass.p.aos);
        else if (!st.done) since = std::min(since, grid_time(st.k));
    }
    return since;
}
