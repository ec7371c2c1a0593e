/*
 * passtime.h - the passes of a satellite over a station in a window of
 * time: rise (AOS), culmination and set (LOS), for any orbit model that
 * gives the satellite's elevation at a time.
 *
 * Pure: a search depends only on its arguments, keeps nothing between
 * calls and may run on any number of threads at once (the view function
 * it is given must be safe to call so too; the SGP4 view below is).
 *
 * Times are modified Julian dates (MJD, days, UTC); elevations degrees.
 */
#ifndef PASSTIME_H
#define PASSTIME_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frames.h"
#include "sgp4.h"

/* What a station sees of the satellite at one time. */
struct pass_view {
    double el_deg;    /* elevation above the horizon plane, degrees */
    double az_deg;    /* azimuth, degrees; NaN when the view function does not give it */
    double range_km;  /* range, km; NaN when the view function does not give it */
};

/* A view function: fills *view for the time `mjd` (UTC) and returns true,
 * or returns false when the model has no position then (a decayed
 * satellite, a time outside the model's range). It must be a pure
 * function of the time. The finder sets az_deg and range_km to NaN
 * before each call. */
using pass_view_fn = std::function<bool(double mjd, pass_view *view)>;

/* One pass. Both flags set: the satellite never sets in the window. */
struct time_pass {
    double aos;            /* rise, MJD; the window's start when up_at_start */
    double los;            /* set, MJD; the window's (or model's) end when up_at_end */
    double culmination;    /* time of the highest elevation in [aos, los], MJD */
    pass_view aos_view, culmination_view, los_view;
    bool up_at_start;      /* already above the horizon at the window's start */
    bool up_at_end;        /* still above the horizon at the window's end */
};

/* Status of a search. */
enum pass_search_status : int {
    PASS_SEARCH_OK = 0,
    PASS_SEARCH_BAD_INPUT = 1,     /* window, horizon or mean motion out of range: no search */
    PASS_SEARCH_MODEL_FAILED = 2,  /* the view function failed at failed_at: passes up to then */
};

/* The result of a search. */
struct pass_search {
    int status;                    /* pass_search_status */
    std::vector<time_pass> passes; /* in time order, never overlapping */
    double failed_at;              /* PASS_SEARCH_MODEL_FAILED: first time found without a view, MJD */
    double end;                    /* end of the span searched: the window's end, or the last time
                                      with a view before failed_at */
    long evaluations;              /* calls of the view function */
};

/* Limits. */
constexpr double PASS_HORIZON_MIN_DEG = -1.0;    /* lowest horizon elevation accepted, degrees */
constexpr double PASS_HORIZON_MAX_DEG = 89.0;    /* highest horizon elevation accepted, degrees */
constexpr double PASS_STEPS_PER_TURN = 600.0;    /* samples per turn of the satellite relative to the Earth */
constexpr double PASS_EARTH_TURNS_PER_DAY = 1.00273790935;  /* sidereal turns of the Earth per solar day */
constexpr long PASS_MAX_SAMPLES = 20000000;      /* most samples in one search (about 5 years of a low orbit) */
constexpr double PASS_EVENT_TOLERANCE_S = 1e-3;  /* rise and set found to this, s */
constexpr double PASS_CULMINATION_TOLERANCE_S = 0.1;  /* culmination time found to this, s */
constexpr int PASS_SEARCH_ITERATIONS = 200;      /* most iterations of one root or maximum search */

/*
 * pass_step_days: the sampling step of the pass search for a satellite.
 *
 * Given:  mean_motion  revolutions per day (> 0)
 * Returned: (function value) the step, days:
 *           1 / (PASS_STEPS_PER_TURN (n + PASS_EARTH_TURNS_PER_DAY)).
 *
 * The step rule and why it cannot miss a pass.
 *
 *   The station sees the satellite's sky track repeat with the turn of
 *   the satellite relative to the turning Earth; that turn takes at
 *   least 1 / (n + 1.0027) days (a retrograde equatorial orbit; prograde
 *   ones take longer), and the elevation has one maximum and one
 *   minimum per such turn away from degenerate geometries. The step is
 *   1/600 of that shortest turn: 8.7 s for the ISS (n = 15.54), 10.0 s
 *   at n = 13.4, 48 s for a 12-hour orbit, 72 s for a geostationary one
 *   and never more than 144 s (n -> 0).
 *
 *   (1) No pass longer than one step can be missed, whatever the orbit
 *       and the shape of the elevation curve. Such a pass, an open
 *       interval of time above the horizon, contains a sample (samples
 *       are at most a step apart). The scan reports a pass over every
 *       run of samples above the horizon: it opens one at t0 (flagged)
 *       or at a sign change of elevation - horizon between two
 *       neighbouring samples, and closes it at the next sign change (or
 *       t1, flagged). A sign change brackets a crossing, and Brent's
 *       root search always returns a crossing inside its bracket to the
 *       tolerance; it is this pass's rise or set whenever that step
 *       holds only the one crossing (see the end of (2)). Every low
 *       orbit (n >= 13.4 rev/day, periods up to 107 minutes) has a step
 *       of at most 10 s: no pass of 10 s or more is missed.
 *
 *   (2) A pass shorter than a step, lying between samples t_k and
 *       t_k+1, is found when the elevation e(t) rises over
 *       [t_k-1, culmination] and falls over [culmination, t_k+2]: then
 *       e(t_k) or e(t_k+1) is a sampled local maximum below the
 *       horizon, and the maximum search over the two steps around it
 *       (Brent's, to 0.1 s) finds the peak above the horizon. That
 *       fails only if e has a local minimum within two steps (1/300 of
 *       a turn) of the pass, and it has none there: for a circular
 *       orbit cos(ground angle) = sin(b) cos(u) + O(w_E / n), with b the
 *       station's angle from the orbit's pole and u the satellite's
 *       angle, in the orbit plane, from the station's projection onto
 *       it; a low satellite (n >= 13.4) near the horizon has a
 *       ground angle below 32 degrees, so sin(b) > 0.85 and the O(w_E / n)
 *       terms (w_E / n < 0.08) move the extrema of e by under 0.1 rad from
 *       u = 0 and u = pi: maxima and minima lie about half a turn
 *       apart, 150 times two steps. Higher orbits turn more slowly
 *       relative to the station, so their extrema are hours apart
 *       against two steps of at most 5 minutes. The peak found to 0.1 s
 *       lies at most e'' (0.1 s)^2 / 2 below the true one, so passes
 *       longer than about 0.2 s are found. The same separation keeps a
 *       step from holding a set, a rise and a set (a dip below the
 *       horizon shorter than a step between two passes): that too
 *       takes a minimum within a step of a maximum.
 *
 *   (1) is the guarantee; (2) an argument that covers the shorter
 *   passes. The tests' comparison with a 1-second sampling (every
 *   orbit class, five stations, two days) still finds every pass with
 *   20 samples per turn instead of 600, which bears (2) out; the step
 *   stays at 600 so that (1) holds for every low orbit.
 *
 * Cost: 600 (n + 1.0027) samples per day, about 9900 for a low orbit,
 * plus about 25 evaluations per pass for the refinements: with SGP4
 * (0.3 us a view) 3.2 ms for a day of the ISS, 0.5 ms per pass
 * (bench/bench_passtime.cpp).
 */
double pass_step_days(double mean_motion);

/*
 * find_passes_in_window: every pass of a satellite over a station in a
 * window of time.
 *
 * Given:
 *   view         view function (see pass_view_fn)
 *   mean_motion  satellite's mean motion, rev/day (> 0): sets the step
 *   t0, t1       window, MJD (UTC), t0 <= t1
 *   horizon_deg  elevation of the horizon, degrees, PASS_HORIZON_MIN_DEG
 *                to PASS_HORIZON_MAX_DEG: the satellite is up when its
 *                elevation is above it
 * Returned:
 *   (function value) the passes and status
 *   message      PASS_SEARCH_BAD_INPUT: what is wrong (may be null)
 *
 * Notes:
 *   1) Method: samples every pass_step_days(mean_motion) from t0 (the
 *      last one at t1); a change of side of the horizon between samples
 *      is refined by Brent's root search to PASS_EVENT_TOLERANCE_S; a
 *      sampled local maximum below the horizon by Brent's maximum
 *      search over the two steps around it (a peak above the horizon
 *      there is a pass hidden between samples); the culmination by
 *      Brent's maximum search over the steps around the highest sample
 *      of the pass, to PASS_CULMINATION_TOLERANCE_S. Why this cannot
 *      miss a pass: pass_step_days.
 *   2) A satellite up at t0 has a pass with aos = t0 and up_at_start; up
 *      at t1, a pass with los = t1 and up_at_end; up throughout, one pass
 *      with both; never up, none.
 *   3) When the view function fails at a sample, the boundary is found
 *      by bisection to 1 ms: the search ends at the last time with a
 *      view (`end`), status PASS_SEARCH_MODEL_FAILED, failed_at the
 *      first time without; a pass up then has up_at_end and los = end.
 *      A failure inside a refinement (a model with gaps) ends the search
 *      at the sample just taken, with the passes found up to it.
 *   4) Every loop is bounded: at most PASS_MAX_SAMPLES samples
 *      (PASS_SEARCH_BAD_INPUT beyond), PASS_SEARCH_ITERATIONS per
 *      search, 64 bisection steps.
 *   5) max_speed_km_s > 0 (and a view that gives the range): the next
 *      sample is taken pass_skip_days later, along the grid of steps, when
 *      that is longer than a step, below the horizon or above it. No crossing can lie in a
 *      skipped span, so every pass the steps alone find is still found,
 *      at a fraction of the samples: a low satellite spends most of its
 *      time far below a station's horizon. The culmination is then
 *      bracketed by the samples around the highest one.
 * References:
 *   Brent, R. P., "Algorithms for Minimization without Derivatives",
 *   Prentice-Hall, 1973, chapters 4 (zero) and 5 (localmin).
 */
pass_search find_passes_in_window(const pass_view_fn &view, double mean_motion, double t0, double t1,
                                  double horizon_deg, std::string *message, double max_speed_km_s = 0.0);

/*
 * pass_scan: the search of find_passes_in_window run over its window a
 * part at a time, so that a caller can take the passes of each part as
 * it goes. The samples, refinements and passes are those of the search
 * over the whole window in one go, however it is cut.
 *
 * Given (constructor): as find_passes_in_window; the view function is
 *   kept (a copy), whatever it refers to must outlive the scan; a bad
 *   input gives a scan already done, with status PASS_SEARCH_BAD_INPUT
 *   and *message (may be null) saying why.
 * run_until(t): searches on until every pass that rises before t is in
 *   result().passes (or the search has ended): past t while a pass that
 *   rose before it is up, and while a sample after t may still reveal a
 *   pass hidden between samples before it.
 * open_since(): passes rising before it are all in result().passes; the
 *   window's end once done().
 * result(): the passes found so far, in time order, without their views
 *   (find_passes_in_window fills those at the end), and the status,
 *   failed_at and end (final once done()). The caller may take passes
 *   off its front.
 */
class pass_scan {
public:
    pass_scan(pass_view_fn view, double mean_motion, double t0, double t1, double horizon_deg,
              double max_speed_km_s = 0.0, std::string *message = nullptr);
    ~pass_scan();
    pass_scan(const pass_scan &) = delete;
    pass_scan &operator=(const pass_scan &) = delete;

    void run_until(double t);
    bool done() const;
    double open_since() const;
    pass_search &result();

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

/* Fastest a satellite of a bound orbit that clears the Earth's surface
 * can move, plus the station's own speed: escape speed at the surface,
 * sqrt(2 mu / R), 11.18 km/s, and the equator's speed, 0.465 km/s, with a
 * margin. A bound for the skip of find_passes_in_window. */
constexpr double PASS_SPEED_BOUND_KM_S = 11.7;

/*
 * pass_skip_days: how long a satellite certainly stays on its side of the
 * horizon (below it, or above it).
 *
 * Given:  el_deg (not at horizon_deg), horizon_deg, range_km, speed_km_s
 *         (a bound on the satellite's speed relative to the station,
 *         inertial)
 * Returned: (function value) days; 0 when nothing can be said (a NaN or
 *         a speed of 0)
 * Notes: the line of sight turns at most V/R rad/s (V the relative
 *   speed, R the range) and the station's vertical at most w (the
 *   Earth's rotation), so sin(el) changes at most w + V/R per second; the
 *   range stays above R0 - V t, and integrating gives a change of at most
 *   w t + ln(R0 / (R0 - V t)) by time t. The skip is the t at which that
 *   reaches the distance in sin(el) to the horizon, on either side of it,
 *   with the Earth's share taken at its largest over the span (1 % of it
 *   for a low orbit).
 */
double pass_skip_days(double el_deg, double horizon_deg, double range_km, double speed_km_s);

/* Two more values of a function already known: f1 at t1, f2 at t2 (MJD). */
struct peak_seed {
    double t1, f1;
    double t2, f2;
};

/*
 * time_peak: the time of the highest value of f over [ta, tb] (MJD), by
 * Brent's localmin (on -f) started from tx inside with value fx, to
 * tol_s seconds; *best gets f there. A local maximum: the caller brackets
 * the one it wants (samples around the highest). At most
 * PASS_SEARCH_ITERATIONS evaluations. `known`: two more values inside
 * [ta, tb], none above fx, from which the first steps are parabolic (may
 * be null).
 */
double time_peak(const std::function<double(double)> &f, double ta, double tb, double tx, double fx, double tol_s,
                 double *best, const peak_seed *known = nullptr);

/*
 * sgp4_view: the view of an SGP4 model's satellite from a station: the
 * state at `mjd` (sgp4_propagate_mjd) turned into azimuth, elevation and
 * range (look_at). False, with *error the SGP4 error code, when the
 * model has no state then (error may be null).
 */
bool sgp4_view(const sgp4_model &model, const site &station, double mjd, pass_view *view, int *error);

/*
 * sgp4_view_fn: a view function for find_passes_in_window over an SGP4
 * model and a station, both referred to (not copied): they must outlive
 * the function.
 */
pass_view_fn sgp4_view_fn(const sgp4_model &model, const site &station);

#endif
