/*
 * findaos - the next rise (AOS) or set (LOS) of a satellite over a
 * station, and the highest elevation of a pass.
 *
 * The finder samples the height above the station's horizon plane at
 * even steps of accumulated eccentric anomaly, refines the first crossing
 * with Brent's root search, and catches a short pass hidden between two
 * samples with Brent's minimum search. The search functions take only
 * their argument, so the satellite and station live in the calling
 * thread's state.
 */
#include "findaos.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "asserty.h"
#include "constants.h"
#include "keplr.h"

namespace {

constexpr double DECAYED_N2 = 290.48478227519126;     /* (rev/day)^2 of a 6378.14 km orbit */
constexpr double FIRST_STEP = 0.0006944444444444445;  /* the scan's first step: 1/1440 of its parameter (rad of EA; days for a reserved slot) */
constexpr int STEPS_PER_DAY_TERM = 6;                 /* K = int(6 (1/n + 1) + 1) samples per revolution */
constexpr double ROOT_TOL_FACTOR = 0.0005;            /* root tolerance 0.0005 / mean_motion, rad */
/* rev/day: the smallest stored mean motion whose root tolerance
 * ROOT_TOL_FACTOR / n is finite (about 2.78e-312; the quotient of any
 * smaller one overflows) */
constexpr double ROOT_TOL_MIN_MEAN_MOTION = 0x0.00083126e978ep-1022;
constexpr double PEAK_TOL_FACTOR = 0.002;             /* peak tolerance 0.002 mean_motion, rad */
constexpr double RESERVED_STEP = 1.0 / 6.0;           /* days, 4 hours */
constexpr double RESERVED_ROOT_TOL = 0.00011574074074074075; /* days, 10 s */
constexpr double RESERVED_PEAK_TOL = 0.0006944444444444445;  /* days, 1 minute */
constexpr double NOT_SAMPLED = 1e9;                   /* larger than any sample */
constexpr double HIDDEN_PEAK_MIN_N = 10.0;            /* rev/day */
constexpr double MAX_STEPS_PER_REV = 1e6;             /* bound on K */
constexpr double MIN_SEARCH_N = 1e-5;                 /* rev/day: below this K exceeds its bound */
constexpr double MAXEL_TOL = 0.0017453292519943296;   /* days, about 150.8 s */
constexpr double MAXEL_TOL_ADDED = 1e-10;             /* what brent_minimum adds to a tolerance */
constexpr double SHORT_MAXEL_FRACTION = 1e-4;         /* of a short interval: 0.06 s for 10 minutes */
constexpr double SHORT_MAXEL_MIN_ULPS = 64;           /* tolerance floor, in spacings of doubles */
/* A pass longer than this may climb to several maxima (a high orbit's,
 * over days, as the Earth turns beneath it), of which the search from
 * its middle finds one, not always the highest: such a pass is sampled
 * and searched around each sampled maximum. */
constexpr double LONG_PASS_DAYS = 1.0;
constexpr double LONG_PASS_SAMPLE_DAYS = 1.0 / 24.0;  /* an hour: maxima lie most of a day apart */
constexpr int LONG_PASS_SAMPLES_MAX = 100000;         /* bound on the samples of one pass */
/* How far outside its window (rad) a search may evaluate: culminations
 * lie within half a revolution of a sample, plus the Kepler term. */
constexpr double WINDOW_MARGIN = 4 * PI + 2.0;
/* Bounds within which the window's ends compute without held traps. */
constexpr double WINDOW_PLAIN_EA_MAX = 1e12;     /* rad */
constexpr double WINDOW_PLAIN_ANGLE_MAX = 1e6;   /* rad */
constexpr double WINDOW_PLAIN_TIME_MAX = 1e7;    /* days, |MJD| */
constexpr double WINDOW_PLAIN_N_MIN = 1e-3;      /* rev/day */
constexpr double WINDOW_PLAIN_RATE_MAX = 1e3;    /* rev/day and rev/day^2 */
constexpr double SAMPLE_BOUND_FACTOR = 4;        /* samples of a scan at most: 4 times its window's, */
constexpr double SAMPLE_BOUND_EXTRA = 64;        /* plus these */

/* The searches' module state, one per thread: the search functions take
 * only their argument. */
struct finder_state {
    sat_record *cur_satp = nullptr;      /* satellite of the AOS/LOS search */
    station_record *cur_stap = nullptr;  /* its station */
    int seek_los = 0;                    /* 1: the search looks for a set */
    sat_record *maxel_satp = nullptr;    /* satellite of the maximum search */
    station_record *maxel_stap = nullptr;
};
thread_local constinit finder_state state{};

/* The time (MJD) at which the accumulated mean anomaly of satellite s
 * has moved c = mean_anomaly - M (rad) from the epoch: the root of
 * A dt^2 + B dt + c = 0, written to stay finite when decay is 0. */
double time_of_anomaly_gap(const sat_record *s, double c)
{
    double A = TWO_PI * s->decay;
    double B = TWO_PI * s->mean_motion;
    return s->epoch + 2 * c / -(B + sqrt(B * B - 4 * A * c));
}

/* EA_to_time of an ordinary slot, with sin EA given (sin_EA). */
double EA_sin_to_time(const sat_record *s, double EA, double sin_EA)
{
    return time_of_anomaly_gap(s, s->mean_anomaly - EA_sin_to_M(s->cur_ecc, EA, sin_EA));
}

bool bounded(double v, double max) { return double_is_finite_bits(v) && std::fabs(v) <= max; }

/*
 * window_ends_plain: the times of the window's ends (with the margin)
 * when they are known to be computed without an invalid operation,
 * division by zero or overflow, so no traps need holding: |start|, |end|
 * <= 1e12 rad, |cur_ecc| <= 1, |mean_anomaly| <= 1e6, mean motion in
 * 1e-3..1e3, |decay| <= 1e3, |epoch| <= 1e7. Then |c| < 1.1e12, the
 * discriminant is below 3e16 in size, a discriminant of at least 0 has
 * a root, the divisor is at least 2 pi 1e-3 and the times are finite.
 * False (nothing stored) when the bounds or the discriminants fail.
 */
bool window_ends_plain(double start, double end, double *lo, double *hi)
{
    const sat_record *s = state.cur_satp;
    if (!bounded(start, WINDOW_PLAIN_EA_MAX) || !bounded(end, WINDOW_PLAIN_EA_MAX) || !bounded(s->cur_ecc, 1.0) ||
        !bounded(s->mean_anomaly, WINDOW_PLAIN_ANGLE_MAX) || !bounded(s->epoch, WINDOW_PLAIN_TIME_MAX) ||
        !double_is_finite_bits(s->mean_motion) || !float_is_finite_bits(s->decay))
        return false;
    if (!(s->mean_motion >= WINDOW_PLAIN_N_MIN && s->mean_motion <= WINDOW_PLAIN_RATE_MAX &&
          std::fabs(s->decay) <= WINDOW_PLAIN_RATE_MAX))
        return false;
    double A = TWO_PI * s->decay;
    double B = TWO_PI * s->mean_motion;
    double c_lo = s->mean_anomaly - EA_to_M(s->cur_ecc, start - WINDOW_MARGIN);
    double c_hi = s->mean_anomaly - EA_to_M(s->cur_ecc, end + WINDOW_MARGIN);
    if (!(B * B - 4 * A * c_lo >= 0.0) || !(B * B - 4 * A * c_hi >= 0.0)) return false;
    *lo = time_of_anomaly_gap(s, c_lo);
    *hi = time_of_anomaly_gap(s, c_hi);
    return true;
}

/* Whether every search parameter within the window (with its margin)
 * turns into a finite time at which the model computes. Evaluated with
 * the traps held unless the ends are known to compute plainly; changes
 * no state. */
bool window_ok(double start, double end)
{
    double lo, hi;
    if (window_ends_plain(start, end, &lo, &hi))
        return std::isfinite(lo) && std::isfinite(hi) && std::isless(lo, hi) && orbit_domain_ok(state.cur_satp, lo) &&
               orbit_domain_ok(state.cur_satp, hi);
    fenv_t saved;
    feholdexcept(&saved);
    volatile double t_lo = EA_to_time(start - WINDOW_MARGIN);
    volatile double t_hi = EA_to_time(end + WINDOW_MARGIN);
    bool raised = fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != 0;
    fesetenv(&saved);
    lo = t_lo;
    hi = t_hi;
    return !raised && std::isfinite(lo) && std::isfinite(hi) && std::isless(lo, hi) &&
           orbit_domain_ok(state.cur_satp, lo) && orbit_domain_ok(state.cur_satp, hi);
}

} // namespace

double time_to_EA(double t)
{
    if (is_reserved_slot(state.cur_satp)) return t;
    const sat_record *s = state.cur_satp;
    double dt = t - s->epoch;
    double M = TWO_PI * (s->mean_motion + s->decay * dt) * dt + s->mean_anomaly;
    double k = floor(M * INV_TWO_PI);
    return TWO_PI * k + kepler_E(s->cur_ecc, M - TWO_PI * k);
}

double EA_to_time(double EA)
{
    if (is_reserved_slot(state.cur_satp)) return EA;
    return EA_sin_to_time(state.cur_satp, EA, sin(EA));
}

double EA_to_Zh(double EA)
{
    TRACE_MARK("findaos : EA_to_Zh");
    double t;
    if (!is_reserved_slot(state.cur_satp)) {
        /* One sine and cosine of EA serve the time and the position. */
        double sin_EA = sin(EA), cos_EA = cos(EA);
        t = EA_sin_to_time(state.cur_satp, EA, sin_EA);
        _1_sat_EA_sincos_to_IJK(t, state.cur_satp, sin_EA, cos_EA);
    } else {
        t = EA;
        nonexistent_routine(t, state.cur_satp);
    }
    double Z;
    _1_sat_IJK_to_topoZ(t, state.cur_satp, state.cur_stap, &Z);
    count_model_evaluation();
    return state.seek_los == 1 ? -Z : Z;
}

double EA_to_neg_Zh(double EA) { return -EA_to_Zh(EA); }

void sta_time_to_up(double t, station_record *stap, double *ui, double *uj, double *uk)
{
    double theta = time_to_GST(t) + stap->lon;
    *ui = stap->cos_lat * cos(theta);
    *uj = stap->cos_lat * sin(theta);
    *uk = stap->sin_lat;
}

double culmination_EA(double EA)
{
    const sat_record *s = state.cur_satp;
    double root = sqrt(1 - s->cur_ecc * s->cur_ecc);
    double t = EA_to_time(EA);
    double u[3];
    sta_time_to_up(t, state.cur_stap, &u[0], &u[1], &u[2]);
    double pu = s->P[0] * u[0] + s->P[1] * u[1] + s->P[2] * u[2];
    double qu = s->Q[0] * u[0] + s->Q[1] * u[1] + s->Q[2] * u[2];
    double E = atan2(root * qu, pu);
    if (std::isless(E, 0.0)) E = E + TWO_PI;
    E = E + TWO_PI * floor(EA * INV_TWO_PI);
    if (std::isless(EA - E, -PI)) E = E - TWO_PI;
    if (std::isgreater(EA - E, PI)) E = E + TWO_PI;
    return E;
}

double find_hidden_peak(double xa, double ga, double xb, double gb, double xc, double gc, double tol)
{
    if (!is_reserved_slot(state.cur_satp) && std::isgreater(state.cur_satp->mean_motion, HIDDEN_PEAK_MIN_N)) {
        double ea = culmination_EA(xa);
        double ha = EA_to_Zh(ea);
        double eb = culmination_EA(xb);
        double hb = EA_to_Zh(eb);
        double ec = culmination_EA(xc);
        double hc = EA_to_Zh(ec);
        bool forward = std::isless(xa, ea) && std::isless(ea, eb) && std::isless(eb, ec) && std::isless(ec, xc);
        bool backward = std::isless(xa, ec) && std::isless(ec, eb) && std::isless(eb, ea) && std::isless(ea, xc);
        if (forward || backward) return brent_minimum(ea, -ha, eb, -hb, ec, -hc, EA_to_neg_Zh, tol);
    }
    return brent_minimum(xa, -ga, xb, -gb, xc, -gc, EA_to_neg_Zh, tol);
}

int find_next_aos(int mode, int days, double t0, sat_record *satp, station_record *stap, double *result)
{
    TRACE_MARK("findaos : find_next_aos");
    state.cur_satp = satp;
    state.cur_stap = stap;
    _1_sat_perturb(t0, satp);

    double start, end, step, root_tol, peak_tol;
    if (!is_reserved_slot(satp)) {
        double n_now = satp->mean_motion + satp->decay * (t0 - satp->epoch);
        if (std::isgreater(n_now, sqrt(DECAYED_N2))) {
            *result = 0.0;
            return SAT_DECAYED;
        }
        *result = 0.0;
        if (!std::isfinite(n_now) || !std::isgreaterequal(n_now, MIN_SEARCH_N)) return SEARCH_GAVE_UP;
        /* So late a time that one second is lost in rounding cannot be
         * refined: the searches could never meet their tolerances. */
        if (!std::isgreater(t0 + SECOND_DAYS, t0)) return SEARCH_GAVE_UP;
        double k_real = STEPS_PER_DAY_TERM * (1 / n_now + 1) + 1;
        if (!std::isless(k_real, MAX_STEPS_PER_REV)) return SEARCH_GAVE_UP;
        start = time_to_EA(t0);
        end = start + TWO_PI * days * n_now;
        step = TWO_PI / static_cast<int>(k_real);
        /* The tolerances come from the stored mean motion, which may be
         * far below the current one when the decay term makes up the
         * rest: no search within doubles then. */
        if (std::isless(std::fabs(satp->mean_motion), ROOT_TOL_MIN_MEAN_MOTION)) return SEARCH_GAVE_UP;
        root_tol = ROOT_TOL_FACTOR / satp->mean_motion;
        peak_tol = PEAK_TOL_FACTOR * satp->mean_motion;
        if (!std::isfinite(end) || !std::isgreater(end + step, end) || !window_ok(start, end))
            return SEARCH_GAVE_UP;
    } else {
        start = t0;
        end = t0 + days;
        step = RESERVED_STEP;
        root_tol = RESERVED_ROOT_TOL;
        peak_tol = RESERVED_PEAK_TOL;
    }

    state.seek_los = 0;
    double z0 = EA_to_Zh(start);
    if ((mode == FIND_AOS_IF_DOWN && std::isgreater(z0, 0.0)) || (mode == FIND_LOS_IF_UP && !std::isgreater(z0, 0.0))) {
        *result = t0;
        return PRECONDITION_FAILED;
    }
    if (mode == FIND_NEXT_CROSSING) state.seek_los = std::isgreater(z0, 0.0) ? 1 : 0;
    else if (mode == FIND_LOS || mode == FIND_LOS_IF_UP) state.seek_los = 1;
    else state.seek_los = 0;

    /* Every scan ends at the window's end; restarts at hidden peaks repeat
     * at most a couple of samples each, so four times the samples of the
     * window is a bound no ordinary orbit reaches. */
    double max_samples = (end - start) / step * SAMPLE_BOUND_FACTOR + SAMPLE_BOUND_EXTRA;
    double samples = 0;
    bool first = true;
    double s = start;
    double root;
    for (;;) {
        double prev2 = s, prev = s, cur = s;
        double g1 = NOT_SAMPLED, g2 = NOT_SAMPLED;
        bool restart = false;
        for (;;) {
            if (++samples > max_samples) {
                *result = 0.0;
                return SEARCH_GAVE_UP;
            }
            double g = EA_to_Zh(cur);
            if (std::isless(g1, 0.0) && std::isgreater(g, 0.0)) {
                root = brent_zero(EA_to_Zh, prev, cur, root_tol);
                break;
            }
            if (std::isgreater(g1, g2) && std::isless(g, g1) && std::isless(g1, 0.0)) {
                _1_sat_perturb(EA_to_time(prev), satp);
                double m = find_hidden_peak(prev2, g2, prev, g1, cur, g, peak_tol);
                if (std::isgreater(EA_to_Zh(m), 0.0)) {
                    /* The refresh above can lift prev2 itself above the
                     * horizon; the crossing then lies at or just before
                     * it, and prev2 is the root. */
                    if (std::isgreater(EA_to_Zh(prev2), 0.0)) root = prev2;
                    else root = brent_zero(EA_to_Zh, prev2, m, root_tol);
                    break;
                }
                s = m;
                restart = true;
                break;
            }
            g2 = g1;
            g1 = g;
            prev2 = prev;
            prev = cur;
            if (first) {
                cur = cur + FIRST_STEP;
                first = false;
            } else {
                cur = cur + step;
            }
            if (std::isgreater(cur, end)) {
                *result = 0.0;
                return NO_CROSSING;
            }
        }
        if (!restart) break;
    }
    *result = EA_to_time(root);
    return state.seek_los + 1;
}

/*
 * maxel_tolerance: the time tolerance (days) of the maximum-elevation
 * search over [aos, los] (either order). A whole pass has its
 * culmination near its middle, where the search starts, and the fixed
 * tolerance serves every such interval it can resolve. It cannot resolve
 * one no longer than 4 (tol + 1e-10): brent_minimum then returns the
 * middle at once. Nor does it serve what is left of a pass in progress,
 * whose highest point may lie anywhere, often at its start: a search
 * that stops after a step or two lands minutes from it. Those intervals
 * get a tolerance of a small fraction of their length, kept well above
 * the spacing of doubles at these times so the search always converges.
 */
static double maxel_tolerance(double aos, double los, bool whole_pass)
{
    double a = std::isless(los, aos) ? los : aos;
    double b = std::isless(los, aos) ? aos : los;
    double tol2 = 2 * (MAXEL_TOL + MAXEL_TOL_ADDED);
    /* brent_minimum's first test, as it computes it. */
    if (whole_pass && !std::islessequal(0.0, tol2 - 0.5 * (b - a))) return MAXEL_TOL;
    double spacing = std::nextafter(std::fabs(b), HUGE_VAL) - std::fabs(b);
    return std::fmax((b - a) * SHORT_MAXEL_FRACTION, spacing * SHORT_MAXEL_MIN_ULPS);
}

/* The search of find_max_elevation with the tolerance for a whole pass
 * or for what is left of one. */
/* The search of a long pass: its elevation sampled every
 * LONG_PASS_SAMPLE_DAYS, the part of a sample step either side of each
 * sampled maximum searched (with the pass's tolerance inside it, the
 * fine one at its ends, where what is left of a pass may peak), the
 * highest found. */
static double long_pass_search(double aos, double los, bool whole_pass, double *tmax, double *tol_used)
{
    double a = std::isless(los, aos) ? los : aos;
    double b = std::isless(los, aos) ? aos : los;
    int n = static_cast<int>(std::fmin(std::ceil((b - a) / LONG_PASS_SAMPLE_DAYS), LONG_PASS_SAMPLES_MAX));
    double step = (b - a) / n;
    std::vector<double> g(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; i++) g[static_cast<size_t>(i)] = time_to_neg_elev(i == n ? b : a + i * step);
    double best = HUGE_VAL, best_t = a + 0.5 * (b - a), best_tol = MAXEL_TOL;
    for (int i = 0; i <= n; i++) {
        size_t k = static_cast<size_t>(i);
        bool low_left = i == 0 || !std::isgreater(g[k], g[k - 1]);
        bool low_right = i == n || !std::isgreater(g[k], g[k + 1]);
        if (!low_left || !low_right) continue;
        double lo = a + std::max(i - 1, 0) * step;
        double hi = i + 1 >= n ? b : a + (i + 1) * step;
        double x = a + i * step, fx = g[k];
        double tol = MAXEL_TOL;
        if (i == 0 || i == n) {
            /* a top at an end: the end's step, from its middle */
            x = 0.5 * (lo + hi);
            fx = time_to_neg_elev(x);
            tol = maxel_tolerance(lo, hi, whole_pass && i != 0 && i != n);
        }
        double t = brent_minimum(lo, 0.0, x, fx, hi, 0.0, time_to_neg_elev, tol);
        double v = time_to_neg_elev(t);
        if (std::isless(v, best)) {
            best = v;
            best_t = t;
            best_tol = tol;
        }
    }
    *tmax = best_t;
    *tol_used = best_tol;
    return -best;
}

static double max_elevation_search(sat_record *satp, station_record *stap, double aos, double los, bool whole_pass,
                                   double *at = nullptr, double *tolerance = nullptr)
{
    state.maxel_satp = satp;
    state.maxel_stap = stap;
    double long_el = -HUGE_VAL, long_t = 0.0, long_tol = 0.0;
    if (std::isgreater(std::fabs(los - aos), LONG_PASS_DAYS)) {
        /* On a copy of the satellite: the search below then runs, and
         * leaves the satellite's derived state, as it always has, so the
         * searches after it find what they always found. */
        const sat_record kept = *satp;
        long_el = long_pass_search(aos, los, whole_pass, &long_t, &long_tol);
        *satp = kept;
    }
    double mid = (aos + los) * 0.5;
    double fmid = time_to_neg_elev(mid);
    double tol = maxel_tolerance(aos, los, whole_pass);
    double tmax = brent_minimum(aos, 0.0, mid, fmid, los, 0.0, time_to_neg_elev, tol);
    double el = -time_to_neg_elev(tmax);
    if (std::isgreater(long_el, el)) {
        el = long_el;
        tmax = long_t;
        tol = long_tol;
    }
    if (at != nullptr) *at = tmax;
    if (tolerance != nullptr) *tolerance = tol;
    return el;
}

double time_to_neg_elev(double t)
{
    double el, range;
    _1_sat_time_to_topo(t, state.maxel_satp, state.maxel_stap, nullptr, &el, &range);
    return -el;
}

double find_max_elevation(sat_record *satp, station_record *stap, double aos, double los)
{
    return max_elevation_search(satp, stap, aos, los, true);
}

double find_max_elevation_from(sat_record *satp, station_record *stap, double from, double los)
{
    return max_elevation_search(satp, stap, from, los, false);
}

double find_max_elevation_at(sat_record *satp, station_record *stap, double aos, double los, bool whole_pass,
                             double *at, double *tolerance)
{
    return max_elevation_search(satp, stap, aos, los, whole_pass, at, tolerance);
}
