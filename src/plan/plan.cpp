/*
 * plan - one satellite over one station: the passes in a window with
 * what the planner reports of each (contracts in plan.h).
 */
#include "plan.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <cmath>
#include <limits>
#include <optional>
#include <pthread.h>
#include <thread>

#include "brightness.h"
#include "constants.h"
#include "database.h"
#include "findaos.h"
#include "keplr.h"
#include "passtime.h"
#include "jobs.h"
#include "satpass.h"

namespace {

constexpr long MAX_PASSES_PER_JOB = 100000;      /* far above a year of a low orbit (about 6000) */
constexpr double SPAN_TAIL_DAYS = 0.0625;        /* first search past a span's end for a pass still up there */
constexpr double CULMINATION_SAMPLE_S = 20.0;    /* samples of a pass before its culmination is refined */
constexpr int CULMINATION_MIN_SAMPLES = 16;
constexpr int CULMINATION_MAX_SAMPLES = 64;      /* a long pass (hours, days) sampled at most so often */
constexpr double CULMINATION_TOL_S = 0.1;        /* culmination time refined to this */
constexpr double CULMINATION_SPREAD_S = 30.0;      /* points beside the family's maximum this far, */
constexpr double CULMINATION_SPREAD_MAX_S = 600.0;  /* up to this for long passes: */
constexpr double CULMINATION_SPREAD_PARTS = 20.0;   /* a twentieth of the pass */
constexpr double CULMINATION_HINT_MAX_S = 3 * 3600.0;  /* longer passes are sampled first */
constexpr double CULMINATION_NEAR_S = 4.0;       /* culmination_near's points beside the family's maximum, */
constexpr double CULMINATION_NEAR_PARTS = 8.0;   /* at most an eighth of the pass, */
constexpr int CULMINATION_NEAR_SHIFTS = 12;       /* moved so often toward the top at most (4.5 h); */
constexpr double CULMINATION_NEAR_MOVE_S = 0.01;  /* a cubic top this close to the parabola's is the culmination, */
constexpr double CULMINATION_CLOSE_S = 0.5;       /* else views this far either side of it */
constexpr double RANGE_RATE_HALF_STEP_S = 0.5;   /* central difference of the family model's range */
constexpr double SUN_MARGIN_DAYS = 1.0;          /* the Sun is tabulated a little beyond the window */
constexpr double ZORVEX_SMA_FACTOR = 42241.09584;  /* km (rev/day)^(2/3): the family model's a(n) */
/* rev/day: (ZORVEX_SMA_FACTOR / EARTH_RADIUS)^1.5, an orbit of the Earth's
 * radius, beyond which the family's finder counts the orbit decayed */
constexpr double ZORVEX_DECAYED_MEAN_MOTION = 17.043614120109364;
/* The family model's Kepler solution (kepler_E, Newton from its series
 * start) converges below this eccentricity and diverges for some mean
 * anomalies from about 0.9982 (measured over 2e5 anomalies a value). */
constexpr double FAMILY_ECCENTRICITY_MAX = 0.998;
/* rev/day: the family model's floor of the mean motion (keplr): below it
 * the model holds the orbit's size at that of 0.01 rev/day, so it no
 * longer follows the elements (and from 2.8e-312 down its searches'
 * tolerance 0.0005 / n overflows) */
constexpr double FAMILY_MEAN_MOTION_MIN = 0.01;
constexpr double EARTH_GM_KM3_S2 = 398600.4418;    /* km^3/s^2 (WGS-84) */
constexpr double SPEED_MARGIN = 1.05;              /* perturbations and rounding */
constexpr double SATELLITE_SPEED_MAX_KM_S = 11.19; /* escape speed at the Earth's surface */
constexpr double STATION_SPEED_MAX_KM_S = 0.47;    /* a station on the equator, inertial */
/* A mask crossing this close to a pass's rise or set is that rise or
 * set: both are found to PASS_EVENT_TOLERANCE_S. */
constexpr double MASK_SNAP_S = 2.0 * PASS_EVENT_TOLERANCE_S;
const double NaN = std::numeric_limits<double>::quiet_NaN();

/* Why the family's model cannot compute usable elements of r, or null:
 * an eccentricity its Kepler solution does not reach or a mean motion
 * below its range. */
const char *family_elements_fault(const sat_record &r)
{
    if (!(r.eccentricity < FAMILY_ECCENTRICITY_MAX))
        return "its eccentricity is beyond the model's solution of Kepler's equation (0.998)";
    if (!(r.mean_motion >= FAMILY_MEAN_MOTION_MIN)) return "its mean motion is below the model's range (0.01 rev/day)";
    return nullptr;
}

/* Whether the family's model has decayed at t: its mean motion, changed
 * linearly from the epoch, above that of an orbit of the Earth's radius
 * (the rule of the family's finder, findaos.h). */
bool family_decayed(const sat_record &r, double t)
{
    return std::isgreater(r.mean_motion + r.decay * (t - r.epoch), ZORVEX_DECAYED_MEAN_MOTION);
}

/* Whether SGP4 fails at t because the orbit decayed: its radius below the
 * Earth's, or, after the epoch and with drag, the drag terms wearing the
 * mean eccentricity out of its range, which SGP4 meets first on a
 * steeply decaying orbit. */
bool sgp4_decayed(const sgp4_model &m, double t)
{
    int error = sgp4_propagate_mjd(m, t).error;
    return error == SGP4_DECAYED || (error == SGP4_MEAN_ECCENTRICITY && t > m.el.epoch_mjd && m.el.bstar > 0.0);
}

/* The job's records for the family's finder, in tables of the thread. */
struct finder_tables {
    sat_record sats[1];
    station_record stations[1];
    model_tables tables;

    finder_tables(const plan_satellite &s, const plan_station &st)
    {
        sats[0] = s.zorvex;
        stations[0] = st.zorvex;
        tables = model_tables{sats, sats + 1, sats, stations, stations + 1};
        set_model_tables(&tables);
    }
    ~finder_tables() { set_model_tables(nullptr); }
    finder_tables(const finder_tables &) = delete;
    finder_tables &operator=(const finder_tables &) = delete;
};

/* A pass as a finder found it, before the planner's own work on it. */
struct raw_pass {
    double aos, los;
    bool in_progress, window_end;
    double culmination;  /* refined (the search in time), or NaN */
    double hint;         /* where the family's maximum search ended, or NaN */
};

/*
 * speed_bound: a bound on the satellite's inertial speed over the window
 * (km/s): its speed at perigee, sqrt(mu (1 + e) / (a (1 - e))), with a
 * margin for the model's perturbations and a decay within the window,
 * and never above what any orbit clearing the Earth's surface reaches.
 */
double speed_bound(const plan_satellite &s, const plan_options &o)
{
    double a_km = 0.0, e = 0.0;
    if (s.model == orbit_model::sgp4) {
        a_km = s.sgp4.orbit.ao * SGP4_EARTH_RADIUS;
        e = s.sgp4.el.ecco;
    } else {
        double n = s.zorvex.mean_motion + std::fabs(s.zorvex.decay) * (o.t1 - s.zorvex.epoch > 0 ? o.t1 - s.zorvex.epoch : 0);
        a_km = n > 0.0 ? ZORVEX_SMA_FACTOR * std::pow(n, -2.0 / 3.0) : 0.0;
        e = s.zorvex.eccentricity;
    }
    double bound = SATELLITE_SPEED_MAX_KM_S;
    if (a_km > 0.0 && e >= 0.0 && e < 1.0) {
        double v = std::sqrt(EARTH_GM_KM3_S2 / a_km * (1 + e) / (1 - e)) * SPEED_MARGIN;
        if (std::isfinite(v)) bound = std::min(bound, v);
    }
    return bound;
}

/*
 * culmination_near: the culmination from the family's maximum by a few
 * views where it lies near. Three elevations CULMINATION_NEAR_S apart
 * from the hint, moved toward the higher end by steps that double until
 * the middle is the highest (the top lies between), the vertex of their
 * parabola, then the top of the cubic through the three and the vertex:
 * the parabola's error, its cubic term, is the move from one to the
 * other, and the cubic's, its quartic term, a small part of that; where
 * the move is under CULMINATION_NEAR_MOVE_S the cubic's top is the
 * culmination, else (a sharp top, near the zenith) the vertex of the
 * parabola through it and CULMINATION_CLOSE_S either side. Where the
 * top lies farther off, or a view is missing, NaN.
 */
double culmination_near(plan_viewer &viewer, double aos, double los, double hint)
{
    const double d = std::min(CULMINATION_NEAR_S * SECOND_DAYS, (los - aos) / CULMINATION_NEAR_PARTS);
    if (!std::isfinite(hint) || !(d > 0.0) || !(hint - d > aos) || !(hint + d < los)) return NaN;
    /* seconds from the hint */
    const double h = d * DAY_SECONDS;
    double u[4] = {-h, 0.0, h, 0.0}, f[4];
    auto el = [&](double us) { return viewer.elevation(hint + us * SECOND_DAYS); };
    for (int i = 0; i < 3; ++i) f[i] = el(u[i]);
    double step = h;
    for (int shift = 0; shift < CULMINATION_NEAR_SHIFTS; ++shift) {
        if (!std::isfinite(f[0]) || !std::isfinite(f[1]) || !std::isfinite(f[2])) return NaN;
        if (f[1] > f[0] && f[1] > f[2]) break;
        const double sense = f[2] > f[0] ? 1.0 : -1.0;
        const double next = (sense > 0.0 ? u[2] : u[0]) + sense * step;
        if (!(hint + next * SECOND_DAYS > aos && hint + next * SECOND_DAYS < los)) return NaN;
        if (sense > 0.0) {
            u[0] = u[1], f[0] = f[1], u[1] = u[2], f[1] = f[2], u[2] = next, f[2] = el(next);
        } else {
            u[2] = u[1], f[2] = f[1], u[1] = u[0], f[1] = f[0], u[0] = next, f[0] = el(next);
        }
        step *= 2.0;
    }
    if (!(f[1] > f[0] && f[1] > f[2])) return NaN;
    /* the parabola's vertex */
    const double p = (u[1] - u[0]) * (f[1] - f[2]), q = (u[1] - u[2]) * (f[1] - f[0]);
    u[3] = u[1] - 0.5 * ((u[1] - u[0]) * p - (u[1] - u[2]) * q) / (p - q);
    f[3] = el(u[3]);
    if (!std::isfinite(f[3])) return NaN;
    /* the cubic through the four in Newton's form, its top by Newton's
     * method on its slope from the vertex */
    const double d01 = (f[1] - f[0]) / (u[1] - u[0]), d12 = (f[2] - f[1]) / (u[2] - u[1]);
    const double d23 = (f[3] - f[2]) / (u[3] - u[2]);
    const double d012 = (d12 - d01) / (u[2] - u[0]), d123 = (d23 - d12) / (u[3] - u[1]);
    const double d0123 = (d123 - d012) / (u[3] - u[0]);
    double x = u[3];
    for (int i = 0; i < 4; ++i) {
        const double a = x - u[0], b = x - u[1], c = x - u[2];
        const double slope = d01 + d012 * (a + b) + d0123 * (b * c + a * c + a * b);
        const double curve = 2.0 * d012 + 2.0 * d0123 * (a + b + c);
        if (!(curve < 0.0)) return NaN;
        x -= slope / curve;
    }
    if (!std::isfinite(x) || !(x > u[0] && x < u[2])) return NaN;
    if (std::fabs(x - u[3]) < CULMINATION_NEAR_MOVE_S) return hint + x * SECOND_DAYS;
    if (!(std::fabs(x - u[3]) < u[2] - u[0])) return NaN;
    /* a sharp top (near the zenith): the parabola of three views
     * CULMINATION_CLOSE_S apart about the cubic's, whose error goes with
     * the square of their spacing */
    const double e0 = el(x - CULMINATION_CLOSE_S), e1 = el(x), e2 = el(x + CULMINATION_CLOSE_S);
    const double b = e0 - 2.0 * e1 + e2;
    if (!std::isfinite(b) || !(b < 0.0) || !(e1 >= e0 && e1 >= e2)) return NaN;
    return hint + (x + 0.5 * CULMINATION_CLOSE_S * (e0 - e2) / b) * SECOND_DAYS;
}

/* The highest point of [aos, los]. Around where the family's maximum
 * search ended, three points 30 s apart (or a twentieth of the pass):
 * when the middle one is the highest they bracket the top, otherwise the
 * pass does (its elevation rises and falls once); Brent's search, its
 * first steps parabolic through the three, refines it to 0.1 s. Without
 * a hint, or for a long pass that may climb more than once, the best of
 * 16 to 64 samples (20 s apart where that is enough) starts the search
 * instead. */
double culmination_of(plan_viewer &viewer, double aos, double los, double hint)
{
    auto el = [&viewer](double x) { return viewer.elevation(x); };
    /* a above b, a NaN below everything */
    auto above = [](double a, double b) { return std::isgreater(a, b) || (std::isnan(b) && !std::isnan(a)); };
    double top = -HUGE_VAL;
    if (std::isfinite(hint) && (los - aos) * DAY_SECONDS <= CULMINATION_HINT_MAX_S) {
        const double d = std::clamp((los - aos) / CULMINATION_SPREAD_PARTS, CULMINATION_SPREAD_S * SECOND_DAYS,
                                    CULMINATION_SPREAD_MAX_S * SECOND_DAYS);
        double x = std::min(los, std::max(aos, hint));
        double fx = el(x);
        double left = std::max(aos, x - d), right = std::min(los, x + d);
        double fl = el(left), fr = el(right);
        double lo = left, hi = right;
        peak_seed seed{left, fl, right, fr};
        if (above(fl, fx) || above(fr, fx)) {
            /* The top lies beyond a side: the pass brackets it, from the
             * highest of the three. */
            lo = aos;
            hi = los;
            if (above(fr, fl)) {
                seed = peak_seed{left, fl, x, fx};
                x = right, fx = fr;
            } else {
                seed = peak_seed{x, fx, right, fr};
                x = left, fx = fl;
            }
        }
        if (std::isfinite(fx) && std::isfinite(seed.f1) && std::isfinite(seed.f2)) {
            double t = time_peak(el, lo, hi, x, fx, CULMINATION_TOL_S, &top, &seed);
            return std::isgreater(top, fx) ? t : x;
        }
    }
    double span_s = (los - aos) * DAY_SECONDS;
    int n = std::clamp(static_cast<int>(std::ceil(span_s / CULMINATION_SAMPLE_S)), CULMINATION_MIN_SAMPLES,
                       CULMINATION_MAX_SAMPLES);
    double step = (los - aos) / n;
    double best_t = aos, best = -HUGE_VAL;
    for (int i = 0; i <= n; ++i) {
        double t = i == n ? los : aos + i * step;
        double e = el(t);
        if (std::isgreater(e, best)) {
            best = e;
            best_t = t;
        }
    }
    if (!(best > -HUGE_VAL) || !(step > 0.0)) return best_t;
    double lo = std::max(aos, best_t - step), hi = std::min(los, best_t + step);
    double t = time_peak(el, lo, hi, best_t, best, CULMINATION_TOL_S, &top);
    return std::isgreater(top, best) ? t : best_t;
}

/* The view the mask step compares with a station's mask: the elevation
 * and azimuth the planner reports (plan.h, the mask step), apparent
 * with refraction. */
bool mask_view(plan_viewer &viewer, const plan_options &o, double t, pass_view *v)
{
    plan_view pv{};
    if (!viewer.at(t, &pv)) return false;
    v->el_deg = plan_shown_elevation_deg(o, pv.el_deg);
    v->az_deg = pv.az_deg;
    v->range_km = pv.range_km;
    return true;
}

/* A part of a pass above the mask; at_aos, at_los: its end is the
 * pass's own. */
struct mask_part {
    double start, end;
    bool at_aos, at_los;
};

/* The parts of the pass [aos, los] above the mask, in time order. */
std::vector<mask_part> parts_above(plan_viewer &viewer, const plan_options &o, const horizon_mask &mask, double step,
                                   double aos, double los, long *evaluations)
{
    const pass_view_fn view = [&viewer, &o](double t, pass_view *v) { return mask_view(viewer, o, t, v); };
    const mask_search found = find_mask_spans(view, mask, aos, los, step);
    *evaluations += found.evaluations;
    const double snap = MASK_SNAP_S * SECOND_DAYS;
    std::vector<mask_part> parts;
    for (const mask_span &sp : found.spans) {
        mask_part m{sp.start, sp.end, false, false};
        if (m.start - aos <= snap) {
            m.start = aos;
            m.at_aos = true;
        }
        if (los - m.end <= snap) {
            m.end = los;
            m.at_los = true;
        }
        if (m.start < m.end) parts.push_back(m);
    }
    return parts;
}

/* Where to start the culmination's search in a part: the pass's
 * culmination (or its hint) brought inside it; NaN without either. */
double hint_in(const mask_part &m, double culmination, double hint)
{
    double near = std::isfinite(culmination) ? culmination : hint;
    return std::isfinite(near) ? std::clamp(near, m.start, m.end) : NaN;
}

/* The family's and the time search's passes cut by the mask: a raw pass
 * a part above it, whose culmination is the pass's when it holds it and
 * is searched for otherwise. */
std::vector<raw_pass> raw_parts_above(plan_viewer &viewer, const plan_options &o, const horizon_mask &mask, double step,
                                      const std::vector<raw_pass> &raw, long *evaluations)
{
    std::vector<raw_pass> out;
    out.reserve(raw.size());
    for (const raw_pass &p : raw)
        for (const mask_part &m : parts_above(viewer, o, mask, step, p.aos, p.los, evaluations)) {
            raw_pass q = p;
            q.aos = m.start;
            q.los = m.end;
            q.in_progress = p.in_progress && m.at_aos;
            q.window_end = p.window_end && m.at_los;
            q.culmination = std::isfinite(p.culmination) && p.culmination >= m.start && p.culmination <= m.end
                                ? p.culmination
                                : NaN;
            q.hint = hint_in(m, p.culmination, p.hint);
            out.push_back(q);
        }
    return out;
}

/* The look angles the reports take from a view at t; false without one. */
bool look_of(plan_viewer &viewer, double t, look_angles *out)
{
    plan_view v{};
    if (!viewer.at(t, &v)) return false;
    *out = {v.az_deg, v.el_deg, v.range_km, v.range_rate_km_s};
    return true;
}

/* The sunlit parts of `sunlit` within [a, b]. */
std::vector<time_interval> clipped(const std::vector<time_interval> &sunlit, double a, double b)
{
    std::vector<time_interval> out;
    for (const time_interval &i : sunlit) {
        double lo = std::max(i.begin, a), hi = std::min(i.end, b);
        if (lo < hi) out.push_back({lo, hi});
    }
    return out;
}

/* The family's model refreshes the drift of node and perigee lazily,
 * once in 0.3 revolutions (keplr.h), as zorvex's finder runs it: a view
 * would take the drift of whatever time an earlier view refreshed it at,
 * up to a tenth of a degree away for a low orbit. The planner's views
 * take it at their own time: a refresh a revolution back makes the next
 * one due. */
void drift_at(sat_record *r, double t)
{
    if (r->mean_motion > 0.0) r->Tperturb = t - 1.0 / r->mean_motion;
}

/* Total length of intervals. */
double length_of(const std::vector<time_interval> &spans)
{
    double total = 0.0;
    for (const time_interval &i : spans) total += i.end - i.begin;
    return total;
}

/* An SGP4 job's passes over one station cut by its mask: a pass a part
 * above it, with the views at its ends and culmination (the pass's own
 * where the part keeps them) and the sunlit parts within it. */
std::vector<satpass_pass> satpass_parts_above(const plan_satellite &s, const plan_station &st, const plan_options &o,
                                              const horizon_mask &mask,
                                              const std::vector<satpass_pass> &passes, long *evaluations)
{
    std::vector<satpass_pass> out;
    if (passes.empty()) return out;
    plan_viewer viewer(s, st);
    const double step = pass_step_days(s.mean_motion);
    for (const satpass_pass &p : passes)
        for (const mask_part &m : parts_above(viewer, o, mask, step, p.aos, p.los, evaluations)) {
            satpass_pass q;
            q.aos = m.start;
            q.los = m.end;
            q.up_at_start = p.up_at_start && m.at_aos;
            q.up_at_end = p.up_at_end && m.at_los;
            q.aos_view = p.aos_view;
            q.los_view = p.los_view;
            if ((!m.at_aos && !look_of(viewer, q.aos, &q.aos_view)) || (!m.at_los && !look_of(viewer, q.los, &q.los_view)))
                continue;
            if (p.tca >= m.start && p.tca <= m.end) {
                q.tca = p.tca;
                q.tca_view = p.tca_view;
            } else {
                q.tca = culmination_of(viewer, m.start, m.end, hint_in(m, p.tca, NaN));
                if (!look_of(viewer, q.tca, &q.tca_view)) continue;
            }
            q.sunlit = clipped(p.sunlit, m.start, m.end);
            out.push_back(std::move(q));
        }
    return out;
}

/* A pass's sunlit fraction and visible part (sunlit while the station's
 * sky is dark) from its sunlit spans; false when visible_only leaves it
 * out. */
bool light_of(const std::vector<time_interval> &sunlit, double aos, double los, const std::vector<time_interval> &dark,
              const plan_options &o, plan_pass *out)
{
    const double duration = los - aos;
    out->sunlit_fraction = duration > 0.0 ? std::min(1.0, length_of(sunlit) / duration) : (sunlit.empty() ? 0.0 : 1.0);
    std::vector<time_interval> visible = intersect_intervals(sunlit, dark);
    if (!visible.empty()) {
        out->visible = true;
        out->visible_start = visible.front().begin;
        out->visible_end = visible.back().end;
    }
    return !(o.visible_only && !out->visible);
}

/* With refraction, the pass's elevations as they appear. */
void refract_pass(const plan_options &o, plan_pass *p)
{
    if (!o.refraction) return;
    for (plan_event *e : {&p->aos, &p->tca, &p->los}) e->el_deg = apparent_elevation_deg(o.atmosphere, e->el_deg);
}

/* A viewer of the job's satellite from its station, made when first
 * needed (an SGP4 job's passes need one only for their figures). */
class job_viewer {
public:
    job_viewer(const plan_satellite &s, const plan_station &st, plan_viewer *given = nullptr)
        : s_(s), st_(st), given_(given)
    {}
    plan_viewer &get()
    {
        if (given_ != nullptr) return *given_;
        if (!own_) own_.emplace(s_, st_);
        return *own_;
    }

private:
    const plan_satellite &s_;
    const plan_station &st_;
    plan_viewer *given_;
    std::optional<plan_viewer> own_;
};

/* The visible parts of a pass whose times, flags and visible span are
 * set (plan_job's notes): in out->parts. */
/* The views a pass's job already holds (its AOS, culmination and LOS,
 * before refraction), for the searches after it: a time viewed once. */
struct pass_views {
    double t[3] = {NaN, NaN, NaN};
    plan_view v[3] = {};
    const plan_view *at(double time) const
    {
        for (int i = 0; i < 3; ++i)
            if (t[i] == time) return &v[i];
        return nullptr;
    }
};

void find_visible_parts(const plan_satellite &s, const plan_station &st, size_t station, const plan_context &ctx,
                        const std::vector<time_interval> &sunlit, plan_viewer &viewer, plan_pass *out,
                        const pass_views *known)
{
    const plan_options &o = ctx.options;
    const bool bright = !std::isnan(s.std_mag);
    const sun_frame frame = viewer.frame();
    sky_view_fn view = [&](double t, sky_view *v, std::string *why) {
        plan_view pv{};
        const plan_view *held = known != nullptr ? known->at(t) : nullptr;
        if (held != nullptr) pv = *held;
        else if (!viewer.at(t, &pv, nullptr, why)) return false;
        v->az_deg = pv.az_deg;
        v->el_deg = plan_shown_elevation_deg(o, pv.el_deg);
        v->range_km = pv.range_km;
        v->phase_deg = NaN;
        v->sun_fraction = NaN;
        /* The light only where there is a magnitude to give. */
        if (bright) {
            sun_position sun{};
            if (!ctx.sun.at(t, frame, &sun)) {
                if (why != nullptr) *why = "no position of the Sun";
                return false;
            }
            v->phase_deg = phase_angle_deg(pv.position, station_position(st.geo, t, frame), sun.r_km);
            v->sun_fraction = sun_disc_fraction(pv.position, sun);
        }
        return true;
    };
    visible_search how;
    how.std_mag = s.std_mag;
    how.brightest_without_magnitude = false;
    /* The culmination is the pass's highest point; a pass up to 3 hours
     * long has one (as culmination_of takes it). */
    how.culmination = out->tca.t;
    how.one_culmination = out->duration_s <= CULMINATION_HINT_MAX_S;
    if (!visible_parts(view, {out->aos.t, out->los.t}, sunlit, ctx.dark[station], how, &out->parts, nullptr))
        out->parts.clear();
}

/*
 * pass_figures: what the planner adds to a pass whose times, flags and
 * visible span are set: the visible parts where they are wanted or the
 * rules need them, the Sun and the Moon at the culmination; false when
 * the rules of visible_only with min_el_deg and of max_mag leave the
 * pass out.
 */
bool pass_figures(const plan_satellite &s, const plan_station &st, size_t station, const plan_context &ctx,
                  const std::vector<time_interval> &sunlit, job_viewer &viewer, plan_pass *out,
                  const pass_views *known = nullptr)
{
    const plan_options &o = ctx.options;
    const bool high_rule = o.visible_only && o.min_el_deg > o.horizon_deg;
    const bool bright_rule = !std::isnan(o.max_mag);
    if (bright_rule && (std::isnan(s.std_mag) || !out->visible)) return false;
    if (out->visible && (o.sky_figures || high_rule || bright_rule))
        find_visible_parts(s, st, station, ctx, sunlit, viewer.get(), out, known);
    if (high_rule && std::none_of(out->parts.begin(), out->parts.end(), [&](const visible_part &p) {
            return std::isgreaterequal(p.highest.el_deg, o.min_el_deg);
        }))
        return false;
    if (bright_rule && std::none_of(out->parts.begin(), out->parts.end(), [&](const visible_part &p) {
            return std::islessequal(p.brightest.mag, o.max_mag);
        }))
        return false;
    if (o.sky_figures) {
        sky_conditions c{};
        if (sky_at(st.geo, out->tca.t, ctx.sun, ctx.moon, &c)) {
            out->sun_el_deg = c.sun_el_deg;
            out->moon_el_deg = plan_shown_elevation_deg(o, c.moon_el_deg);
            out->moon_fraction = c.moon_fraction;
        }
    }
    return true;
}

/* The planner's work on a pass a finder found: the azimuths, the
 * culmination (searched when the finder gave none), the flags, the
 * sunlit fraction and the visible part, from the viewer's records; false
 * when the pass is left out (min_el, visible_only, or no view). The
 * model's memories start afresh, so a pass's values depend on it alone,
 * not on the passes worked on before it. */
bool finish_pass(const raw_pass &p, const plan_satellite &s, const plan_station &st, plan_viewer &viewer, double speed,
                 size_t sat, size_t station, const plan_context &ctx, plan_pass *result)
{
    const plan_options &o = ctx.options;
    keplr_reset_memories();
    plan_pass out;
    out.sat = sat;
    out.station = station;
    plan_view v{};
    pass_views held;
    if (!viewer.at(p.aos, &v)) return false;
    out.aos = {p.aos, v.az_deg, v.el_deg};
    held.t[0] = p.aos, held.v[0] = v;
    const vec3 aos_position = v.position;
    if (!viewer.at(p.los, &v)) return false;
    out.los = {p.los, v.az_deg, v.el_deg};
    held.t[2] = p.los, held.v[2] = v;
    const vec3 los_position = v.position;
    double tca = p.culmination;
    /* near the family's maximum, unless the pass may climb more than
     * once, or the top lies farther off: then searched */
    if (std::isnan(tca) && (p.los - p.aos) * DAY_SECONDS <= CULMINATION_HINT_MAX_S)
        tca = culmination_near(viewer, p.aos, p.los, p.hint);
    if (std::isnan(tca)) tca = culmination_of(viewer, p.aos, p.los, p.hint);
    /* The family's model takes the station's geometry of a view made
     * within 0.01 s (keplr.h): the culmination's own, at its time. */
    if (viewer.frame() == sun_frame::keplr) keplr_reset_memories();
    if (!viewer.at(tca, &v)) return false;
    out.tca = {tca, v.az_deg, v.el_deg};
    const vec3 tca_position = v.position;
    held.t[1] = tca, held.v[1] = v;
    refract_pass(o, &out);
    if (std::isless(out.tca.el_deg, std::max(o.min_el_deg, st.min_el_deg))) return false;
    out.duration_s = (p.los - p.aos) * DAY_SECONDS;
    if (p.in_progress) out.flags |= PLAN_IN_PROGRESS;
    if (p.window_end) out.flags |= PLAN_WINDOW_END;
    if (p.in_progress && p.window_end) out.flags |= PLAN_ALWAYS_UP;

    /* The family's frame turns into TEME by one angle that changes by
     * under 1e-13 rad a day: taken once a pass, the Sun comes from the
     * TEME table without a sidereal time per sample. */
    double turn = viewer.frame() == sun_frame::keplr ? -(gmst82(p.aos) - time_to_GST(p.aos)) : 0.0;
    double ct = std::cos(turn), st_ = std::sin(turn);
    /* The shadow search starts at the AOS, ends at the LOS and first
     * splits the pass at its culmination, whose positions the views
     * above hold. */
    position_fn pos = [&, ct, st_](double t) {
        vec3 r{};
        if (t == p.aos) r = aos_position;
        else if (t == p.los) r = los_position;
        else if (t == tca) r = tca_position;
        else if (!viewer.position(t, &r)) return vec3{NaN, NaN, NaN};
        return vec3{ct * r.x + st_ * r.y, ct * r.y - st_ * r.x, r.z};
    };
    std::vector<time_interval> sunlit;
    if (!sunlit_intervals_bounded(pos, sun_frame::teme, ctx.sun, p.aos, p.los, speed, &sunlit, nullptr, tca))
        sunlit.clear();
    if (!light_of(sunlit, p.aos, p.los, ctx.dark[station], o, &out)) return false;
    job_viewer figures(s, st, &viewer);
    if (!pass_figures(s, st, station, ctx, sunlit, figures, &out, &held)) return false;
    *result = std::move(out);
    return true;
}

/* The station's mask, or null where it has none. */
const horizon_mask *mask_of(const plan_context &ctx, size_t station)
{
    return station < ctx.masks.size() && !ctx.masks[station].points.empty() ? &ctx.masks[station] : nullptr;
}

/* Whether a pass rising at `aos` lies before `to` (to at or after the
 * window's end takes every pass). */
bool rises_before(double aos, double to, const plan_options &o) { return !std::isless(to, o.t1) || aos < to; }

/* One satellite of the family's model over one station. */
class family_runner final : public plan_job_runner {
public:
    family_runner(const plan_satellite &s, size_t sat, const plan_station &st, size_t station, const plan_context &ctx)
        : s_(s), sat_(sat), st_(st), station_(station), ctx_(ctx)
    {
        const plan_options &o = ctx.options;
        const char *fault = nullptr;
        if (!sat_elements_usable(&s.zorvex) || !(s.zorvex.mean_motion > 0.0)) fault = "its elements give no elliptical orbit";
        else fault = family_elements_fault(s.zorvex);
        if (fault != nullptr) {
            outcome_.failure = plan_failure::no_compute;
            outcome_.failed_at = o.t0;
            outcome_.why = fault;
            done_ = true;
            return;
        }
        keplr_reset_memories();
        if (o.horizon_deg == 0.0 && !o.refraction) {
            /* The family's finder, as zorvex chains it. */
            tables_ = std::make_unique<finder_tables>(s, st);
            t_ = o.t0;
            const sat_record &z = s.zorvex;
            if (family_decayed(z, o.t1))
                decay_at_ = family_decayed(z, o.t0) ? o.t0 : z.epoch + (ZORVEX_DECAYED_MEAN_MOTION - z.mean_motion) / z.decay;
        } else {
            /* The search in time over the model's elevation. */
            viewer_ = std::make_unique<plan_viewer>(s, st);
            plan_viewer *viewer = viewer_.get();
            std::string *why = &view_why_;
            pass_view_fn view = [viewer, why](double t, pass_view *v) {
                plan_view pv{};
                if (!viewer->at(t, &pv, nullptr, why)) return false;
                v->el_deg = pv.el_deg;
                v->az_deg = pv.az_deg;
                v->range_km = pv.range_km;
                return true;
            };
            std::string message;
            scan_ = std::make_unique<pass_scan>(view, s.mean_motion, o.t0, o.t1, plan_search_horizon_deg(o),
                                                speed_bound(s, o) + STATION_SPEED_MAX_KM_S, &message);
            if (scan_->result().status == PASS_SEARCH_BAD_INPUT) {
                outcome_.failure = plan_failure::no_compute;
                outcome_.failed_at = o.t0;
                outcome_.why = message;
                done_ = true;
                scan_.reset();
            }
        }
        memories_ = keplr_memories_now();
        /* The records set up the thread's tables; the searches set them
         * again wherever they run. */
        set_model_tables(nullptr);
    }

    void advance(double to, bool keep, std::vector<plan_pass> *out) override
    {
        search(to);
        /* Passes the end of the search may still change are given once
         * it has ended: a pass up at the window's end (its flags follow
         * how the search ends), and one past the orbit's decay (cut or
         * left out when the window's end finds the orbit decayed). */
        size_t n = 0;
        while (n < pending_.size() && rises_before(pending_[n].aos, to, ctx_.options)) ++n;
        for (size_t i = 0; i < n && !done_; ++i)
            if (!final_before_end(pending_[i])) search(HUGE_VAL);
        n = 0;
        while (n < pending_.size() && rises_before(pending_[n].aos, to, ctx_.options)) ++n;
        if (n == 0 && parts_.empty()) return;
        plan_viewer viewer(s_, st_);
        viewer.expect_views(ctx_.options.t0, ctx_.options.t1);
        long before = model_evaluations();
        /* The mask cuts a pass once it is final and before the span is
         * counted: a part rises at its own AOS, maybe past `to`, and then
         * waits for its span. A pass that sets before `to` in a span
         * passed over gives no part to keep. */
        const horizon_mask *mask = mask_of(ctx_, station_);
        for (size_t i = 0; i < n; ++i) {
            if (mask == nullptr) {
                parts_.push_back(pending_[i]);
            } else if (keep || !std::isless(pending_[i].los, to)) {
                keplr_reset_memories();
                long views = 0;  /* counted by the model as well */
                for (const raw_pass &q : raw_parts_above(viewer, ctx_.options, *mask, pass_step_days(s_.mean_motion),
                                                         {pending_[i]}, &views))
                    parts_.push_back(q);
            }
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        size_t m = 0;
        while (m < parts_.size() && rises_before(parts_[m].aos, to, ctx_.options)) ++m;
        if (keep && m > 0) {
            const double speed = speed_bound(s_, ctx_.options);
            for (size_t i = 0; i < m; ++i) {
                plan_pass p;
                if (finish_pass(parts_[i], s_, st_, viewer, speed, sat_, station_, ctx_, &p)) out->push_back(std::move(p));
            }
        }
        outcome_.evaluations += model_evaluations() - before;
        parts_.erase(parts_.begin(), parts_.begin() + static_cast<std::ptrdiff_t>(m));
    }

    size_t satellite() const override { return sat_; }
    size_t first_station() const override { return station_; }
    size_t station_count() const override { return 1; }
    plan_job_result outcome(size_t) const override { return outcome_; }

private:
    /* Whether the end of the search can no longer change the pass. */
    bool final_before_end(const raw_pass &p) const
    {
        if (p.window_end) return false;
        return std::isnan(decay_at_) || (std::isless(p.aos, decay_at_) && !std::isless(decay_at_, p.los));
    }

    /* Runs the search on until every pass rising before `to` is found,
     * on the job's own tables and memories. */
    void search(double to)
    {
        if (done_) return;
        if (tables_ != nullptr) set_model_tables(&tables_->tables);
        keplr_memories_set(memories_);
        long before = model_evaluations();
        if (tables_ != nullptr) run_finder(to);
        else run_scan(to);
        outcome_.evaluations += model_evaluations() - before;
        memories_ = keplr_memories_now();
        set_model_tables(nullptr);
        if (done_) {
            tables_.reset();
            scan_.reset();
            viewer_.reset();
        }
    }

    /* The family's finder, chained as zorvex chains it (the first search
     * may count a satellite up at t0 as a pass in progress; each later
     * one starts at the last LOS, or a second after an AOS that no probe
     * confirmed), with its maximum search after every pass so that the
     * satellite's state runs exactly as in zorvex. A search from t finds
     * passes rising at t or later. */
    void run_finder(double to)
    {
        const plan_options &o = ctx_.options;
        sat_record *sp = &tables_->sats[0];
        station_record *tp = &tables_->stations[0];
        while (!done_) {
            if (!(std::isless(t_, o.t1) && count_ < MAX_PASSES_PER_JOB)) {
                end_finder();
                return;
            }
            if (!(t_ < to)) return;
            ++count_;
            int days = static_cast<int>(std::ceil(o.t1 - t_)) + 1;
            pass_found p = find_pass(sp, tp, t_, days, first_);
            first_ = false;
            if (p.outcome == pass_outcome::unconfirmed) {
                t_ = p.aos + SECOND_DAYS;
                continue;
            }
            if (p.outcome == pass_outcome::never_up) {
                end_finder();
                return;
            }
            if (p.outcome == pass_outcome::decayed || p.outcome == pass_outcome::no_compute) {
                outcome_.failure = p.outcome == pass_outcome::decayed ? plan_failure::decayed : plan_failure::no_compute;
                outcome_.failed_at = t_;
                outcome_.why = p.outcome == pass_outcome::decayed ? "the orbit has decayed" : "the model cannot compute it";
                end_finder();
                return;
            }
            if (!std::isless(p.aos, o.t1)) {
                end_finder();
                return;
            }
            if (p.outcome == pass_outcome::stays_up) {
                pending_.push_back({p.aos, o.t1, p.in_progress, true, NaN, NaN});
                end_finder();
                return;
            }
            double hint = NaN, tolerance = NaN;
            (void)pass_max_elevation_at(sp, tp, p, &hint, &tolerance);
            bool cut = !std::isless(p.los, o.t1);
            /* A short pass, or what is left of one in progress, is
             * searched to a fraction of its length: that is already its
             * culmination. */
            double culmination =
                std::islessequal(tolerance, CULMINATION_TOL_S * SECOND_DAYS) && std::isless(hint, o.t1) ? hint : NaN;
            pending_.push_back({p.aos, cut ? o.t1 : p.los, p.in_progress, cut, culmination, hint});
            if (cut) {
                end_finder();
                return;
            }
            t_ = p.los;
        }
    }

    /* The finder's end: a search that starts before the orbit decays
     * runs on through the decay and finds no rise, so the window still
     * holds the decay; the passes from it on are left out, the one under
     * way then cut. */
    void end_finder()
    {
        done_ = true;
        if (outcome_.failure != plan_failure::none || std::isnan(decay_at_)) return;
        const double at = decay_at_;
        outcome_.failure = plan_failure::decayed;
        outcome_.failed_at = at;
        outcome_.why = "the orbit has decayed";
        while (!pending_.empty() && !std::isless(pending_.back().aos, at)) pending_.pop_back();
        if (!pending_.empty() && std::isless(at, pending_.back().los)) {
            pending_.back().los = at;
            pending_.back().window_end = false;
            pending_.back().culmination = NaN;
        }
    }

    void run_scan(double to)
    {
        scan_->run_until(std::isless(to, ctx_.options.t1) ? to : HUGE_VAL);
        pass_search &found = scan_->result();
        const bool failed = found.status == PASS_SEARCH_MODEL_FAILED;
        for (const time_pass &p : found.passes)
            pending_.push_back({p.aos, p.los, p.up_at_start, p.up_at_end && !failed, p.culmination, NaN});
        found.passes.clear();
        if (!scan_->done()) return;
        done_ = true;
        outcome_.evaluations += found.evaluations;
        if (failed) {
            outcome_.failed_at = found.failed_at;
            bool decayed = family_decayed(s_.zorvex, found.failed_at);
            outcome_.failure = decayed ? plan_failure::decayed : plan_failure::no_compute;
            if (!view_why_.empty()) outcome_.why = view_why_;
            else outcome_.why = decayed ? "the orbit has decayed" : "the model cannot compute it";
        }
    }

    const plan_satellite &s_;
    size_t sat_;
    const plan_station &st_;
    size_t station_;
    const plan_context &ctx_;
    plan_job_result outcome_;
    bool done_ = false;
    std::vector<raw_pass> pending_;  /* found, not handed over yet */
    std::vector<raw_pass> parts_;    /* final and cut by the mask, not handed over yet */
    keplr_memories memories_{};
    /* the family's finder */
    std::unique_ptr<finder_tables> tables_;
    double t_ = 0.0;
    bool first_ = true;
    long count_ = 0;
    double decay_at_ = NaN;          /* where the orbit decays within the window, or NaN */
    /* the search in time */
    std::unique_ptr<plan_viewer> viewer_;
    std::string view_why_;
    std::unique_ptr<pass_scan> scan_;
};

/* One SGP4 satellite over its stations, from one propagation. */
class sgp4_runner final : public plan_job_runner {
public:
    sgp4_runner(const plan_satellite &s, size_t sat, const plan_station *const *stations, size_t first, size_t count,
                const plan_context &ctx)
        : s_(s), sat_(sat), first_(first), ctx_(ctx), outcomes_(count)
    {
        const plan_options &o = ctx.options;
        if (s.sgp4.init_error != SGP4_OK) {
            for (plan_job_result &r : outcomes_) {
                r.failure = plan_failure::no_compute;
                r.failed_at = o.t0;
                r.why = sgp4_error_text(s.sgp4.init_error);
            }
            return;
        }
        sites_.reserve(count);
        parts_.resize(count);
        for (size_t k = 0; k < count; ++k) {
            sites_.push_back(stations[k]->geo);
            stations_.push_back(stations[k]);
            /* a viewer for the figures, made when a pass first needs it */
            viewers_.push_back(std::make_unique<job_viewer>(s, *stations[k]));
        }
        job_ = std::make_unique<satpass_job>(s.sgp4, sites_.data(), sites_.size(), o.t0, o.t1, plan_search_horizon_deg(o),
                                             &ctx.sun);
    }

    void advance(double to, bool keep, std::vector<plan_pass> *out) override
    {
        if (job_ == nullptr) return;
        const plan_options &o = ctx_.options;
        const bool all = !std::isless(to, o.t1);
        if (all) {
            finish();
        } else {
            job_->run_until(to);
            /* on while a pass that rose before `to` is up */
            double tail = SPAN_TAIL_DAYS;
            while (!finished_ && job_->open_since() < to) {
                const double further = to + tail;
                if (!std::isless(further, o.t1)) finish();
                else job_->run_until(further);
                tail *= 2.0;
            }
        }
        /* A pass up at the search's end takes its flags from how the
         * search ends: given once it has. */
        for (size_t k = 0; k < sites_.size() && !finished_; ++k)
            for (const satpass_pass &p : job_->result(k).passes) {
                if (!rises_before(p.aos, to, o)) break;
                if (p.up_at_end) {
                    finish();
                    break;
                }
            }
        for (size_t k = 0; k < sites_.size(); ++k) {
            satpass_result &found = job_->result(k);
            size_t n = 0;
            while (n < found.passes.size() && rises_before(found.passes[n].aos, to, o)) ++n;
            const bool failed = found.status == PASS_SEARCH_MODEL_FAILED;
            const horizon_mask *mask = mask_of(ctx_, first_ + k);
            if (mask == nullptr) {
                if (keep)
                    for (size_t i = 0; i < n; ++i) {
                        plan_pass p;
                        if (convert(found.passes[i], k, failed, &p)) out->push_back(std::move(p));
                    }
                found.passes.erase(found.passes.begin(), found.passes.begin() + static_cast<std::ptrdiff_t>(n));
                continue;
            }
            /* As in the family's runner: cut once final, before the span
             * is counted, so that a part waits for its own AOS. */
            std::vector<satpass_pass> whole;
            for (size_t i = 0; i < n; ++i)
                if (keep || !std::isless(found.passes[i].los, to)) whole.push_back(std::move(found.passes[i]));
            found.passes.erase(found.passes.begin(), found.passes.begin() + static_cast<std::ptrdiff_t>(n));
            std::vector<satpass_pass> &parts = parts_[k];
            for (satpass_pass &q : satpass_parts_above(s_, *stations_[k], o, *mask, whole, &outcomes_[k].evaluations))
                parts.push_back(std::move(q));
            size_t m = 0;
            while (m < parts.size() && rises_before(parts[m].aos, to, o)) ++m;
            if (keep)
                for (size_t i = 0; i < m; ++i) {
                    plan_pass p;
                    if (convert(parts[i], k, failed, &p)) out->push_back(std::move(p));
                }
            parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(m));
        }
        if (!finished_) {
            job_->pause();  /* the tables are made again when it goes on */
            return;
        }
        if (!ended_) end();
        bool left = false;
        for (size_t k = 0; k < sites_.size(); ++k) left = left || !job_->result(k).passes.empty() || !parts_[k].empty();
        if (!left) job_.reset();
    }

    size_t satellite() const override { return sat_; }
    size_t first_station() const override { return first_; }
    size_t station_count() const override { return outcomes_.size(); }
    plan_job_result outcome(size_t i) const override { return outcomes_[i]; }

private:
    void finish()
    {
        job_->finish();
        finished_ = true;
    }

    /* The planner's pass of an SGP4 job's (of its k-th station): the
     * filters, flags, sunlit fraction and visible part, the figures;
     * false when left out. */
    bool convert(const satpass_pass &p, size_t k, bool failed, plan_pass *result)
    {
        const plan_options &o = ctx_.options;
        const size_t station = first_ + k;
        plan_pass out;
        out.sat = sat_;
        out.station = station;
        out.aos = {p.aos, p.aos_view.az_deg, p.aos_view.el_deg};
        out.tca = {p.tca, p.tca_view.az_deg, p.tca_view.el_deg};
        out.los = {p.los, p.los_view.az_deg, p.los_view.el_deg};
        refract_pass(o, &out);
        if (std::isless(out.tca.el_deg, std::max(o.min_el_deg, stations_[k]->min_el_deg))) return false;
        out.duration_s = (p.los - p.aos) * DAY_SECONDS;
        const bool window_end = p.up_at_end && !failed;
        if (p.up_at_start) out.flags |= PLAN_IN_PROGRESS;
        if (window_end) out.flags |= PLAN_WINDOW_END;
        if (p.up_at_start && window_end) out.flags |= PLAN_ALWAYS_UP;
        if (!light_of(p.sunlit, p.aos, p.los, ctx_.dark[station], o, &out)) return false;
        if (!pass_figures(s_, *stations_[k], station, ctx_, p.sunlit, *viewers_[k], &out)) return false;
        *result = std::move(out);
        return true;
    }

    /* The stations' outcomes once the search has ended; the job's
     * propagations counted with its first station. */
    void end()
    {
        for (size_t k = 0; k < sites_.size(); ++k) {
            const satpass_result &found = job_->result(k);
            if (found.status != PASS_SEARCH_MODEL_FAILED) continue;
            plan_job_result &r = outcomes_[k];
            r.failed_at = found.failed_at;
            r.failure = sgp4_decayed(s_.sgp4, found.failed_at) ? plan_failure::decayed : plan_failure::no_compute;
            r.why = sgp4_error_text(found.error);
        }
        if (!outcomes_.empty()) outcomes_[0].evaluations += job_->evaluations();
        ended_ = true;
    }

    const plan_satellite &s_;
    size_t sat_;
    size_t first_;
    const plan_context &ctx_;
    std::vector<plan_job_result> outcomes_;
    std::vector<site> sites_;
    std::vector<const plan_station *> stations_;
    std::vector<std::unique_ptr<job_viewer>> viewers_;
    std::vector<std::vector<satpass_pass>> parts_;  /* per station: final and cut by its mask, not handed over yet */
    std::unique_ptr<satpass_job> job_;
    bool finished_ = false;  /* searched to the window's end */
    bool ended_ = false;     /* the outcomes taken */
};

/* Runs `work(i)` for i in [0, count) on up to `threads` threads, each i
 * once. */
void parallel_for(size_t count, int threads, const std::function<void(size_t)> &work)
{
    std::atomic<size_t> next{0};
    auto run = [&]() {
        for (size_t i = next++; i < count; i = next++) work(i);
    };
    int n = std::max(1, std::min(threads, static_cast<int>(std::min<size_t>(count, PLAN_THREADS_LIMIT))));
    if (n == 1) {
        run();
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) pool.emplace_back([&run]() {
        plan_worker_signals();
        run();
    });
    for (std::thread &t : pool) t.join();
}

} // namespace

void plan_worker_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

plan_satellite plan_satellite_of(const element_set &e, orbit_model model)
{
    plan_satellite s;
    s.name = e.name;
    s.catalog_number = e.catalog_number;
    s.model = model;
    s.epoch_mjd = e.epoch_mjd;
    s.mean_motion = e.mean_motion;
    s.std_mag = e.std_mag;
    s.zorvex = sat_from_element_set(e, "");
    if (model == orbit_model::sgp4) sgp4_init(e, &s.sgp4);
    return s;
}

std::string catalog_text(const plan_satellite &s)
{
    return s.catalog_number == 0 ? std::string() : std::to_string(s.catalog_number);
}

bool plan_station_of(const station_site &site, plan_station *out, std::string *why)
{
    out->name = site.name;
    out->zorvex = station_from_site(site);
    return make_site(site.lat_deg, site.lon_deg, site.height_m, &out->geo, why);
}

bool plan_station_of_desc(const station_desc &desc, plan_station *out, std::string *why)
{
    if (!plan_station_of(desc.site, out, why)) return false;
    out->mask = desc.mask;
    if (desc.has_min_el) out->min_el_deg = desc.min_el_deg;
    return true;
}

double plan_shown_elevation_deg(const plan_options &o, double el_deg)
{
    return o.refraction ? apparent_elevation_deg(o.atmosphere, el_deg) : el_deg;
}

double plan_search_horizon_deg(const plan_options &o)
{
    return o.refraction ? true_elevation_deg(o.atmosphere, o.horizon_deg) : o.horizon_deg;
}

bool plan_station_of_record(const station_record &record, plan_station *out, std::string *why)
{
    out->name = std::string(record.name, sta_name_len(&record));
    out->zorvex = record;
    return make_site(record.lat * RADIANS_TO_DEGREES, record.lon * RADIANS_TO_DEGREES, record.alt * METRES_PER_KM,
                     &out->geo, why);
}

bool plan_context::dark_at(size_t station, double t) const
{
    for (const time_interval &d : dark[station])
        if (t >= d.begin && t <= d.end) return true;
    return false;
}

plan_context::plan_context(const plan_options &o, const std::vector<plan_station> &stations)
    : options(o), sun(o.t0 - SUN_MARGIN_DAYS, o.t1 + SUN_MARGIN_DAYS),
      moon(o.t0 - SUN_MARGIN_DAYS, o.t1 + SUN_MARGIN_DAYS)
{
    dark.resize(stations.size());
    masks.reserve(stations.size());
    for (const plan_station &st : stations) masks.push_back(mask_above(st.mask, o.horizon_deg));
    for (size_t i = 0; i < stations.size(); ++i) {
        std::string why;
        if (!dark_intervals(stations[i].geo, sun, o.t0, o.t1, o.twilight_deg, &dark[i], &why)) dark[i].clear();
    }
}

plan_viewer::plan_viewer(const plan_satellite &s, const plan_station &st) : sat_(s), station_(st)
{
    records_[0] = s.zorvex;
    stations_[0] = st.zorvex;
    tables_ = model_tables{records_, records_ + 1, records_, stations_, stations_ + 1};
    cos_i_ = std::cos(records_[0].inclination);
    sin_i_ = std::sin(records_[0].inclination);
    if (s.model == orbit_model::zorvex) {
        elements_fault_ = family_elements_fault(s.zorvex);
        set_model_tables(&tables_);
        /* The model's view memory knows a station by its record's address,
         * which this viewer's may share with an earlier viewer's: that
         * memory would stand for a station position never computed here. */
        keplr_reset_memories();
    }
}

plan_viewer::~plan_viewer()
{
    if (sat_.model == orbit_model::zorvex) set_model_tables(nullptr);
}

plan_viewer::view_fault plan_viewer::family_fault(double t)
{
    if (elements_fault_ != nullptr) return view_fault::no_compute;
    drift_at(&records_[0], t);
    if (family_decayed(records_[0], t)) return view_fault::decayed;
    bool ordinary = std::isgreaterequal(t, ordinary_from_) && std::islessequal(t, ordinary_to_);
    if (!ordinary && (!std::isgreater(t, 0.0) || !orbit_domain_ok(&records_[0], t))) return view_fault::no_compute;
    /* The refresh the next view would make, with the inclination's
     * cosine and sine of this viewer. */
    _1_sat_refresh(t, &records_[0], cos_i_, sin_i_);
    return view_fault::none;
}

void plan_viewer::expect_views(double t_lo, double t_hi)
{
    ordinary_from_ = NaN;
    ordinary_to_ = NaN;
    if (sat_.model != orbit_model::zorvex || !std::isgreater(t_lo, 0.0) || !std::isless(t_lo, t_hi)) return;
    /* The record as family_fault leaves it before its check, at both
     * ends: each bound is an interval, so every time between passes. */
    sat_record r = records_[0];
    drift_at(&r, t_lo);
    bool lo = orbit_in_ordinary_range(&r, t_lo);
    drift_at(&r, t_hi);
    if (lo && orbit_in_ordinary_range(&r, t_hi)) {
        ordinary_from_ = t_lo;
        ordinary_to_ = t_hi;
    }
}

sun_frame plan_viewer::frame() const { return sat_.model == orbit_model::sgp4 ? sun_frame::teme : sun_frame::keplr; }

double plan_viewer::elevation(double t)
{
    if (sat_.model == orbit_model::zorvex) set_model_tables(&tables_);
    if (sat_.model == orbit_model::sgp4) {
        sgp4_state s = sgp4_propagate_mjd(sat_.sgp4, t, &memo_);
        if (s.error != SGP4_OK) return NaN;
        double az, el;
        az_el(station_.geo, t, vec3{s.r[0], s.r[1], s.r[2]}, &az, &el);
        return el;
    }
    if (family_fault(t) != view_fault::none) return NaN;
    double el, range;
    _1_sat_time_to_topo(t, &records_[0], &stations_[0], nullptr, &el, &range);
    return std::isfinite(el) ? el * RADIANS_TO_DEGREES : NaN;
}

bool plan_viewer::position(double t, vec3 *r)
{
    if (sat_.model == orbit_model::zorvex) set_model_tables(&tables_);
    if (sat_.model == orbit_model::sgp4) {
        sgp4_state s = sgp4_propagate_mjd(sat_.sgp4, t, &memo_);
        if (s.error != SGP4_OK) return false;
        *r = vec3{s.r[0], s.r[1], s.r[2]};
        return true;
    }
    if (family_fault(t) != view_fault::none) return false;
    _1_sat_time_to_IJK(t, &records_[0]);
    *r = vec3{records_[0].ijk[0], records_[0].ijk[1], records_[0].ijk[2]};
    return std::isfinite(r->x) && std::isfinite(r->y) && std::isfinite(r->z);
}

bool plan_viewer::at(double t, plan_view *view, const sun_table *sun, std::string *why, bool with_rate)
{
    /* The thread's tables may have been set for other records since (a
     * job run in between): a view always works on this viewer's own. */
    if (sat_.model == orbit_model::zorvex) set_model_tables(&tables_);
    if (sat_.model == orbit_model::sgp4) {
        sgp4_state s = sgp4_propagate_mjd(sat_.sgp4, t, &memo_);
        if (s.error != SGP4_OK) {
            if (why != nullptr) *why = sgp4_error_text(s.error);
            return false;
        }
        vec3 r{s.r[0], s.r[1], s.r[2]};
        look_angles a = look_at(station_.geo, t, r, vec3{s.v[0], s.v[1], s.v[2]});
        view->az_deg = a.az_deg;
        view->el_deg = a.el_deg;
        view->range_km = a.range_km;
        view->range_rate_km_s = a.range_rate_km_s;
        view->position = r;
    } else {
        view_fault fault = family_fault(t);
        if (fault != view_fault::none) {
            if (why != nullptr) {
                *why = fault == view_fault::decayed ? "the orbit has decayed"
                       : elements_fault_ != nullptr ? elements_fault_
                                                    : "the model cannot compute it";
            }
            return false;
        }
        double az, el, range, r_before = 0.0, r_after = 0.0, rate_span_s = 0.0;
        if (with_rate) {
            /* A central difference; one-sided where a side has no view. */
            double dt = RANGE_RATE_HALF_STEP_S * SECOND_DAYS;
            double before = family_fault(t - dt) == view_fault::none ? t - dt : t;
            if (before == t) (void)family_fault(t);
            _1_sat_time_to_topo(before, &records_[0], &stations_[0], &az, &el, &r_before);
            double after = family_fault(t + dt) == view_fault::none ? t + dt : t;
            if (after == t) (void)family_fault(t);
            _1_sat_time_to_topo(after, &records_[0], &stations_[0], &az, &el, &r_after);
            rate_span_s = (after - before) * DAY_SECONDS;
            (void)family_fault(t);
        }
        _1_sat_time_to_topo(t, &records_[0], &stations_[0], &az, &el, &range);
        vec3 r{records_[0].ijk[0], records_[0].ijk[1], records_[0].ijk[2]};
        if (!std::isfinite(el) || !std::isfinite(range)) {
            if (why != nullptr) *why = "the model cannot compute it";
            return false;
        }
        view->az_deg = az * RADIANS_TO_DEGREES;
        if (!std::isless(view->az_deg, 360.0)) view->az_deg -= 360.0;
        view->el_deg = el * RADIANS_TO_DEGREES;
        view->range_km = range;
        bool central = with_rate && rate_span_s > RANGE_RATE_HALF_STEP_S * 1.5;
        view->range_rate_km_s = central          ? (r_after - r_before) / (2 * RANGE_RATE_HALF_STEP_S)
                                : rate_span_s > 0.0 ? (r_after - r_before) / rate_span_s
                                                    : 0.0;
        view->position = r;
    }
    view->sunlit = false;
    if (sun != nullptr) {
        sun_position sp{};
        if (sun->at(t, frame(), &sp)) view->sunlit = is_sunlit(view->position, sp);
    }
    return true;
}

plan_job_result plan_job(const plan_satellite &s, size_t sat, const plan_station &st, size_t station,
                         const plan_context &ctx)
{
    std::unique_ptr<plan_job_runner> job;
    const plan_station *one[] = {&st};
    if (s.model == orbit_model::sgp4) job = std::make_unique<sgp4_runner>(s, sat, one, station, 1, ctx);
    else job = std::make_unique<family_runner>(s, sat, st, station, ctx);
    std::vector<plan_pass> passes;
    job->advance(HUGE_VAL, true, &passes);
    plan_job_result r = job->outcome(0);
    r.passes = std::move(passes);
    return r;
}

std::vector<std::unique_ptr<plan_job_runner>> plan_job_runners(const std::vector<plan_satellite> &sats,
                                                               const std::vector<plan_station> &stations,
                                                               const plan_context &ctx)
{
    std::vector<const plan_station *> all;
    all.reserve(stations.size());
    for (const plan_station &st : stations) all.push_back(&st);
    std::vector<std::unique_ptr<plan_job_runner>> jobs;
    for (size_t i = 0; i < sats.size(); ++i) {
        /* An SGP4 satellite is one job over every station (one
         * propagation for all); the family's model runs a job a station. */
        if (sats[i].model == orbit_model::sgp4) {
            if (!stations.empty()) jobs.push_back(std::make_unique<sgp4_runner>(sats[i], i, all.data(), 0, all.size(), ctx));
            continue;
        }
        for (size_t k = 0; k < stations.size(); ++k)
            jobs.push_back(std::make_unique<family_runner>(sats[i], i, stations[k], k, ctx));
    }
    return jobs;
}

std::vector<plan_job_result> plan_all(const std::vector<plan_satellite> &sats, const std::vector<plan_station> &stations,
                                      const plan_context &ctx, int threads)
{
    std::vector<plan_job_result> results(sats.size() * stations.size());
    /* The jobs are made on the threads that run them (a job's first
     * searches set up the model's tables there). */
    std::vector<size_t> first_job(sats.size() + 1, 0);
    for (size_t i = 0; i < sats.size(); ++i)
        first_job[i + 1] = first_job[i] + (sats[i].model == orbit_model::sgp4 ? (stations.empty() ? 0 : 1) : stations.size());
    std::vector<const plan_station *> all;
    all.reserve(stations.size());
    for (const plan_station &st : stations) all.push_back(&st);
    const size_t jobs = first_job.back();
    parallel_for(jobs, threads, [&](size_t j) {
        const size_t i = static_cast<size_t>(std::upper_bound(first_job.begin(), first_job.end(), j) - first_job.begin()) - 1;
        std::unique_ptr<plan_job_runner> job;
        if (sats[i].model == orbit_model::sgp4) job = std::make_unique<sgp4_runner>(sats[i], i, all.data(), 0, all.size(), ctx);
        else job = std::make_unique<family_runner>(sats[i], i, stations[j - first_job[i]], j - first_job[i], ctx);
        std::vector<plan_pass> passes;
        job->advance(HUGE_VAL, true, &passes);
        for (size_t k = 0; k < job->station_count(); ++k) {
            plan_job_result &r = results[i * stations.size() + job->first_station() + k];
            std::vector<plan_pass> mine;
            for (const plan_pass &p : passes)
                if (p.station == job->first_station() + k) mine.push_back(p);
            r = job->outcome(k);
            r.passes = std::move(mine);
        }
    });
    return results;
}

plan_order_keys::plan_order_keys(const std::vector<plan_satellite> &sats, const std::vector<plan_station> &stations)
{
    auto ranks = [](const auto &list, std::vector<uint32_t> *out) {
        std::vector<size_t> by_name(list.size());
        for (size_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
        std::stable_sort(by_name.begin(), by_name.end(),
                         [&](size_t a, size_t b) { return list[a].name.compare(list[b].name) < 0; });
        out->assign(list.size(), 0);
        uint32_t rank = 0;
        for (size_t i = 0; i < by_name.size(); ++i) {
            if (i > 0 && list[by_name[i]].name != list[by_name[i - 1]].name) ++rank;
            (*out)[by_name[i]] = rank;
        }
    };
    ranks(sats, &sat_rank_);
    ranks(stations, &station_rank_);
}

bool plan_order_keys::before(const plan_pass &a, const plan_pass &b) const
{
    if (a.aos.t != b.aos.t) return a.aos.t < b.aos.t;
    if (sat_rank_[a.sat] != sat_rank_[b.sat]) return sat_rank_[a.sat] < sat_rank_[b.sat];
    if (station_rank_[a.station] != station_rank_[b.station]) return station_rank_[a.station] < station_rank_[b.station];
    if (a.sat != b.sat) return a.sat < b.sat;
    return a.station < b.station;
}

void plan_order_keys::sort(std::vector<plan_pass> *passes) const
{
    std::sort(passes->begin(), passes->end(), [this](const plan_pass &a, const plan_pass &b) { return before(a, b); });
}

void plan_order(std::vector<plan_pass> *passes, const std::vector<plan_satellite> &sats,
                const std::vector<plan_station> &stations)
{
    plan_order_keys(sats, stations).sort(passes);
}
