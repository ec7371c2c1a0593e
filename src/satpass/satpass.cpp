/*
 * satpass - the passes of one SGP4 satellite over many stations from one
 * propagation (contracts in satpass.h).
 */
#include "satpass.h"

#include <algorithm>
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
/* A top of the cubic of the elevation's sine within this of the
 * horizon's is searched on the model (the cubic of a grid step is off by
 * under 1e-3 of the sine for every orbit class tested). */
constexpr double NEAR_SINE = 0.01;
constexpr double NEAR_SHADOW_KM = 2.0;        /* the same for the shadow function */
/* Tops of a pass's cubics this close (in the sine) to its highest are all
 * refined: the highest of the model may be another than the cubics'. */
constexpr double TOP_SINE = 0.002;
constexpr double HIDDEN_TOL_S = 0.01;         /* a hidden top's search: enough to tell its side */
constexpr int NEWTON_STEPS = 60;
/* The polish of a top on values: their rise over the spacing (in the
 * sine; rounding is near 1e-16), the spacing's range and its rounds;
 * the spacing follows the curve measured. */
constexpr double POLISH_RISE = 1e-10;
constexpr double POLISH_MIN_S = 1e-3, POLISH_MAX_S = 600.0;
constexpr int POLISH_ROUNDS = 6;
constexpr double BISECTION_END_S = 1e-3;      /* the model's last time with a state, found to this */
constexpr int BISECTION_STEPS = 64;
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

const double NaN = std::numeric_limits<double>::quiet_NaN();

double dot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3 cross(const vec3 &a, const vec3 &b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
vec3 sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 add_scaled(const vec3 &a, const vec3 &b, double k) { return {a.x + k * b.x, a.y + k * b.y, a.z + k * b.z}; }
double norm(const vec3 &a) { return std::sqrt(dot(a, a)); }

/* A point moved by dt seconds along its rates (a Newton step's last,
 * far below the tolerances). */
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
    /* A root in [x0, x1], whose values have opposite signs. */
    double root(double x0, double x1) const
    {
        double f0 = value(x0);
        for (int i = 0; i < 60 && x1 - x0 > 1e-12; ++i) {
            const double m = 0.5 * (x0 + x1), fm = value(m);
            if ((fm > 0.0) == (f0 > 0.0)) x0 = m, f0 = fm;
            else x1 = m;
        }
        return 0.5 * (x0 + x1);
    }
    double time(const point &a, double x) const { return a.t + x * h_s / DAY_SECONDS; }
};

/* The zero of a function between two points of opposite signs by
 * Newton's method on its rate, kept inside the bracket (the secant or
 * the middle where a step leaves it), from the estimate t. `eval`
 * returns false where the model has no state. */
template <class F>
bool refine_root(F &eval, point a, point b, double t, point *out)
{
    if (!(t > a.t && t < b.t)) t = 0.5 * (a.t + b.t);
    const bool a_up = a.f > 0.0;
    for (int i = 0; i < NEWTON_STEPS; ++i) {
        point x{};
        if (!eval(t, &x)) return false;
        if ((x.f > 0.0) == a_up) a = x;
        else b = x;
        double step = x.df != 0.0 ? -x.f / x.df : HUGE_VAL;
        double next = x.t + step / DAY_SECONDS;
        if (std::fabs(step) < SATPASS_ROOT_TOL_S && next >= a.t && next <= b.t) {
            *out = shifted(x, step);
            return true;
        }
        if (!(next > a.t && next < b.t)) {
            next = a.t + (b.t - a.t) * (a.f / (a.f - b.f));
            if (!(next > a.t && next < b.t)) next = 0.5 * (a.t + b.t);
        }
        if ((b.t - a.t) * DAY_SECONDS < 2.0 * SATPASS_ROOT_TOL_S || next == x.t) {
            *out = std::fabs(a.f) < std::fabs(b.f) ? a : b;
            return true;
        }
        t = next;
    }
    *out = std::fabs(a.f) < std::fabs(b.f) ? a : b;
    return true;
}

/* The top (sense +1) or bottom (-1) of a function in [a.t, b.t] by
 * Newton's method on its rate, the second derivative from the cubic at
 * first and then from the last two rates; to tol_s. The highest (or
 * lowest) point met when the shape is not that of a top. */
template <class F>
bool refine_top(F &eval, const point &a, const point &b, double t, double curve, double sense, double tol_s,
                point *out)
{
    point prev{}, best{};
    bool have_prev = false, have_best = false;
    for (int i = 0; i < NEWTON_STEPS / 3; ++i) {
        point x{};
        if (!eval(t, &x)) return false;
        if (!have_best || sense * (x.f - best.f) > 0.0) best = x, have_best = true;
        if (have_prev && x.t != prev.t) {
            const double c = (x.df - prev.df) / ((x.t - prev.t) * DAY_SECONDS);
            if (sense * c < 0.0) curve = c;
        }
        if (!(sense * curve < 0.0)) break;
        const double step = -x.df / curve;
        double next = std::clamp(x.t + step / DAY_SECONDS, a.t, b.t);
        if (std::fabs(step) < tol_s) {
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
    const double span_s = std::max(0.0, (t1 - t0) * DAY_SECONDS);
    if (span_s / step_s_ > MAX_GRID_STEPS) step_s_ = span_s / MAX_GRID_STEPS;
    step_days_ = step_s_ / DAY_SECONDS;
    last_ = static_cast<long>(std::ceil(span_s / step_s_));
    end_ = t1;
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

bool satpass_job::evaluate(double t, node *n)
{
    ++evaluations_;
    const sgp4_state s = sgp4_propagate_mjd(model_, t, &memo_);
    n->error = s.error;
    n->ok = s.error == SGP4_OK;
    if (!n->ok) return false;
    state &x = n->s;
    x.t = t;
    x.r = {s.r[0], s.r[1], s.r[2]};
    x.v = {s.v[0], s.v[1], s.v[2]};
    const double th = sidereal_angle(clock_, t);
    n->c = std::cos(th);
    n->sn = std::sin(th);
    const double c = n->c, sn = n->sn;
    x.p = {c * x.r.x + sn * x.r.y, c * x.r.y - sn * x.r.x, x.r.z};
    x.pv = {c * x.v.x + sn * x.v.y + EARTH_ROTATION_RAD_S * x.p.y, c * x.v.y - sn * x.v.x - EARTH_ROTATION_RAD_S * x.p.x,
            x.v.z};
    return true;
}

const satpass_job::node &satpass_job::node_at(long k)
{
    auto it = nodes_.find(k);
    if (it != nodes_.end()) return it->second;
    node n{};
    if (evaluate(grid_time(k), &n)) {
        /* The orbit's geometry for the skip and the block lengths. */
        const vec3 hv = cross(n.s.r, n.s.v);
        n.h = norm(hv);
        n.r = norm(n.s.r);
        n.rdot = dot(n.s.r, n.s.v) / n.r;
        const double inv_a = 2.0 / n.r - dot(n.s.v, n.s.v) / SGP4_MU;
        if (n.h > 0.0 && inv_a > 0.0) {
            const double a = 1.0 / inv_a;
            const vec3 ev = add_scaled(cross(n.s.v, hv), n.s.r, -SGP4_MU / n.r);
            const double e = norm(ev) / SGP4_MU;
            if (e < 1.0) {
                n.bound = true;
                n.hhat = {hv.x / n.h, hv.y / n.h, hv.z / n.h};
                n.rp = a * (1.0 - e);
                n.ra = a * (1.0 + e);
                const double semi_latus = a * (1.0 - e * e);
                const double q = SGP4_EARTH_RADIUS / semi_latus;
                n.plane_rate = PLANE_RATE_J2_FACTOR * std::sqrt(SGP4_MU * inv_a * inv_a * inv_a) * SGP4_J2 * q * q +
                               PLANE_RATE_FLOOR;
            }
        }
    }
    return nodes_.emplace(k, n).first->second;
}

satpass_job::state satpass_job::at(double t, bool *ok)
{
    node n{};
    *ok = evaluate(t, &n);
    if (!*ok) {
        /* a time without a state inside a refinement: the model ends there */
        bad_at_ = t;
        bad_error_ = n.error;
    }
    return n.s;
}

satpass_job::point satpass_job::view(const station_state &st, const state &s) const
{
    const vec3 d = sub(s.p, st.geo->ecef_km);
    const double up = dot(st.up, d), rate = dot(st.up, s.pv);
    const double rho = norm(d);
    const double sine = up / rho;
    const double rho_rate = dot(d, s.pv) / rho;
    return {s.t, sine - sin_h0_, (rate - sine * rho_rate) / rho, s};
}

satpass_job::point satpass_job::shadow(const state &s) const
{
    sun_position sp{};
    if (sun_ == nullptr || !sun_->at(s.t, sun_frame::teme, &sp)) return {s.t, NaN, 0.0, s};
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

double satpass_job::skip_seconds(const station_state &st, const node &n) const
{
    if (!n.bound) return 0.0;
    const double r_max = n.ra * (1.0 + RADIUS_MARGIN_SHARE) + RADIUS_MARGIN_KM;
    const double r_min = n.rp * (1.0 - RADIUS_MARGIN_SHARE) - RADIUS_MARGIN_KM;
    if (!(st.reach < r_max) || !(r_min > 0.0)) return 0.0;
    /* the widest angle from the Earth's centre between the station and a
     * satellite it sees */
    const double sight = std::acos(st.reach / r_max) - st.h1 + SIGHT_MARGIN_RAD;
    if (!(sight < PASS_HORIZON_MAX_DEG * DEGREES_TO_RADIANS + 1.0)) return 0.0;
    const vec3 &e = st.ecef_unit;
    const vec3 S{n.c * e.x - n.sn * e.y, n.c * e.y + n.sn * e.x, e.z};  /* the station's direction, TEME */
    const double x = dot(S, n.hhat);                                   /* sine of its angle from the plane */
    const double ax = std::fabs(x);
    const double turn = EARTH_ROTATION_RAD_S * st.cos_lat + n.plane_rate;  /* x changes at most so fast */
    double across = 0.0;
    const double sin_sight = sight < 0.5 * PI ? std::sin(sight) : 1.0;
    if (ax > sin_sight) across = (ax - sin_sight) / turn;
    double along = 0.0;
    const double sin_limit = std::sin(std::min(sight + PLANE_LIMIT_MARGIN_RAD, PLANE_LIMIT_MAX_RAD));
    if (ax < sin_limit) {
        const vec3 P = add_scaled(S, n.hhat, -x);
        const vec3 rh{n.s.r.x / n.r, n.s.r.y / n.r, n.s.r.z / n.r};
        double du = std::atan2(dot(cross(rh, P), n.hhat), dot(rh, P));
        if (du < 0.0) du += TWO_PI;
        if (du > sight && du < TWO_PI - sight) {
            const double within = (sin_limit - ax) / turn;
            const double follow = turn / std::sqrt(1.0 - sin_limit * sin_limit);  /* the projection's angular rate */
            const double fastest = RATE_MARGIN * n.h / (r_min * r_min);
            const double slowest = n.h / (RATE_MARGIN * r_max * r_max);
            double t = (du - sight) / (fastest + follow);
            if (follow > slowest) t = std::min(t, (TWO_PI - sight - du) / (follow - slowest));
            along = std::min(t, within);
        }
    }
    return SKIP_SHARE * std::max(across, along);
}

long satpass_job::block_end(long k, const node &n) const
{
    int align = 0;
    while (align < LEVEL_MAX && (k & ((1L << (align + 1)) - 1)) == 0) ++align;
    if (k == 0) align = LEVEL_MAX;
    if (n.bound) {
        const double r_floor = n.rp * (1.0 - RADIUS_MARGIN_SHARE) - RADIUS_MARGIN_KM;
        if (r_floor > 0.0) {
            const double accel = SGP4_MU / (r_floor * r_floor);
            for (int j = align; j >= 1; --j) {
                const double len = static_cast<double>(1L << j) * step_s_;
                const double r_low = std::max(r_floor, n.r - std::fabs(n.rdot) * len - 0.5 * accel * len * len);
                if (len * RATE_MARGIN * n.h / (r_low * r_low) <= TURN_STEP) return std::min(k + (1L << j), last_);
            }
        }
    }
    return std::min(k + 1, last_);
}

void satpass_job::open(station_state &st, const point &at, bool at_start)
{
    open_pass &o = st.pass;
    o = open_pass{};
    o.p.aos = at.t;
    o.p.aos_view = look(st, at.s);
    o.p.up_at_start = at_start;
    o.aos = at;
    o.best = at;
    o.shadow = shadow(at.s);
    o.lit = o.shadow.f > 0.0;
    o.lit_since = at.t;
    st.up_now = true;
}

void satpass_job::close(station_state &st, const point &at, bool at_end)
{
    open_pass &o = st.pass;
    satpass_pass &p = o.p;
    p.los = at.t;
    p.los_view = look(st, at.s);
    p.up_at_end = at_end;
    if (o.lit) p.sunlit.push_back({o.lit_since, at.t});
    /* the culmination: the highest of the tops near the cubics' highest */
    double top = o.best.f;
    for (const candidate &c : o.tops) top = std::max(top, c.f);
    point best = o.best;
    if (at.f > best.f) best = at;
    auto eval = [&](double t, point *x) {
        bool ok = false;
        const state s = this->at(t, &ok);
        if (ok) *x = view(st, s);
        return ok;
    };
    for (const candidate &c : o.tops) {
        if (c.f < top - TOP_SINE) continue;
        const cubic q(c.a, c.b);
        const double curve = q.curve((c.t - c.a.t) * DAY_SECONDS / q.h_s) / (q.h_s * q.h_s);
        /* the top may lie beyond its block's end: searched within the pass */
        point x{}, lo = o.aos, hi = at;
        lo.t = std::min(p.aos, c.a.t);
        hi.t = std::max(at.t, c.b.t);
        lo.t = std::max(lo.t, p.aos);
        hi.t = std::min(hi.t, at.t);
        if (!refine_top(eval, lo, hi, c.t, curve, 1.0, SATPASS_PEAK_TOL_S, &x)) break;
        if (model_.deep_space && !polish_top(eval, lo, hi, curve, 1.0, SATPASS_PEAK_TOL_S, &x)) break;
        if (x.f > best.f && x.t >= p.aos && x.t <= p.los) best = x;
    }
    p.tca = best.t;
    p.tca_view = look(st, best.s);
    st.result.passes.push_back(std::move(p));
    o = open_pass{};
    st.up_now = false;
}

bool satpass_job::up_segment(station_state &st, const point &u, const point &w, const point &ba, const point &bb)
{
    open_pass &o = st.pass;
    /* tops of the block's cubic inside [u, w]: the culmination's candidates */
    const cubic q(ba, bb);
    double x[2];
    const int n = q.turns(x);
    for (int i = 0; i < n; ++i) {
        const double t = q.time(ba, x[i]);
        if (q.curve(x[i]) < 0.0 && t > u.t && t < w.t) o.tops.push_back({t, q.value(x[i]), ba, bb});
    }
    if (u.f > o.best.f) o.best = u;
    if (w.f > o.best.f) o.best = w;
    /* the shadow's crossings in [u, w] */
    const point su = o.shadow, sw = shadow(w.s);
    o.shadow = sw;
    if (std::isnan(su.f) || std::isnan(sw.f) || !(w.t > u.t)) {
        o.lit = sw.f > 0.0;
        o.lit_since = w.t;
        return true;
    }
    auto eval = [&](double t, point *y) {
        bool ok = false;
        const state s = this->at(t, &ok);
        if (ok) *y = shadow(s);
        return ok && !std::isnan(y->f);
    };
    const cubic sq(su, sw);
    point exact[4];
    int ne = 0;
    exact[ne++] = su;
    const int m = sq.turns(x);
    for (int i = 0; i < m; ++i) {
        const double value = sq.value(x[i]);
        const bool top = sq.curve(x[i]) < 0.0;
        const bool near = std::fabs(value) < NEAR_SHADOW_KM;
        const bool hides = top ? value > 0.0 && !(su.f > 0.0) && !(sw.f > 0.0) : !(value > 0.0) && su.f > 0.0 && sw.f > 0.0;
        if (!near && !hides) continue;
        point y{};
        const double curve = sq.curve(x[i]) / (sq.h_s * sq.h_s);
        if (refine_top(eval, su, sw, sq.time(su, x[i]), curve, top ? 1.0 : -1.0, HIDDEN_TOL_S, &y) &&
            y.t > exact[ne - 1].t && y.t < sw.t)
            exact[ne++] = y;
    }
    exact[ne++] = sw;
    for (int i = 0; i + 1 < ne; ++i) {
        const point &a = exact[i], &b = exact[i + 1];
        if ((a.f > 0.0) == (b.f > 0.0)) continue;
        /* the cubic's root between them, as the first estimate */
        const double xa = (a.t - su.t) * DAY_SECONDS / sq.h_s, xb = (b.t - su.t) * DAY_SECONDS / sq.h_s;
        double t = 0.5 * (a.t + b.t);
        if ((sq.value(xa) > 0.0) != (sq.value(xb) > 0.0)) t = sq.time(su, sq.root(xa, xb));
        point c{};
        if (!refine_root(eval, a, b, t, &c)) return false;
        if (o.lit) {
            o.p.sunlit.push_back({o.lit_since, c.t});
            o.lit = false;
        } else {
            o.lit = true;
            o.lit_since = c.t;
        }
    }
    return true;
}

void satpass_job::block(station_state &st, const point &a, const point &b)
{
    auto eval = [&](double t, point *x) {
        bool ok = false;
        const state s = this->at(t, &ok);
        if (ok) *x = view(st, s);
        return ok;
    };
    const cubic q(a, b);
    double x[2];
    const int n = q.turns(x);
    /* the block's points of the model: its ends, and the tops and bottoms
     * of the cubic near the horizon searched on the model */
    point exact[4];
    int ne = 0;
    exact[ne++] = a;
    for (int i = 0; i < n; ++i) {
        const double value = q.value(x[i]);
        const bool top = q.curve(x[i]) < 0.0;
        /* a top near the horizon, or above it between two points below
         * (a pass between grid times); a bottom likewise */
        const bool near = std::fabs(value) < NEAR_SINE;
        const bool hides = top ? value > 0.0 && !(a.f > 0.0) && !(b.f > 0.0) : !(value > 0.0) && a.f > 0.0 && b.f > 0.0;
        if (!near && !hides) continue;
        point y{};
        const double curve = q.curve(x[i]) / (q.h_s * q.h_s);
        if (!refine_top(eval, a, b, q.time(a, x[i]), curve, top ? 1.0 : -1.0, HIDDEN_TOL_S, &y)) {
            fail(a.t, bad_at_, bad_error_);
            return;
        }
        if (y.t > exact[ne - 1].t && y.t < b.t) exact[ne++] = y;
    }
    exact[ne++] = b;
    point from = a;
    for (int i = 0; i + 1 < ne; ++i) {
        const point &lo = exact[i], &hi = exact[i + 1];
        if ((lo.f > 0.0) == (hi.f > 0.0)) continue;
        const double xa = (lo.t - a.t) * DAY_SECONDS / q.h_s, xb = (hi.t - a.t) * DAY_SECONDS / q.h_s;
        double t = 0.5 * (lo.t + hi.t);
        if ((q.value(xa) > 0.0) != (q.value(xb) > 0.0)) t = q.time(a, q.root(xa, xb));
        point c{};
        if (!refine_root(eval, lo, hi, t, &c)) {
            fail(a.t, bad_at_, bad_error_);
            return;
        }
        if (st.up_now) {
            if (!up_segment(st, from, c, a, b)) {
                fail(a.t, bad_at_, bad_error_);
                return;
            }
            close(st, c, false);
        } else {
            open(st, c, false);
        }
        from = c;
    }
    if (st.up_now && !up_segment(st, from, b, a, b)) fail(a.t, bad_at_, bad_error_);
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
        node m{};
        if (evaluate(mid, &m)) {
            lo = mid;
        } else {
            hi = mid;
            error = m.error;
        }
    }
    if (failed_ && !(lo < end_)) return;
    failed_ = true;
    failed_at_ = hi;
    error_ = error;
    end_ = lo;
    last_ = std::max(0L, static_cast<long>(std::ceil((lo - t0_) / step_days_)));
    if (lo == t0_) last_ = 0;
    /* grid times at or after the new end stand for other times now */
    nodes_.erase(nodes_.lower_bound(last_), nodes_.end());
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
    const node &n = node_at(st.k);
    if (!n.ok) {
        fail(grid_time(st.k - 1), grid_time(st.k), n.error);
        return;
    }
    if (!st.up_now) {
        const double skip = skip_seconds(st, n);
        if (skip > step_s_) {
            const double need = n.s.t + skip / DAY_SECONDS;
            long kn = need >= end_ ? last_ : static_cast<long>(std::floor((need - t0_) / step_days_));
            kn = std::min(kn, last_);
            if (kn > st.k) {
                const node &m = node_at(kn);
                if (!m.ok) {
                    fail(n.s.t, grid_time(kn), m.error);
                    return;
                }
                const point p = view(st, m.s);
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
        fail(n.s.t, grid_time(ke), m.error);
        return;
    }
    const point b = view(st, m.s);
    block(st, st.cur, b);
    if (failed_ && grid_time(ke) > end_) return;
    st.k = ke;
    st.cur = b;
}

void satpass_job::run_until(double t)
{
    t = std::min(t, t1_);
    for (long guard = 0;; ++guard) {
        station_state *next = nullptr;
        for (station_state &st : stations_) {
            if (st.done) continue;
            if (st.started && grid_time(st.k) >= t && !(t >= end_ && st.k >= last_)) continue;
            if (next == nullptr || !st.started || grid_time(st.k) < grid_time(next->k)) next = &st;
            if (!st.started) break;
        }
        if (next == nullptr) break;
        /* every step moves its station on; one that cannot (a model
         * failing where it had a state before) ends there */
        const long k = next->k;
        const bool up = next->up_now, started = next->started;
        const size_t found = next->result.passes.size();
        step(*next);
        if (started && !next->done && next->k == k && next->up_now == up && next->result.passes.size() == found) {
            if (next->up_now) close(*next, next->cur, true);
            next->done = true;
        }
        if ((guard & 63) == 63) {
            long low = last_;
            for (const station_state &st : stations_)
                if (!st.done) low = std::min(low, st.k);
            nodes_.erase(nodes_.begin(), nodes_.lower_bound(low));
        }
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
