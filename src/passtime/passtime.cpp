/*
 * passtime.cpp - passes in a window of time (contracts in passtime.h).
 */
#include "passtime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "brent.h"
#include "constants.h"

namespace {

constexpr double DBL_EPS = std::numeric_limits<double>::epsilon();
constexpr double GOLDEN = 0.3819660112501051;     /* (3 - sqrt 5) / 2, the golden-section fraction */
constexpr double SQRT_EPS = 1.4901161193847656e-08;  /* sqrt(DBL_EPS) */
constexpr int BISECTION_STEPS = 64;               /* halvings of at most 144 s to below 1 ms: 18 needed */
/* Value of a time without a view inside a refinement: far below any
 * horizon, so the searches stay bounded while the failure is recorded. */
constexpr double NO_VIEW_ELEVATION = -1000.0;

const double NaN = std::numeric_limits<double>::quiet_NaN();

/* The view function with the search's bookkeeping. */
class evaluator {
public:
    evaluator(const pass_view_fn &view, double horizon) : view_(view), horizon_(horizon) {}

    /* The view at t; false when the model has none. */
    bool at(double t, pass_view *v)
    {
        v->el_deg = NaN;
        v->az_deg = NaN;
        v->range_km = NaN;
        evaluations_++;
        if (view_(t, v) && std::isfinite(v->el_deg)) return true;
        if (!failed_) {
            failed_ = true;
            failed_at_ = t;
        }
        return false;
    }

    /* Elevation less the horizon at t (a time without a view counts as
     * far below and is recorded). */
    double height(double t)
    {
        pass_view v{};
        return at(t, &v) ? v.el_deg - horizon_ : NO_VIEW_ELEVATION;
    }

    double horizon() const { return horizon_; }
    long evaluations() const { return evaluations_; }
    bool failed() const { return failed_; }
    double failed_at() const { return failed_at_; }

private:
    const pass_view_fn &view_;
    double horizon_;
    long evaluations_ = 0;
    bool failed_ = false;
    double failed_at_ = NaN;
};

/* Brent's zero of ev.height between a and b (MJD), whose heights fa and
 * fb lie on either side of the horizon. Worked in seconds from a, so the
 * tolerance is in seconds. Without convergence in its evaluations it
 * returns its best point, which the caller's checks then judge. */
double find_crossing(evaluator &ev, double ta, double fa, double tb, double fb)
{
    auto f = [&](double s) { return ev.height(ta + s / DAY_SECONDS); };
    bool converged = false;
    const brent_zero_rules rules{2.0 * DBL_EPS, PASS_EVENT_TOLERANCE_S};
    double b = brent_zero_core(f, 0.0, fa, (tb - ta) * DAY_SECONDS, fb, rules, PASS_SEARCH_ITERATIONS, &converged);
    return ta + b / DAY_SECONDS;
}

/* Brent's localmin of -ev.height over [ta, tb] (MJD), started from tx
 * inside with height fx: the time of the highest elevation found, to
 * tol seconds; *best gets its height. */
double peak_of(const std::function<double(double)> &g, double ta, double tb, double tx, double fx, double tol,
               double *best, const peak_seed *known = nullptr)
{
    auto f = [&](double s) { return -g(ta + s / DAY_SECONDS); };
    double b = (tb - ta) * DAY_SECONDS;
    auto inside = [b, ta](double t) { return std::min(std::max((t - ta) * DAY_SECONDS, 0.0), b); };
    double x = inside(tx);
    const brent_minimum_rules rules{SQRT_EPS, tol / 3.0, GOLDEN, true};
    bool converged = false;
    double lowest = 0.0;
    brent_seed seed{};
    if (known != nullptr) seed = brent_seed{inside(known->t1), -known->f1, inside(known->t2), -known->f2};
    double at = brent_minimum_core(f, 0.0, b, x, -fx, rules, PASS_SEARCH_ITERATIONS, &converged, &lowest,
                                   known != nullptr ? &seed : nullptr);
    *best = -lowest;
    return ta + at / DAY_SECONDS;
}

double find_peak(evaluator &ev, double ta, double tb, double tx, double fx, double tol, double *best)
{
    return peak_of([&ev](double t) { return ev.height(t); }, ta, tb, tx, fx, tol, best);
}

/* One sample of the scan. */
struct sample {
    double t;
    double h;            /* elevation less the horizon */
    double range = NaN;  /* km, NaN when the view does not give it */
};

/* The scan of one search: samples in, passes out. */
class scanner {
public:
    scanner(evaluator &ev, double step, double speed, pass_search *out)
        : ev_(ev), step_(step), speed_(speed), out_(out)
    {
    }

    /* Takes the next sample (times increasing); `first` and `last` mark
     * the window's ends. */
    void take(const sample &s, bool first, bool last)
    {
        if (first) {
            if (s.h > 0.0) open(s.t, true, s);
        } else {
            const bool was_up = prev_.h > 0.0;
            const bool up = s.h > 0.0;
            if (!was_up && up) {
                open(find_crossing(ev_, prev_.t, prev_.h, s.t, s.h), false, s);
            } else if (was_up && up) {
                if (awaiting_after_best_) {
                    after_best_ = s.t;
                    awaiting_after_best_ = false;
                }
                if (s.h > best_.h) {
                    best_ = s;
                    before_best_ = prev_.t;
                    awaiting_after_best_ = true;
                }
            } else if (was_up && !up) {
                if (awaiting_after_best_) {
                    after_best_ = s.t;
                    awaiting_after_best_ = false;
                }
                close(find_crossing(ev_, prev_.t, prev_.h, s.t, s.h), false);
            } else {
                hidden_peak_before(s);
                if (last && prev_.h < s.h && may_rise(s, prev_.t, s.t)) hidden_peak(prev_.t, s.t, s);
            }
        }
        if (last && in_pass_) close(s.t, true);
        prev2_ = prev_;
        prev_ = s;
        count_++;
    }

    /* The window ended early at the previous sample: closes a pass up then. */
    void end_at_previous()
    {
        if (in_pass_) close(prev_.t, true);
    }

    double previous_time() const { return prev_.t; }
    double speed() const { return speed_; }

    /* Every pass rising before this time has been found: a later sample
     * can still reveal a pass hidden between the last sample but one
     * and the next, or close the one open. */
    double known_before(double t0) const
    {
        double t = count_ >= 2 ? prev2_.t : t0;
        return in_pass_ ? std::min(t, pass_.aos) : t;
    }

private:
    void open(double aos, bool at_start, const sample &s)
    {
        in_pass_ = true;
        pass_ = time_pass{};
        pass_.aos = aos;
        pass_.up_at_start = at_start;
        best_ = s;
        before_best_ = aos;
        after_best_ = s.t;
        awaiting_after_best_ = true;
    }

    void close(double los, bool at_end)
    {
        in_pass_ = false;
        pass_.los = los;
        pass_.up_at_end = at_end;
        /* The samples around the highest one bracket the culmination (they
         * are a step apart, or farther where the scan skipped). */
        const double lo = std::max(pass_.aos, std::min(before_best_, best_.t - step_));
        const double hi = std::min(los, awaiting_after_best_ ? los : std::max(after_best_, best_.t + step_));
        double peak = 0.0;
        pass_.culmination = find_peak(ev_, lo, hi, best_.t, best_.h, PASS_CULMINATION_TOLERANCE_S, &peak);
        out_->passes.push_back(pass_);
    }

    /* A sampled local maximum below the horizon at the previous sample
     * (a rise strictly before it, so that two neighbouring samples never
     * both count), or at the first sample when the second is not higher. */
    void hidden_peak_before(const sample &s)
    {
        if (count_ == 1) {
            if (prev_.h >= s.h && may_rise(prev_, prev_.t, s.t)) hidden_peak(prev_.t, s.t, prev_);
        } else if (prev2_.h < prev_.h && prev_.h >= s.h) {
            if (may_rise(prev_, prev2_.t, s.t)) hidden_peak(prev2_.t, s.t, prev_);
        }
    }

    /* Whether a satellite at the sample x could reach the horizon between
     * ta and tb: not when it certainly stays below for longer than x lies
     * from either end (pass_skip_days), which spares the maximum search of
     * a sampled top far below the horizon. */
    bool may_rise(const sample &x, double ta, double tb) const
    {
        double skip = pass_skip_days(x.h + ev_.horizon(), ev_.horizon(), x.range, speed_);
        return !(skip > std::max(x.t - ta, tb - x.t));
    }

    /* The highest elevation between ta and tb (both below the horizon),
     * from the sample x; a pass when it is above the horizon. */
    void hidden_peak(double ta, double tb, const sample &x)
    {
        double peak = 0.0;
        const double tp = find_peak(ev_, ta, tb, x.t, x.h, PASS_CULMINATION_TOLERANCE_S, &peak);
        if (!(peak > 0.0)) return;
        time_pass p{};
        p.aos = find_crossing(ev_, ta, ev_.height(ta), tp, peak);
        p.los = find_crossing(ev_, tp, peak, tb, ev_.height(tb));
        p.culmination = tp;
        out_->passes.push_back(p);
    }

    evaluator &ev_;
    double step_;
    double speed_;
    pass_search *out_;
    bool in_pass_ = false;
    time_pass pass_{};
    sample best_{};
    double before_best_ = 0.0, after_best_ = 0.0;  /* the samples around best_ */
    bool awaiting_after_best_ = false;
    sample prev_{}, prev2_{};
    long count_ = 0;
};

/* Fills the views of the passes at their three times. */
void fill_views(evaluator &ev, pass_search *out)
{
    for (auto &p : out->passes) {
        ev.at(p.aos, &p.aos_view);
        ev.at(p.culmination, &p.culmination_view);
        ev.at(p.los, &p.los_view);
    }
}

bool bad_input(std::string *message, const char *what, pass_search *out)
{
    out->status = PASS_SEARCH_BAD_INPUT;
    if (message) *message = what;
    return true;
}

}  // namespace

double time_peak(const std::function<double(double)> &f, double ta, double tb, double tx, double fx, double tol_s,
                 double *best, const peak_seed *known)
{
    return peak_of(f, ta, tb, tx, fx, tol_s, best, known);
}

double pass_step_days(double mean_motion)
{
    return 1.0 / (PASS_STEPS_PER_TURN * (mean_motion + PASS_EARTH_TURNS_PER_DAY));
}

double pass_skip_days(double el_deg, double horizon_deg, double range_km, double speed_km_s)
{
    if (!(speed_km_s > 0.0) || !(range_km > 0.0) || !(el_deg != horizon_deg) || std::isnan(el_deg)) return 0.0;
    const double ds = std::fabs(std::sin(horizon_deg * DEGREES_TO_RADIANS) - std::sin(el_deg * DEGREES_TO_RADIANS));
    /* w T + ln(R0 / (R0 - V T)) <= ds: with the Earth's share bounded by
     * its value at the line-of-sight bound alone (T1), the rest gives T. */
    const double t1 = range_km / speed_km_s * -std::expm1(-ds);
    const double t = range_km / speed_km_s * -std::expm1(-(ds - EARTH_ROTATION_RAD_S * t1));
    return std::isfinite(t) && t > 0.0 ? t / DAY_SECONDS : 0.0;
}

/* The search's state between the parts of a window it is run over. */
struct pass_scan::impl {
    pass_view_fn view;
    double t0, t1, horizon;
    double step = 0.0;
    long nsteps = 0, k = 0;
    bool done = false;
    pass_search out{};
    evaluator ev;
    scanner scan;

    impl(pass_view_fn v, double mean_motion, double a, double b, double horizon_deg, double max_speed_km_s,
         std::string *message)
        : view(std::move(v)), t0(a), t1(b), horizon(horizon_deg), ev(view, horizon_deg),
          scan(ev, pass_step_days(mean_motion), max_speed_km_s, &out)
    {
        out.status = PASS_SEARCH_OK;
        out.failed_at = NaN;
        out.end = t1;
        out.evaluations = 0;
        done = true;
        if (!std::isfinite(t0) || !std::isfinite(t1) || !(t0 <= t1)) {
            bad_input(message, "window not finite or ending before it starts", &out);
            return;
        }
        if (!(horizon_deg >= PASS_HORIZON_MIN_DEG && horizon_deg <= PASS_HORIZON_MAX_DEG)) {
            bad_input(message, "horizon elevation outside -1 to 89 degrees", &out);
            return;
        }
        if (!(mean_motion > 0.0) || !std::isfinite(mean_motion)) {
            bad_input(message, "mean motion not a positive number", &out);
            return;
        }
        step = pass_step_days(mean_motion);
        const double steps = std::ceil((t1 - t0) / step);
        if (!(steps < static_cast<double>(PASS_MAX_SAMPLES))) {
            bad_input(message, "window too long for one search", &out);
            return;
        }
        nsteps = static_cast<long>(steps);
        done = false;
    }

    /* One sample of the grid t0 + k step (the last at t1); below the
     * horizon the next may jump ahead along the grid by a span in which
     * the satellite certainly stays below (pass_skip_days). */
    void sample()
    {
        const double t = k == nsteps ? t1 : t0 + static_cast<double>(k) * step;
        pass_view v{};
        long advance = 1;
        if (ev.at(t, &v)) {
            scan.take({t, v.el_deg - horizon, v.range_km}, k == 0, k == nsteps);
            const double skip = pass_skip_days(v.el_deg, horizon, v.range_km, scan.speed());
            if (skip > step) advance = static_cast<long>(std::floor(skip / step));
        } else {
            out.status = PASS_SEARCH_MODEL_FAILED;
            done = true;
            if (k == 0) {
                out.failed_at = t0;
                out.end = t0;
                return;
            }
            /* the last time with a view, to 1 ms */
            double lo = scan.previous_time(), hi = t;
            pass_view vlo{};
            bool moved = false;
            for (int i = 0; i < BISECTION_STEPS && (hi - lo) * DAY_SECONDS > PASS_EVENT_TOLERANCE_S; i++) {
                const double mid = 0.5 * (lo + hi);
                pass_view vm{};
                if (ev.at(mid, &vm)) {
                    lo = mid;
                    vlo = vm;
                    moved = true;
                } else {
                    hi = mid;
                }
            }
            out.failed_at = hi;
            out.end = lo;
            if (moved)
                scan.take({lo, vlo.el_deg - horizon, vlo.range_km}, false, true);
            else
                scan.end_at_previous();
            return;
        }
        if (ev.failed()) {
            /* a refinement met a time without a view */
            out.status = PASS_SEARCH_MODEL_FAILED;
            out.failed_at = ev.failed_at();
            out.end = t;
            done = true;
            return;
        }
        k = k == nsteps ? k + 1 : std::min(k + advance, nsteps);
        if (k > nsteps) done = true;
    }
};

pass_scan::pass_scan(pass_view_fn view, double mean_motion, double t0, double t1, double horizon_deg,
                     double max_speed_km_s, std::string *message)
    : impl_(std::make_unique<impl>(std::move(view), mean_motion, t0, t1, horizon_deg, max_speed_km_s, message))
{
}

pass_scan::~pass_scan() = default;

void pass_scan::run_until(double t)
{
    while (!impl_->done && !(impl_->scan.known_before(impl_->t0) >= t)) impl_->sample();
    impl_->out.evaluations = impl_->ev.evaluations();
}

bool pass_scan::done() const { return impl_->done; }

double pass_scan::open_since() const { return impl_->done ? impl_->t1 : impl_->scan.known_before(impl_->t0); }

pass_search &pass_scan::result() { return impl_->out; }

pass_search find_passes_in_window(const pass_view_fn &view, double mean_motion, double t0, double t1,
                                  double horizon_deg, std::string *message, double max_speed_km_s)
{
    pass_scan scan(view, mean_motion, t0, t1, horizon_deg, max_speed_km_s, message);
    scan.run_until(HUGE_VAL);
    pass_search out = std::move(scan.result());
    if (out.status == PASS_SEARCH_BAD_INPUT) return out;
    evaluator ev(view, horizon_deg);
    fill_views(ev, &out);
    out.evaluations += ev.evaluations();
    return out;
}

bool sgp4_view(const sgp4_model &model, const site &station, double mjd, pass_view *view, int *error)
{
    const sgp4_state s = sgp4_propagate_mjd(model, mjd);
    if (error) *error = s.error;
    if (s.error != SGP4_OK) return false;
    const look_angles a = look_at(station, mjd, vec3{s.r[0], s.r[1], s.r[2]}, vec3{s.v[0], s.v[1], s.v[2]});
    view->el_deg = a.el_deg;
    view->az_deg = a.az_deg;
    view->range_km = a.range_km;
    return true;
}

pass_view_fn sgp4_view_fn(const sgp4_model &model, const site &station)
{
    return [&model, &station](double mjd, pass_view *view) { return sgp4_view(model, station, mjd, view, nullptr); };
}
