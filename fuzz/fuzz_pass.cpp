/*
 * fuzz_pass - the pass finder in process, chained as the report chains
 * it: find_pass from the reference time, the maximum elevation of every
 * pass, the next search from its LOS (or a second after an AOS that no
 * probe confirmed), with the floating-point traps the program runs with.
 *
 * The input is decoded into a satellite record, a station, a start time,
 * a window and a pass count; records the loaders refuse are skipped.
 *
 * Checks, after any input:
 *   - no trap is raised and no check fails (either would end the run;
 *     the records the finder is known to fail on, finder_known.h, are
 *     skipped and counted);
 *   - each find_pass takes no more model evaluations than its bound: the
 *     scan's documented sample limit (four times the window's samples
 *     plus 64) with, per sample, one hidden-peak search, and one root
 *     search, as the searches' own iteration limits bound them;
 *   - the chain run again from the same record gives the same results,
 *     bit for bit (no state leaks from one search into the next);
 *   - every maximum elevation is an elevation;
 *   - a search of its own in each of the five modes gives a result of
 *     that mode, a failed precondition only when it fails;
 *   - for records that are an orbit (is_an_orbit) over a station that
 *     is a place (is_a_place): every pass is the documented chain of its
 *     searches (the rise search from the start unless in progress, the
 *     probes, the set search from the probe give the same results); the
 *     rise lies after the start; and each crossing is one in the
 *     finder's own model: the height above the horizon plane (the search
 *     function, with the refresh the search used) is not above 0 just
 *     before an AOS and above 0 just after it, the other way round at a
 *     LOS, "just" being the root search's tolerance (2 (2e-10 |EA| +
 *     0.00025 / n) rad of EA) where that spans at most two minutes; a
 *     rise taken at a sample after a refresh ("prev2 is the root") must
 *     have its crossing within two steps before it, and how late it is
 *     goes into the figures printed at the end; and the maximum search
 *     with its time (pass_max_elevation_at) finds the report's maximum,
 *     at a time in the pass.
 *
 * Input layout (little-endian):
 *   0     flags: 1 raw elements (else mapped into plausible ranges),
 *         2 raw station fields (else mapped, derived by process_1_station),
 *         4 a satellite up at the start is a pass in progress,
 *         8 raw start time (else near the epoch)
 *   1     window 1 + b % 3 days, passes 1 + (b / 3) % 4, and the mode of
 *         a search of its own from the start (b / 12) % 5
 *   2     7 doubles: epoch, mean anomaly, mean motion, inclination,
 *         eccentricity, argument of perigee, RAAN
 *   58    float decay
 *   62    double start time
 *   70    8 doubles: latitude, longitude, height, xy_radius, z_coord,
 *         plane_dist, cos_lat, sin_lat
 * In the mapped forms each field's first four bytes are a fraction.
 * Missing bytes read as 0.
 */
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "findaos.h"
#include "finder_known.h"
#include "inprocess.h"
#include "keplr.h"
#include "vxfiles.h"

namespace {

constexpr const char *TARGET = "pass";
constexpr size_t INPUT_BYTES = 134;
constexpr double MIN_START_MJD = 40000.0;   /* the earliest reference time the program takes */
constexpr double FRACTION_UNIT = 4294967296.0;  /* 2^32 */
constexpr int MAX_EXTRA_STEPS = 3;          /* searches after unconfirmed AOSes, beyond the passes */

/* The bound on the evaluations of one find_pass (see the header). */
constexpr double MAX_DECAY_FREE_N = 17.043614120109364;  /* rev/day: above it the orbit has decayed */
constexpr double SAMPLES_PER_DAY_MAX = 6 + 7 * MAX_DECAY_FREE_N;  /* n K <= 6 + 7 n */
constexpr long BRENT_MINIMUM_EVALS = 100;
constexpr long BRENT_ZERO_EVALS = 102;
constexpr long HIDDEN_PEAK_EVALS = 3 + BRENT_MINIMUM_EVALS + 2 + BRENT_ZERO_EVALS;
constexpr int STEPS_PER_DAY_TERM = 6;        /* the scan's K = int(6 (1/n + 1) + 1) samples per revolution */
constexpr int PROBES = 9;                    /* 300, 150, ... 1 s */
constexpr int FIRST_PROBE_SECONDS = 300;
constexpr double ROOT_TOL_FACTOR = 0.0005;   /* the rise and set searches' tolerance: 0.0005 / n rad */
constexpr double ROOT_REL_EPS = 2e-10;       /* and 2e-10 |EA| */
constexpr double CHECKED_ECCENTRICITY_MAX = 0.95;  /* passes of more eccentric orbits are not checked */
constexpr double SMA_FACTOR_KM = 42241.09584;    /* the model's a = 42241.09584 n^(-2/3) km */
constexpr double EARTH_RADIUS_KM = 6378.14;      /* the model's equatorial radius */
constexpr double PLACE_TOLERANCE_KM = 1e-9;
constexpr double DECAY_PER_REV_MAX = 1e-3;      /* checked orbits: |decay| <= 1e-3 n^2 */      /* a station's fields agree with its place to this */
constexpr double SAME_ELEVATION_RAD = 1e-6;     /* two runs of one maximum search agree to this */
constexpr double CLEAR_OF_PLANE_KM = 10.0;       /* the full view and the finder's height agree to this */
constexpr double COARSE_TOLERANCE_DAYS = 120 * SECOND_DAYS;  /* crossings checked when known this well */

long evaluation_bound(int days)
{
    long samples = static_cast<long>(std::ceil(4 * days * SAMPLES_PER_DAY_MAX)) + 65;
    long search = 1 + samples * (1 + HIDDEN_PEAK_EVALS) + BRENT_ZERO_EVALS;
    return 1 + 2 * search + PROBES;
}

struct fuzz_case {
    sat_record sat;
    station_record station;
    double start;
    int days;
    int passes;
    bool up_is_a_pass;
    bool orbit;  /* elements the checks of the passes apply to (is_an_orbit) */
};

/*
 * is_an_orbit: whether the record describes an orbit over the span the
 * chain can search, so that the checks of its passes apply:
 *   - the mean anomaly, 2 pi ((t - epoch) decay + n)(t - epoch) + M0,
 *     keeps growing: its rate n + 2 decay (t - epoch) stays above 0.
 *     Where it turns (a negative decay long after the epoch, a positive
 *     one long before it) the searches' times come from the other branch
 *     of the quadratic, and the finder reports passes far from the start;
 *   - the perigee, a (1 - e) with a = 42241.09584 n^(-2/3) km, clears
 *     the ground, e <= 0.95 and |decay| <= 0.001 n^2: otherwise the J2
 *     drift (which grows as (1 - e^2)^-2 a^-3.5) turns the orbit by
 *     degrees, or the decay changes its size by percent, between two of
 *     the searches' refreshes, and a rise or set taken at a refreshed
 *     sample ("prev2 is the root") can lie hours from any crossing.
 * Other records are searched (for traps, bounds and repeatability) but
 * their passes are not checked.
 */
/* is_a_place: whether the station's Earth-fixed fields are the ones its
 * latitude and height give (process_1_station), to 1e-9 km: a VX.QTH may
 * hold any sound values, but with a vertical that is no unit vector (or
 * a horizon plane elsewhere) the height above the plane is no height,
 * and the checks of the passes do not apply. */
bool is_a_place(const station_record &st)
{
    station_record derived = st;
    process_1_station(&derived);
    const double pairs[][2] = {{st.xy_radius, derived.xy_radius},   {st.z_coord, derived.z_coord},
                               {st.plane_dist, derived.plane_dist}, {st.cos_lat, derived.cos_lat},
                               {st.sin_lat, derived.sin_lat}};
    for (const auto &p : pairs)
        if (!(std::fabs(p[0] - p[1]) <= PLACE_TOLERANCE_KM)) return false;
    return true;
}

bool is_an_orbit(const sat_record &s, double start, int days, int steps)
{
    double span = static_cast<double>(days) * steps + 1.0;
    double dt[] = {start - s.epoch - 1.0, start - s.epoch + span};
    for (double d : dt) {
        double rate = s.mean_motion + 2.0 * static_cast<double>(s.decay) * d;
        if (!(std::isfinite(rate) && rate > 0.0)) return false;
        double n = s.mean_motion + static_cast<double>(s.decay) * d;
        double perigee = SMA_FACTOR_KM * std::pow(n, -2.0 / 3.0) * (1 - s.eccentricity);
        if (!(n > 0.0 && perigee >= EARTH_RADIUS_KM)) return false;
    }
    /* A decay that changes the mean motion by more than 0.1 % in a
     * revolution (|decay| > 0.001 n^2) moves the orbit by percent
     * between two refreshes: a decaying low orbit changes by 0.02 %. */
    return s.eccentricity <= CHECKED_ECCENTRICITY_MAX &&
           std::fabs(static_cast<double>(s.decay)) <= DECAY_PER_REV_MAX * s.mean_motion * s.mean_motion;
}

double fraction(const uint8_t *p) { return fuzz_get_u32(p) / FRACTION_UNIT; }

/* decode: the case of an input; false for a record the loaders refuse or
 * a start the program refuses. */
bool decode(const uint8_t *in, fuzz_case *c)
{
    int flags = in[0];
    c->days = 1 + in[1] % 3;
    c->passes = 1 + (in[1] / 3) % 4;
    c->up_is_a_pass = (flags & 4) != 0;
    const uint8_t *e = in + 2;

    sat_record &s = c->sat;
    clear_sat(&s);
    strcpy(s.name, "FUZZSAT");
    memset(s.pair_key, 0xFF, sizeof s.pair_key);
    if (flags & 1) {
        double *fields[] = {&s.epoch, &s.mean_anomaly, &s.mean_motion, &s.inclination,
                            &s.eccentricity, &s.arg_perigee, &s.raan};
        for (int i = 0; i < 7; ++i) *fields[i] = fuzz_get_double(e + 8 * i);
        s.decay = fuzz_get_float(in + 58);
    } else {
        s.epoch = 40000.0 + 30000.0 * fraction(e);
        s.mean_anomaly = TWO_PI * fraction(e + 8);
        s.mean_motion = std::pow(10.0, -2.0 + 3.35 * fraction(e + 16));  /* 0.01 to 22 rev/day */
        s.inclination = PI * fraction(e + 24);
        double f = fraction(e + 32);
        s.eccentricity = f * f * f;
        s.arg_perigee = TWO_PI * fraction(e + 40);
        s.raan = TWO_PI * fraction(e + 48);
        uint32_t d = fuzz_get_u32(in + 58);
        double magnitude = (d >> 1) / (FRACTION_UNIT / 2);
        s.decay = magnitude < 0.2 ? 0.0f
                                  : static_cast<float>(((d & 1) ? -1.0 : 1.0) * std::pow(10.0, -10.0 + 9.0 * magnitude));
    }
    if (!sat_slot_sound(&s)) return false;

    if (flags & 8) {
        c->start = fuzz_get_double(in + 62);
        if (!(std::isfinite(c->start) && c->start >= MIN_START_MJD)) return false;
    } else {
        double epoch = std::isfinite(s.epoch) ? s.epoch : 60000.0;
        c->start = std::fmax(MIN_START_MJD, epoch + 2000.0 * (fraction(in + 62) - 0.5));
    }

    station_record &st = c->station;
    memset(&st, 0, sizeof st);
    strcpy(st.name, "HOME");
    const uint8_t *q = in + 70;
    if (flags & 2) {
        double *fields[] = {&st.lat, &st.lon, &st.alt, &st.xy_radius, &st.z_coord,
                            &st.plane_dist, &st.cos_lat, &st.sin_lat};
        for (int i = 0; i < 8; ++i) *fields[i] = fuzz_get_double(q + 8 * i);
    } else {
        st.lat = PI * (fraction(q) - 0.5);
        st.lon = TWO_PI * (fraction(q + 8) - 0.5);
        st.alt = -0.4 + 9.0 * fraction(q + 16);
        process_1_station(&st);
    }
    c->orbit = is_an_orbit(s, c->start, c->days, c->passes + MAX_EXTRA_STEPS) && is_a_place(st);
    return station_slot_sound(&st);
}

/* The finder's records: slot 0 for the chain, slot 1 for the checks. */
sat_record sats[2];
station_record stations[1];
const model_tables TABLES{sats, sats + 2, sats, stations, stations + 1};

/* One search of the chain and what it found. */
struct step {
    double start;
    bool up_is_a_pass;
    sat_record before;  /* the record as the search got it */
    pass_found found;
    double max_elevation;
    long evaluations;
};

bool same_step(const step &a, const step &b)
{
    const pass_found &p = a.found, &q = b.found;
    return double_bits(a.start) == double_bits(b.start) && p.outcome == q.outcome &&
           double_bits(p.aos) == double_bits(q.aos) && double_bits(p.los) == double_bits(q.los) &&
           p.in_progress == q.in_progress && p.aos_result == q.aos_result && p.los_result == q.los_result &&
           double_bits(a.max_elevation) == double_bits(b.max_elevation) && a.evaluations == b.evaluations;
}

/* The report's chain, with the program's traps. */
std::vector<step> run_chain(const fuzz_case &c)
{
    std::vector<step> steps;
    keplr_reset_memories();
    sats[0] = c.sat;
    stations[0] = c.station;
    double t = c.start;
    int passes = 0;
    for (int k = 0; passes < c.passes && k < c.passes + MAX_EXTRA_STEPS; ++k) {
        /* As the report: a satellite up counts as a pass in progress
         * when the search starts at the reference time (a LOS can equal
         * it). */
        step s{t, c.up_is_a_pass && t == c.start, sats[0], {}, 0.0, 0};
        long before = model_evaluations();
        feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
        fuzz_input_begin();
        s.found = find_pass(&sats[0], &stations[0], t, c.days, s.up_is_a_pass);
        if (s.found.outcome == pass_outcome::pass) s.max_elevation = pass_max_elevation(&sats[0], &stations[0], s.found);
        fuzz_input_end();
        fedisableexcept(FE_ALL_EXCEPT);
        s.evaluations = model_evaluations() - before;
        steps.push_back(s);
        if (s.found.outcome == pass_outcome::pass) {
            ++passes;
            t = s.found.los;
        } else if (s.found.outcome == pass_outcome::unconfirmed) {
            t = s.found.aos + SECOND_DAYS;
        } else {
            break;
        }
    }
    return steps;
}

void require(bool ok, const char *what, const std::string &detail = "")
{
    if (!ok) fuzz_violation(TARGET, what, detail);
}

std::string describe(const step &s)
{
    char b[200];
    snprintf(b, sizeof b, "start %.17g aos %.17g los %.17g results %d %d", s.start, s.found.aos, s.found.los,
             s.found.aos_result, s.found.los_result);
    return b;
}

/* Figures for the end of a run. */
long most_evaluations = 0, roots_checked = 0, roots_unchecked = 0, roots_coarse = 0, passes_seen = 0;
long not_orbits = 0, known_failures = 0, roots_at_samples = 0, roots_short = 0;
double latest_at_sample = 0.0;  /* s */

/* The least EA at which the current search's EA_to_time reaches t (and,
 * in *width, how far EA_to_time stays at t beyond it), by bisection from
 * time_to_EA(t); false when no bracket is found. */
bool ea_of_time(double t, double *ea, double *width)
{
    double guess = time_to_EA(t);
    if (!std::isfinite(guess)) return false;
    double half = 0.01 + 1e-12 * std::fabs(guess);
    double lo = guess - half, hi = guess + half;
    for (int i = 0; i < 40 && !(std::isless(EA_to_time(lo), t) && std::isgreaterequal(EA_to_time(hi), t)); ++i) {
        half *= 2;
        lo = guess - half;
        hi = guess + half;
    }
    if (!(std::isless(EA_to_time(lo), t) && std::isgreaterequal(EA_to_time(hi), t))) return false;
    /* lo: before t; hi: at or after it. */
    for (int i = 0; i < 200; ++i) {
        double mid = lo + 0.5 * (hi - lo);
        if (mid <= lo || mid >= hi) break;
        if (std::isless(EA_to_time(mid), t)) lo = mid;
        else hi = mid;
    }
    *ea = hi;
    double lo2 = hi, hi2 = hi + 2 * half;
    if (!std::isgreater(EA_to_time(hi2), t)) return false;
    for (int i = 0; i < 200; ++i) {
        double mid = lo2 + 0.5 * (hi2 - lo2);
        if (mid <= lo2 || mid >= hi2) break;
        if (std::isgreater(EA_to_time(mid), t)) hi2 = mid;
        else lo2 = mid;
    }
    *width = hi2 - hi;
    return true;
}

/* The scan's sample step (rad of EA) for the mean motion n. */
double sample_step(double n) { return TWO_PI / static_cast<int>(STEPS_PER_DAY_TERM * (1 / n + 1) + 1); }

/*
 * The crossing at time t that the last search (the finder's state: its
 * satellite, station, direction and refresh) found: its search function
 * is not above 0 just before and above 0 just after. Or, where the
 * search function is above 0 at t itself, a rise taken at a sample after
 * a refresh ("prev2 is the root"): the crossing then lies before t,
 * within two sample steps; how late such a rise is goes into the
 * figures.
 */
void check_crossing(double t, double other_end, const sat_record &s, const char *which, const step &st)
{
    double ea = 0.0, width = 0.0;
    if (!ea_of_time(t, &ea, &width)) {
        ++roots_unchecked;
        return;
    }
    double tol1 = ROOT_REL_EPS * std::fabs(ea) + 0.5 * ROOT_TOL_FACTOR / s.mean_motion;
    double delta = 2 * tol1 + width + 4 * (std::nextafter(std::fabs(ea), HUGE_VAL) - std::fabs(ea));
    /* A tolerance that spans minutes is no crossing time (the tolerance
     * grows as 1/n^2: a day for 0.01 rev/day): the height may turn
     * within it. */
    double t_lo = EA_to_time(ea - delta), t_hi = EA_to_time(ea + delta);
    if (!(t_hi - t_lo <= COARSE_TOLERANCE_DAYS)) {
        ++roots_coarse;
        return;
    }
    /* A pass shorter than the tolerance: its other end lies within it. */
    if (!(other_end < t_lo || other_end > t_hi)) {
        ++roots_short;
        return;
    }
    double before = EA_to_Zh(ea - delta), at = EA_to_Zh(ea), after = EA_to_Zh(ea + delta);
    ++roots_checked;
    char b[200];
    snprintf(b, sizeof b, "%s at EA %.17g: search function %.6g before, %.6g at, %.6g after (delta %.3g rad); ", which,
             ea, before, at, after, delta);
    if (!std::isgreater(after, 0.0)) fuzz_violation(TARGET, "a crossing is not one in the finder's model", b + describe(st));
    if (!std::isgreater(before, 0.0)) return;
    if (!std::isgreater(at, 0.0)) fuzz_violation(TARGET, "a crossing is not one in the finder's model", b + describe(st));
    /* Taken at a sample: the crossing lies in the steps before it. */
    double n = s.mean_motion + static_cast<double>(s.decay) * (t - s.epoch);
    double lo = ea - 2 * sample_step(n), hi = ea;
    if (!std::islessequal(EA_to_Zh(lo), 0.0))
        fuzz_violation(TARGET, "a rise taken at a sample with no crossing in the two steps before it", b + describe(st));
    for (int i = 0; i < 100 && hi - lo > delta; ++i) {
        double mid = lo + 0.5 * (hi - lo);
        if (std::isgreater(EA_to_Zh(mid), 0.0)) hi = mid;
        else lo = mid;
    }
    double late = (t - EA_to_time(hi)) / SECOND_DAYS;
    ++roots_at_samples;
    if (late > latest_at_sample) latest_at_sample = late;
}

/* The documented chain of one find_pass, on a copy of the record it
 * got, with its crossings checked. */
void check_step(const step &st, const fuzz_case &c)
{
    const int days = c.days;
    const pass_found &p = st.found;
    require(st.evaluations <= evaluation_bound(days), "find_pass took more evaluations than its bound",
            std::to_string(st.evaluations) + "; " + describe(st));
    if (st.evaluations > most_evaluations) most_evaluations = st.evaluations;
    if (p.outcome != pass_outcome::pass && p.outcome != pass_outcome::unconfirmed &&
        p.outcome != pass_outcome::stays_up)
        return;
    if (p.outcome == pass_outcome::pass)
        require(std::isfinite(st.max_elevation) && std::fabs(st.max_elevation) <= HALF_PI,
                "a maximum elevation that is no elevation", describe(st));
    if (!c.orbit) {
        ++not_orbits;
        return;
    }
    /* The root search's tolerance in time: at most 2 (0.0005 / n) (1 + e)
     * / (2 pi n_now) days (a second at 15 rev/day, days for orbits of
     * years, whose searches resolve no pass). */
    const sat_record &e = st.before;
    double n_now = e.mean_motion + static_cast<double>(e.decay) * (st.start - e.epoch);
    double slack = 2 * (ROOT_TOL_FACTOR / e.mean_motion) * (1 + e.eccentricity) / (TWO_PI * n_now) + SECOND_DAYS;
    /* A set before its rise, and a rise before the start, beyond it. */
    if (p.outcome == pass_outcome::pass) {
        ++passes_seen;
        require(std::isless(p.aos, p.los) || !(p.los < p.aos - slack), "a pass sets before it rises", describe(st));
    }
    require(p.in_progress || !(p.aos < st.start - slack), "a rise before the start", describe(st));
    keplr_reset_memories();
    sats[1] = st.before;
    sat_record *s = &sats[1];
    station_record *sp = &stations[0];
    double z = 0.0;
    _1_sat_time_to_topoZ(st.start, s, sp, &z);
    double aos = st.start;
    if (p.in_progress) {
        require(std::isgreater(z, 0.0) && st.up_is_a_pass, "a pass in progress while not up", describe(st));
    } else {
        int r = find_next_aos(FIND_AOS, days, st.start, s, sp, &aos);
        require(r == p.aos_result && double_bits(aos) == double_bits(p.aos),
                "the rise search from the start found another AOS", describe(st));
        /* An AOS no probe confirms may be a graze shorter than the
         * tolerance: it is taken as one (not checked). */
        double other_end = p.outcome == pass_outcome::pass ? p.los : p.outcome == pass_outcome::unconfirmed ? aos : HUGE_VAL;
        check_crossing(aos, other_end, *s, "AOS", st);
    }
    double probe = 0.0;
    bool up = false;
    for (int k = FIRST_PROBE_SECONDS; k > 0 && !up; k /= 2) {
        probe = aos + k * SECOND_DAYS;
        _1_sat_time_to_topoZ(probe, s, sp, &z);
        up = std::isgreater(z, 0.0);
    }
    if (!up) {
        require(p.outcome == pass_outcome::unconfirmed, "an AOS that no probe confirms was taken", describe(st));
        return;
    }
    require(p.outcome != pass_outcome::unconfirmed, "an AOS a probe confirms was left unconfirmed", describe(st));
    double los = 0.0;
    int r = find_next_aos(FIND_LOS, days, probe, s, sp, &los);
    require(r == p.los_result, "the set search from the probe gave another result", describe(st));
    if (r != FOUND_LOS) return;
    check_crossing(los, p.in_progress ? -HUGE_VAL : p.aos, *s, "LOS", st);
    if (p.outcome != pass_outcome::pass) return;
    /* The maximum with its time: the same search as the report's. */
    double at = 0.0, tolerance = 0.0;
    double el = pass_max_elevation_at(s, sp, p, &at, &tolerance);
    require(std::fabs(el - st.max_elevation) <= SAME_ELEVATION_RAD && tolerance > 0.0 &&
                !(at < std::fmin(p.aos, p.los)) && !(at > std::fmax(p.aos, p.los)),
            "the maximum with its time is not the report's maximum", describe(st));
}

/* The finder's modes, from the start on a copy: the documented results
 * and preconditions. The height at the start, as the full view gives
 * it, decides "up" only when it is clear of the plane by more than the
 * difference between that view and the finder's own. */
void check_mode(const fuzz_case &c, int mode)
{
    if (!sat_elements_usable(&c.sat) || c.sat.mean_motion == 0.0 || !orbit_domain_ok(&c.sat, c.start)) return;
    keplr_reset_memories();
    sats[1] = c.sat;
    double z = 0.0, result = -1.0;
    _1_sat_time_to_topoZ(c.start, &sats[1], &stations[0], &z);
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    fuzz_input_begin();
    int r = find_next_aos(mode, c.days, c.start, &sats[1], &stations[0], &result);
    fuzz_input_end();
    fedisableexcept(FE_ALL_EXCEPT);
    std::string what = "mode " + std::to_string(mode) + " result " + std::to_string(r);
    /* The finder starts from the eccentric anomaly of the start, and the
     * time of that anomaly is the start only as far as the model's
     * Kepler solution is exact: for slow orbits a residual of 1e-4 rad
     * is days, in which the Earth turns. Up and down are taken at the
     * time the finder starts from, with the refresh of the start. */
    if (!is_reserved_slot(&c.sat)) {
        keplr_reset_memories();
        sats[1] = c.sat;
        _1_sat_perturb(c.start, &sats[1]);
        double ea = time_to_EA(c.start);
        double t_finder = EA_to_time(ea);
        if (std::isfinite(ea) && std::isfinite(t_finder)) {
            _1_sat_EA_to_IJK(t_finder, &sats[1], ea);
            _1_sat_IJK_to_topoZ(t_finder, &sats[1], &stations[0], &z);
        }
    }
    bool clear = c.orbit && std::fabs(z) > CLEAR_OF_PLANE_KM;
    bool up = clear && z > 0.0, down = clear && z < 0.0;
    switch (r) {
    case FOUND_AOS:
        require(mode != FIND_LOS && mode != FIND_LOS_IF_UP && !((mode == FIND_AOS_IF_DOWN || mode == FIND_NEXT_CROSSING) && up),
                "a rise where the mode wants none", what);
        break;
    case FOUND_LOS:
        require((mode == FIND_LOS || mode == FIND_LOS_IF_UP || mode == FIND_NEXT_CROSSING) &&
                    !((mode == FIND_LOS_IF_UP || mode == FIND_NEXT_CROSSING) && down),
                "a set where the mode wants none", what);
        break;
    case PRECONDITION_FAILED:
        require(((mode == FIND_AOS_IF_DOWN && !down) || (mode == FIND_LOS_IF_UP && !up)) && result == c.start,
                "a precondition failed that holds", what);
        break;
    case NO_CROSSING:
    case SAT_DECAYED:
    case SEARCH_GAVE_UP:
        require(result == 0.0, "a search without a time gave one", what);
        break;
    default:
        fuzz_violation(TARGET, "a result that is none of the finder's", what);
    }
}

void print_figures()
{
    fprintf(stderr,
            "fuzz_pass: passes %ld; crossings checked %ld (taken at a sample %ld, the latest %.1f s late), coarser "
            "than 2 minutes %ld, of passes shorter than that %ld, not located %ld; "
            "searches of records that are no orbit %ld; known failures skipped %ld; most evaluations of one "
            "find_pass %ld (bound for 3 days %ld)\n",
            passes_seen, roots_checked, roots_at_samples, latest_at_sample, roots_coarse, roots_short, roots_unchecked,
            not_orbits,
            known_failures, most_evaluations,
            evaluation_bound(3));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    set_model_tables(&TABLES);
    atexit(print_figures);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t in[INPUT_BYTES] = {};
    memcpy(in, data, size < INPUT_BYTES ? size : INPUT_BYTES);
    fuzz_case c;
    if (!decode(in, &c)) return 0;
    if (finder_known_failure(c.sat, c.start, c.days, c.passes + MAX_EXTRA_STEPS) != nullptr) {
        ++known_failures;
        return 0;
    }

    std::vector<step> first = run_chain(c);
    std::vector<step> again = run_chain(c);
    require(first.size() == again.size(), "the chain run again took other steps");
    for (size_t i = 0; i < first.size(); ++i)
        require(same_step(first[i], again[i]), "the chain run again found other passes", describe(first[i]));
    for (const step &st : first) check_step(st, c);
    check_mode(c, in[1] / 12 % 5);
    return 0;
}
