/*
 * fuzz_passtime - the pass search in time over the SGP4 model, in
 * process: element sets within the ranges every element reader accepts,
 * stations, windows and horizons decoded from the input, searched by
 * find_passes_in_window with the SGP4 view; orbits whose perigee lies
 * below 130 km, where the model is no orbit, are skipped.
 *
 * Checks, after any input:
 *   - valid arguments never give PASS_SEARCH_BAD_INPUT, and the search
 *     takes no more views than its bound: the samples of the window, and
 *     per sample at most one hidden-peak search with its two crossings
 *     and one culmination search (PASS_SEARCH_ITERATIONS each), plus
 *     the bisection and the three views of every pass;
 *   - the passes lie in the span searched, in time order without
 *     overlap, each rise before its culmination before its set, a pass
 *     flagged up at an end starting or ending there, the culmination
 *     above the horizon;
 *   - for a model that moves as an orbit does (speed_within_bound),
 *     every rise and set is a crossing: the elevation is at or below the
 *     horizon just before a rise and above it just after, the other way
 *     round at a set, "just" being the root search's tolerance (2 ms),
 *     and "at" allowing for the model's noise (0.001 degrees);
 *   - for such a model and when the input asks (flag 1), every pass of
 *     the search without the skip along the grid is found by the search
 *     with it, to the same times within the tolerances (the promise of
 *     max_speed_km_s);
 *   - a second search gives the same passes, bit for bit;
 *   - arguments from the input's raw bytes (flag 8: the doubles at bytes
 *     3, 11 and 19 as horizon, window length and mean motion) are refused with a message exactly when out of
 *     range, and otherwise searched with a view that is never up: no
 *     pass, every sample taken, at most two peak searches more;
 *   - the planner's search of every station from one propagation
 *     (satpass.h), over the station and its mirror image (the latitude
 *     and longitude negated): its passes lie in the span searched, in
 *     order, each culmination between its rise and set and at least as
 *     high as both, the sunlit parts in order inside their pass; a
 *     station's passes are the same, bit for bit, searched alone, with
 *     the other or in three spans (where the model fails, those before
 *     the ends), and what open_since() promised
 *     after a span is there at the end; for a model that moves as an
 *     orbit does, every rise and set is a crossing (as above), the
 *     middle of each sunlit part is sunlit and of each part between them
 *     in shadow, and, where both searches cover the window, each pass of
 *     either search that lasts 20 ms or more and culminates 0.001 degree
 *     or more above the horizon has its twin in the other (rise and set
 *     within MATCH_S, or the time the elevation takes there to change by
 *     the model's noise).
 *
 * Input layout: 0 flags (1 compare with the full scan, 2 skip with
 * PASS_SPEED_BOUND_KM_S in the main search, 4 mean motion 20 to 1000
 * rev/day, else 0.5 to 20: below, out beyond 67000 km, the deep-space
 * terms give positions that jump by 1e5 km within milliseconds, 8 raw
 * arguments); 1 window (1 + b) / 128 days; 2 horizon -1 + 90 b / 255
 * degrees; then fractions (4 bytes each, little-endian): epoch, mean
 * motion, eccentricity, inclination, node, perigee, mean anomaly, B*,
 * latitude, longitude, height, start. Missing bytes read as 0.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "constants.h"
#include "elements.h"
#include "frames.h"
#include "inprocess.h"
#include "passtime.h"
#include "satpass.h"
#include "sgp4.h"
#include "sky.h"
#include "zorvex.h"

namespace {

constexpr const char *TARGET = "passtime";
constexpr size_t INPUT_BYTES = 3 + 12 * 4;
constexpr double FRACTION_UNIT = 4294967296.0;
constexpr double EPOCH_FIRST = 35839.0;   /* 1957-01-01 */
constexpr double EPOCH_SPAN = 36524.0;    /* to 2056-12-31 */
constexpr double START_SPAN_DAYS = 60.0;  /* starts within +-30 days of the epoch */
constexpr double CROSSING_SLACK_S = 2 * PASS_EVENT_TOLERANCE_S;
constexpr double MATCH_S = 4 * PASS_EVENT_TOLERANCE_S;
constexpr double CULMINATION_SLACK_DEG = 1e-9;
/* The model's own noise in elevation: near an inclination of 180 degrees
 * SGP4's long-period terms divide by 1 + cos i (held at 1.5e-12), and
 * its positions jump by metres within a millisecond. */
constexpr double ELEVATION_NOISE_DEG = 1e-3;
constexpr long BISECTION_EVALS = 64;
constexpr double PERIGEE_MIN_ER = 1.02;     /* earth radii: 130 km up */
constexpr double DAY_MINUTES = 1440.0;
constexpr int SPEED_SAMPLES = 64;
constexpr long RAW_SAMPLES_MAX = 20000;      /* longer raw windows are not searched */
constexpr double STATION_SPEED_KM_S = 0.47;  /* a station on the equator */

double fraction(const uint8_t *p) { return fuzz_get_u32(p) / FRACTION_UNIT; }

void require(bool ok, const char *what, const std::string &detail = "")
{
    if (!ok) fuzz_violation(TARGET, what, detail);
}

struct fuzz_case {
    element_set set;
    site station;
    double t0, t1, horizon;
    bool compare, skip;
};

void decode(const uint8_t *in, fuzz_case *c)
{
    int flags = in[0];
    c->compare = (flags & 1) != 0;
    c->skip = (flags & 2) != 0;
    c->horizon = PASS_HORIZON_MIN_DEG + (PASS_HORIZON_MAX_DEG - PASS_HORIZON_MIN_DEG) * in[2] / 255.0;
    const uint8_t *f = in + 3;
    element_set &s = c->set;
    s = element_set{};
    s.name = "FUZZSAT";
    s.catalog_number = 1;
    s.classification = 'U';
    s.epoch_mjd = EPOCH_FIRST + EPOCH_SPAN * fraction(f);
    s.mean_motion = (flags & 4) ? 20.0 + 980.0 * fraction(f + 4) : std::pow(10.0, -0.3 + 1.6 * fraction(f + 4));
    double e = fraction(f + 8);
    s.eccentricity = e * e * 0.999;
    s.inclination = ELEMENT_MAX_INCLINATION * fraction(f + 12);
    s.raan = ELEMENT_FULL_CIRCLE * fraction(f + 16);
    s.arg_perigee = ELEMENT_FULL_CIRCLE * fraction(f + 20);
    s.mean_anomaly = ELEMENT_FULL_CIRCLE * fraction(f + 24);
    uint32_t b = fuzz_get_u32(f + 28);
    double magnitude = (b >> 1) / (FRACTION_UNIT / 2);
    s.bstar = magnitude < 0.2 ? 0.0 : ((b & 1) ? -1.0 : 1.0) * std::pow(10.0, -8.0 + 7.0 * magnitude);
    make_site(180.0 * (fraction(f + 32) - 0.5), 360.0 * (fraction(f + 36) - 0.5),
              -500.0 + 9500.0 * fraction(f + 40), &c->station, nullptr);
    c->t0 = s.epoch_mjd + START_SPAN_DAYS * (fraction(f + 44) - 0.5);
    c->t1 = c->t0 + (1 + in[1]) / 128.0;
}

/* Whether the orbit's perigee clears the ground: below it the model
 * is no orbit (near a failure SGP4 jumps by degrees in a millisecond),
 * and the pass search assumes a continuous elevation. */
bool perigee_above_ground(const element_set &s)
{
    double n = s.mean_motion * TWO_PI / DAY_MINUTES;  /* rad/min */
    double a = std::pow(SGP4_XKE / n, 2.0 / 3.0);    /* earth radii */
    return a * (1 - s.eccentricity) >= PERIGEE_MIN_ER;
}

pass_search search(const sgp4_model &model, const fuzz_case &c, bool skip)
{
    std::string message;
    fuzz_input_begin();
    pass_search r = find_passes_in_window(sgp4_view_fn(model, c.station), c.set.mean_motion, c.t0, c.t1, c.horizon,
                                          &message, skip ? PASS_SPEED_BOUND_KM_S : 0.0);
    fuzz_input_end();
    require(r.status != PASS_SEARCH_BAD_INPUT, "valid arguments were refused", message);
    return r;
}

long view_bound(const fuzz_case &c, size_t passes)
{
    double samples = std::ceil((c.t1 - c.t0) / pass_step_days(c.set.mean_motion)) + 1;
    double per_sample = 1 + 3 * (PASS_SEARCH_ITERATIONS + 1) + PASS_SEARCH_ITERATIONS;
    return static_cast<long>(samples * per_sample) + BISECTION_EVALS + 3 * static_cast<long>(passes) + 8;
}

std::string describe(const time_pass &p)
{
    char b[200];
    snprintf(b, sizeof b, "aos %.17g culmination %.17g los %.17g flags %d%d", p.aos, p.culmination, p.los,
             p.up_at_start, p.up_at_end);
    return b;
}

/* Elevation less the horizon at t; false without a view. */
bool height(const sgp4_model &m, const fuzz_case &c, double t, double *h)
{
    pass_view v{};
    if (!sgp4_view(m, c.station, t, &v, nullptr) || !std::isfinite(v.el_deg)) return false;
    *h = v.el_deg - c.horizon;
    return true;
}

void check_crossing(const sgp4_model &m, const fuzz_case &c, double t, bool rise, const time_pass &p)
{
    double ulp_s = (std::nextafter(std::fabs(t), HUGE_VAL) - std::fabs(t)) * DAY_SECONDS;
    double delta = (CROSSING_SLACK_S + 4 * ulp_s) / DAY_SECONDS;
    double before = 0.0, after = 0.0;
    if (!height(m, c, t - delta, &before) || !height(m, c, t + delta, &after)) return;
    bool ok = rise ? before <= ELEVATION_NOISE_DEG && after >= -ELEVATION_NOISE_DEG
                   : before >= -ELEVATION_NOISE_DEG && after <= ELEVATION_NOISE_DEG;
    char b[120];
    snprintf(b, sizeof b, "%s: %.6g before, %.6g after; ", rise ? "rise" : "set", before, after);
    require(ok, "a rise or set that is no crossing", b + describe(p));
}

void check_search(const sgp4_model &m, const fuzz_case &c, const pass_search &r, bool orbit)
{
    require(r.evaluations <= view_bound(c, r.passes.size()), "more views than the bound",
            std::to_string(r.evaluations));
    require(r.end <= c.t1 && r.end >= c.t0, "the span searched lies outside the window");
    double last_los = -HUGE_VAL;
    for (const time_pass &p : r.passes) {
        require(std::isfinite(p.aos) && std::isfinite(p.los) && std::isfinite(p.culmination),
                "a pass time that is not finite", describe(p));
        require(p.aos >= c.t0 && p.los <= r.end && p.aos <= p.culmination && p.culmination <= p.los,
                "a pass out of order or outside the span", describe(p));
        require(p.aos >= last_los, "passes overlap", describe(p));
        last_los = p.los;
        require(!p.up_at_start || p.aos == c.t0, "a pass up at the start that starts later", describe(p));
        require(!p.up_at_end || p.los == r.end, "a pass up at the end that ends earlier", describe(p));
        if (std::isfinite(p.culmination_view.el_deg))
            require(p.culmination_view.el_deg > c.horizon - CULMINATION_SLACK_DEG, "a culmination below the horizon",
                    describe(p));
        /* Crossings inside the span where the model has views. */
        bool modelled = orbit && (r.status == PASS_SEARCH_OK || p.los < r.end);
        if (!modelled) continue;
        if (!p.up_at_start) check_crossing(m, c, p.aos, true, p);
        if (!p.up_at_end) check_crossing(m, c, p.los, false, p);
        /* The planner's maximum search over the pass, from its
         * culmination: it returns a time inside the pass, no lower. */
        double best = 0.0;
        auto el = [&](double t) {
            double h = 0.0;
            return height(m, c, t, &h) ? h : -1000.0;
        };
        double h0 = el(p.culmination);
        double at = time_peak(el, p.aos, p.los, p.culmination, h0, PASS_CULMINATION_TOLERANCE_S, &best);
        require(at >= p.aos && at <= p.los && best >= h0, "the maximum search left the pass or went down", describe(p));
    }
}

bool same_passes(const pass_search &a, const pass_search &b)
{
    if (a.passes.size() != b.passes.size() || a.status != b.status || a.evaluations != b.evaluations) return false;
    auto same = [](double x, double y) { return double_bits(x) == double_bits(y); };
    auto same_view = [&](const pass_view &x, const pass_view &y) {
        return same(x.el_deg, y.el_deg) && same(x.az_deg, y.az_deg) && same(x.range_km, y.range_km);
    };
    for (size_t i = 0; i < a.passes.size(); ++i) {
        const time_pass &p = a.passes[i], &q = b.passes[i];
        if (!same(p.aos, q.aos) || !same(p.los, q.los) || !same(p.culmination, q.culmination) ||
            !same_view(p.aos_view, q.aos_view) || !same_view(p.culmination_view, q.culmination_view) ||
            !same_view(p.los_view, q.los_view) || p.up_at_start != q.up_at_start || p.up_at_end != q.up_at_end)
            return false;
    }
    return true;
}

/* Whether the model's satellite moves no faster than the skip's bound
 * allows (less the station's share), by its displacement over a second
 * at SPEED_SAMPLES times across the window. Far outside its domain (a
 * large B* weeks from the epoch) SGP4 gives positions that swing by
 * thousands of km per minute, or lie 1e13 km away: the elevation is then
 * no continuous function, and neither the crossings nor the skip (which
 * is promised only for a bounded speed) are checked. */
bool speed_within_bound(const sgp4_model &m, const fuzz_case &c)
{
    for (int i = 0; i <= SPEED_SAMPLES; ++i) {
        double t = c.t0 + (c.t1 - c.t0) * i / SPEED_SAMPLES;
        sgp4_state a = sgp4_propagate_mjd(m, t), b = sgp4_propagate_mjd(m, t + 1.0 / DAY_SECONDS);
        if (a.error != SGP4_OK || b.error != SGP4_OK) continue;
        double d = std::hypot(b.r[0] - a.r[0], b.r[1] - a.r[1], b.r[2] - a.r[2]);
        if (!(d <= PASS_SPEED_BOUND_KM_S - STATION_SPEED_KM_S)) return false;
    }
    return true;
}

/* Every pass of the full scan has its twin in the skipping one. */
void check_skip_finds_all(const pass_search &full, const pass_search &skipping)
{
    if (full.status != PASS_SEARCH_OK || skipping.status != PASS_SEARCH_OK) return;
    for (const time_pass &p : full.passes) {
        bool found = false;
        for (const time_pass &q : skipping.passes)
            found = found || (std::fabs(p.aos - q.aos) * DAY_SECONDS <= MATCH_S &&
                              std::fabs(p.los - q.los) * DAY_SECONDS <= MATCH_S);
        require(found, "a pass of the full scan was missed by the skipping one", describe(p));
    }
}

/* The planner's search (satpass.h) over the station and its mirror. */
constexpr double SPAN_CUTS[] = {0.3, 0.61};     /* of the window: where the search in spans stops */
constexpr double MODEL_END_S = 1e-3;            /* a failing model's end is found to this */
constexpr double TWIN_MIN_S = 20 * PASS_EVENT_TOLERANCE_S;  /* shorter passes need no twin */
constexpr double TWIN_MIN_TOP_DEG = 1e-3;       /* nor passes culminating closer to the horizon */
constexpr double SUNLIT_CHECK_S = 0.1;          /* sunlit parts and gaps shorter than this are not probed */

std::string describe(const satpass_pass &p)
{
    char b[200];
    snprintf(b, sizeof b, "aos %.17g tca %.17g los %.17g flags %d%d sunlit parts %zu", p.aos, p.tca, p.los,
             p.up_at_start, p.up_at_end, p.sunlit.size());
    return b;
}

bool same_pass(const satpass_pass &a, const satpass_pass &b)
{
    auto same = [](double x, double y) { return double_bits(x) == double_bits(y); };
    auto view = [&](const look_angles &x, const look_angles &y) {
        return same(x.az_deg, y.az_deg) && same(x.el_deg, y.el_deg) && same(x.range_km, y.range_km) &&
               same(x.range_rate_km_s, y.range_rate_km_s);
    };
    if (a.sunlit.size() != b.sunlit.size()) return false;
    for (size_t i = 0; i < a.sunlit.size(); ++i)
        if (!same(a.sunlit[i].begin, b.sunlit[i].begin) || !same(a.sunlit[i].end, b.sunlit[i].end)) return false;
    return same(a.aos, b.aos) && same(a.tca, b.tca) && same(a.los, b.los) && view(a.aos_view, b.aos_view) &&
           view(a.tca_view, b.tca_view) && view(a.los_view, b.los_view) && a.up_at_start == b.up_at_start &&
           a.up_at_end == b.up_at_end;
}

/* The same passes, bit for bit. A model that fails does so where a
 * search first meets a time without a state; one that fails in spells
 * (far from its epoch with drag) can be met at other spells along other
 * paths: then the passes before both ends are the same. */
void require_same_result(const satpass_result &a, const satpass_result &b, const char *what)
{
    size_t n = a.passes.size(), m = b.passes.size();
    if (a.status == PASS_SEARCH_MODEL_FAILED || b.status == PASS_SEARCH_MODEL_FAILED) {
        const double end = std::min(a.end, b.end);
        auto before = [end](const satpass_result &r) {
            size_t k = 0;
            while (k < r.passes.size() && r.passes[k].los < end) ++k;
            return k;
        };
        n = before(a);
        m = before(b);
    } else {
        require(std::fabs(a.end - b.end) * DAY_SECONDS <= MODEL_END_S, what, "the span searched differs");
    }
    require(n == m, what, std::to_string(n) + " and " + std::to_string(m) + " passes");
    for (size_t i = 0; i < n; ++i)
        require(same_pass(a.passes[i], b.passes[i]), what, describe(a.passes[i]) + " / " + describe(b.passes[i]));
}

/* Elevation less the horizon at t from a station; false without one. */
bool height_from(const sgp4_model &m, const site &st, double horizon, double t, double *h)
{
    pass_view v{};
    if (!sgp4_view(m, st, t, &v, nullptr) || !std::isfinite(v.el_deg)) return false;
    *h = v.el_deg - horizon;
    return true;
}

void check_satpass_crossing(const sgp4_model &m, const site &st, double horizon, double t, bool rise,
                            const satpass_pass &p)
{
    double ulp_s = (std::nextafter(std::fabs(t), HUGE_VAL) - std::fabs(t)) * DAY_SECONDS;
    double delta = (CROSSING_SLACK_S + 4 * ulp_s) / DAY_SECONDS;
    double before = 0.0, after = 0.0;
    if (!height_from(m, st, horizon, t - delta, &before) || !height_from(m, st, horizon, t + delta, &after)) return;
    bool ok = rise ? before <= ELEVATION_NOISE_DEG && after >= -ELEVATION_NOISE_DEG
                   : before >= -ELEVATION_NOISE_DEG && after <= ELEVATION_NOISE_DEG;
    char b[120];
    snprintf(b, sizeof b, "%s: %.6g before, %.6g after; ", rise ? "rise" : "set", before, after);
    require(ok, "a rise or set of the planner's search that is no crossing", b + describe(p));
}

/* Whether the model's satellite is sunlit at t (NaN: no state or Sun). */
double lit_at(const sgp4_model &m, const sun_table &sun, double t)
{
    sgp4_state s = sgp4_propagate_mjd(m, t);
    sun_position sp{};
    if (s.error != SGP4_OK || !sun.teme(t, &sp)) return std::nan("");
    return is_sunlit(vec3{s.r[0], s.r[1], s.r[2]}, sp) ? 1.0 : 0.0;
}

void check_satpass_result(const sgp4_model &m, const fuzz_case &c, const site &st, const sun_table &sun,
                          const satpass_result &r, bool orbit)
{
    require(r.status == PASS_SEARCH_OK || r.status == PASS_SEARCH_MODEL_FAILED, "a status of the planner's search",
            std::to_string(r.status));
    require(r.end >= c.t0 && r.end <= c.t1, "the planner's search spans more than the window");
    double last_los = -HUGE_VAL;
    for (const satpass_pass &p : r.passes) {
        require(std::isfinite(p.aos) && std::isfinite(p.tca) && std::isfinite(p.los),
                "a time of the planner's search that is not finite", describe(p));
        require(p.aos >= c.t0 && p.los <= r.end && p.aos <= p.tca && p.tca <= p.los,
                "a pass of the planner's search out of order or outside its span", describe(p));
        require(p.aos >= last_los, "passes of the planner's search overlap", describe(p));
        last_los = p.los;
        require(!p.up_at_start || p.aos == c.t0, "a pass up at the start that starts later", describe(p));
        double lit_end = p.aos;
        for (const time_interval &i : p.sunlit) {
            require(i.begin >= lit_end && i.begin <= i.end && i.end <= p.los, "sunlit parts out of order or outside the pass",
                    describe(p));
            lit_end = i.end;
        }
        if (!orbit || !(r.status == PASS_SEARCH_OK || p.los < r.end)) continue;
        if (!p.up_at_start) check_satpass_crossing(m, st, c.horizon, p.aos, true, p);
        if (!p.up_at_end) check_satpass_crossing(m, st, c.horizon, p.los, false, p);
        double top = 0.0, h_aos = 0.0, h_los = 0.0;
        if (height_from(m, st, c.horizon, p.tca, &top) && height_from(m, st, c.horizon, p.aos, &h_aos) &&
            height_from(m, st, c.horizon, p.los, &h_los))
            require(top >= std::max(h_aos, h_los) - ELEVATION_NOISE_DEG, "a culmination below its rise or set",
                    describe(p));
        /* the middle of each sunlit part sunlit, of each part between in shadow */
        double from = p.aos;
        bool lit = false;
        auto probe = [&](double a, double b, bool want) {
            if ((b - a) * DAY_SECONDS < SUNLIT_CHECK_S) return;
            const double x = lit_at(m, sun, 0.5 * (a + b));
            if (!std::isnan(x)) require((x > 0.5) == want, want ? "a sunlit part in shadow" : "a part in shadow sunlit",
                                        describe(p));
        };
        for (const time_interval &i : p.sunlit) {
            probe(from, i.begin, lit);
            probe(i.begin, i.end, true);
            from = i.end;
        }
        probe(from, p.los, false);
    }
}

/* The time an event may move by for the model's noise: MATCH_S, and
 * the time the elevation takes to change by ELEVATION_NOISE_DEG there
 * (near a retrograde equatorial orbit SGP4's elevation jumps by 1e-4
 * degree within milliseconds, and a rise may be found at any jump). */
double match_s(const sgp4_model &m, const fuzz_case &c, double t)
{
    double a = 0.0, b = 0.0;
    if (!height(m, c, t - 0.5 / DAY_SECONDS, &a) || !height(m, c, t + 0.5 / DAY_SECONDS, &b)) return MATCH_S;
    return MATCH_S + (std::fabs(b - a) > 0.0 ? ELEVATION_NOISE_DEG / std::fabs(b - a) : 0.0);
}

/* Each pass of `a` worth a twin has one in `b`: rise and set within match_s. */
template <class A, class B>
void check_twins(const std::vector<A> &a, const std::vector<B> &b, const sgp4_model &m, const fuzz_case &c,
                 const char *what)
{
    for (const A &p : a) {
        double top = 0.0;
        if ((p.los - p.aos) * DAY_SECONDS < TWIN_MIN_S || p.up_at_start || p.up_at_end) continue;
        const double tca = [&] {
            if constexpr (std::is_same_v<A, time_pass>) return p.culmination;
            else return p.tca;
        }();
        if (!height(m, c, tca, &top) || top < TWIN_MIN_TOP_DEG) continue;
        bool found = false;
        const double rise_s = match_s(m, c, p.aos), set_s = match_s(m, c, p.los);
        for (const B &q : b)
            found = found || (std::fabs(p.aos - q.aos) * DAY_SECONDS <= rise_s &&
                              std::fabs(p.los - q.los) * DAY_SECONDS <= set_s);
        char d[120];
        snprintf(d, sizeof d, "aos %.17g los %.17g", p.aos, p.los);
        require(found, what, d);
    }
}

void check_satpass(const sgp4_model &m, const fuzz_case &c, bool orbit, const pass_search *full)
{
    site sites[2] = {c.station, c.station};
    make_site(-c.station.lat_deg, -c.station.lon_deg, c.station.height_m, &sites[1], nullptr);
    const sun_table sun(c.t0 - 1.0, c.t1 + 1.0);
    fuzz_input_begin();
    satpass_job both(m, sites, 2, c.t0, c.t1, c.horizon, &sun);
    both.finish();
    satpass_job alone(m, sites, 1, c.t0, c.t1, c.horizon, &sun);
    alone.finish();
    satpass_job spans(m, sites, 2, c.t0, c.t1, c.horizon, &sun);
    std::vector<std::pair<double, std::vector<size_t>>> promised;
    for (double cut : SPAN_CUTS) {
        spans.run_until(c.t0 + cut * (c.t1 - c.t0));
        promised.push_back({spans.open_since(), {spans.result(0).passes.size(), spans.result(1).passes.size()}});
    }
    spans.finish();
    fuzz_input_end();
    for (size_t k = 0; k < 2; ++k) {
        check_satpass_result(m, c, sites[k], sun, both.result(k), orbit);
        require_same_result(both.result(k), spans.result(k), "a station's passes searched in spans differ");
        for (const auto &[since, counts] : promised) {
            size_t before = 0;
            for (const satpass_pass &p : both.result(k).passes) before += p.aos < since ? 1 : 0;
            require(before <= counts[k], "a pass rising before open_since() came later");
        }
    }
    require_same_result(both.result(0), alone.result(0), "a station's passes searched alone and with another differ");
    const satpass_result &r = both.result(0);
    if (orbit && full != nullptr && full->status == PASS_SEARCH_OK && r.status == PASS_SEARCH_OK) {
        check_twins(full->passes, r.passes, m, c, "a pass of the search in time missed by the planner's");
        check_twins(r.passes, full->passes, m, c, "a pass of the planner's search missed by the search in time");
    }
}

} // namespace

/* The arguments from raw bytes: refused exactly when out of range. */
void check_raw_arguments(const uint8_t *in)
{
    double horizon = fuzz_get_double(in + 3), span = fuzz_get_double(in + 11), n = fuzz_get_double(in + 19);
    double t0 = 60000.0, t1 = t0 + span;
    bool valid = horizon >= PASS_HORIZON_MIN_DEG && horizon <= PASS_HORIZON_MAX_DEG && std::isfinite(t1) && t0 <= t1 &&
                 n > 0.0 && std::isfinite(n) && std::ceil((t1 - t0) / pass_step_days(n)) < PASS_MAX_SAMPLES;
    /* A view that is never up keeps a long window cheap. */
    auto below = [](double, pass_view *v) {
        v->el_deg = -90.0;
        return true;
    };
    std::string message;
    long samples = valid ? static_cast<long>(std::ceil((t1 - t0) / pass_step_days(n))) : 0;
    if (samples > RAW_SAMPLES_MAX) return;
    fuzz_input_begin();
    pass_search r = find_passes_in_window(below, n, t0, t1, horizon, &message);
    fuzz_input_end();
    require((r.status == PASS_SEARCH_BAD_INPUT) == !valid, "arguments refused or taken against their ranges");
    /* Every sample, and the peak search of a flat start (or end). */
    long most = samples + 1 + 2 * (PASS_SEARCH_ITERATIONS + 1);
    require(valid ? r.passes.empty() && r.evaluations > samples && r.evaluations <= most
                  : !message.empty() && r.evaluations == 0,
            "a search of arguments from raw bytes went wrong", message);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t in[INPUT_BYTES] = {};
    memcpy(in, data, size < INPUT_BYTES ? size : INPUT_BYTES);
    if (in[0] & 8) {
        check_raw_arguments(in);
        return 0;
    }
    fuzz_case c;
    decode(in, &c);
    sgp4_model model;
    if (!perigee_above_ground(c.set) || sgp4_init(c.set, &model) != SGP4_OK) return 0;

    bool orbit = speed_within_bound(model, c);
    pass_search r = search(model, c, c.skip);
    check_search(model, c, r, orbit);
    require(same_passes(r, search(model, c, c.skip)), "a second search gave other passes");
    const pass_search *full = c.skip ? nullptr : &r;
    pass_search other;
    if (c.compare && orbit) {
        other = search(model, c, !c.skip);
        check_search(model, c, other, orbit);
        check_skip_finds_all(c.skip ? other : r, c.skip ? r : other);
        if (c.skip) full = &other;
    }
    check_satpass(model, c, orbit, full);
    return 0;
}
