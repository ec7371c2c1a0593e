/* The AOS/LOS finder and the maximum elevation, checked against the
 * orbit model sampled finely in time. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database.h"
#include "elements.h"
#include "findaos.h"
#include "fixture.h"
#include "keplr.h"
#include "orbit_check.h"
#include "vxfiles.h"

namespace {

constexpr double TWO_PI_D = 6.283185307179586;
constexpr double SEC = 1.0 / 86400.0;   /* one second in days */
constexpr double MAXEL_TOL = 0.0017453292519943296;  /* days, the maximum search's tolerance */

/* Slots of the satellite table used by these tests. */
constexpr int SAT = 2;      /* the satellite the finder works on */
constexpr int REPLAY = 3;   /* a copy on which a search is repeated */
constexpr int PINNED = 4;   /* a frozen copy of some geometry */

class Finder : public ::testing::Test {
protected:
    void SetUp() override { fresh_tables(); }
};

/* Copies a satellite's geometry into `slot` so that it is never refreshed
 * again: a NaN refresh time counts as fresh. Positions there follow the
 * time exactly, with the orbit plane held as it was. */
void pin(int slot, const sat_record &from)
{
    sat[slot] = from;
    sat[slot].Tperturb = NAN;
}

/* ------------------------------------------------------------------ */
/* The reference: the model sampled finely (tests/support) */

/* The passes of a satellite with these elements over st that begin in
 * (t0, t1), sampled every h days; a pass in progress at t0 is left out. */
std::vector<sampled_pass> sampled_passes(const elements &el, const station_record *st, double t0, double t1, double h)
{
    std::vector<sampled_pass> ref = sample_passes(make_sat("TEST", el), *st, t0, t1, h / SEC);
    if (!ref.empty() && ref[0].aos == t0) ref.erase(ref.begin());
    return ref;
}

/* ------------------------------------------------------------------ */
/* The finder, chained as the report chains it */

struct found {
    double aos, los;
    double aos_age, los_age;  /* days between each result and the geometry it was found with */
    double max_el;            /* rad, find_max_elevation on the satellite itself */
    sat_record geometry;      /* the satellite as the set search left it */
    sat_record after_aos;     /* the satellite as the rise search left it */
};

/* Secular J2 drift of node plus perigee (rad/day), textbook form. */
double j2_drift(const sat_record &s)
{
    const double J2 = 0.00108263, R = 6378.14;
    double a = 42241.09584 * std::pow(s.mean_motion, -2.0 / 3.0);
    double p = a * (1 - s.eccentricity * s.eccentricity);
    double k = TWO_PI_D * s.mean_motion * J2 * (R / p) * (R / p);
    double si2 = std::sin(s.inclination) * std::sin(s.inclination);
    return 1.5 * k * std::fabs(std::cos(s.inclination)) + 0.75 * k * std::fabs(4 - 5 * si2);
}

/* Longest time (days) one radian of search parameter can take. */
double days_per_radian(const sat_record &s, double t)
{
    double rate = s.mean_motion + 2.0 * s.decay * (t - s.epoch);  /* rev/day */
    return (1 + s.eccentricity) / (TWO_PI_D * rate);
}

/* Checks that r, just returned by a rise (or set) search whose geometry
 * the satellite still holds (`after`), lies on a sign change of Z within
 * the root tolerance: Brent stops with the root inside +-2 (2e-10 |EA| +
 * tol/2) of its answer. 1e-5 rad is added for the time model's own
 * Kepler solution, which stops once a Newton correction is below 0.1
 * degree, while the finder maps parameter to time exactly. Returns false
 * (and says nothing) when r is instead the first sample of a refreshed
 * hidden peak that already lies above the horizon. */
bool on_crossing(const sat_record &after, station_record *st, double r, bool rise, std::string *why)
{
    double ea = TWO_PI_D * (std::fabs(after.mean_motion * (r - after.epoch)) + 1) + std::fabs(after.mean_anomaly);
    double tol_ea = 2 * (2e-10 * ea + 0.5 * (0.0005 / after.mean_motion)) + 1e-5;
    double tol_t = tol_ea * days_per_radian(after, r) + 1e-9;
    double lo = height_at(after, *st, r - tol_t, orbit_geometry::held);
    double hi = height_at(after, *st, r + tol_t, orbit_geometry::held);
    if (!rise) lo = -lo, hi = -hi;
    if (lo <= 0 && hi > 0) return true;
    char buf[200];
    snprintf(buf, sizeof buf, "%s %.9f: Z %.6g .. %.6g over +-%.3g s", rise ? "AOS" : "LOS", r, rise ? lo : -lo,
             rise ? hi : -hi, tol_t / SEC);
    *why = buf;
    return false;
}

/* The passes from t0 as the pass function gives them one after another
 * (find_pass from each LOS, a satellite up at the start counting only
 * from its next rise, an unconfirmed AOS moving on by a second), up to
 * the first AOS past t1. The set search starts from a probe and not from
 * the AOS itself: see LosSearchFromTheAosCanSkipALowPass. Every result is
 * checked on its crossing with the geometry it was found with: the LOS
 * with the one find_pass leaves, the AOS with the one its rise search
 * left, which the rise search repeated on a copy of the satellite as it
 * stood gives back (the model's memories are forgotten before each, so
 * both see the same numbers). */
std::vector<found> chain(sat_record *s, station_record *st, double t0, double t1, int days)
{
    std::vector<found> out;
    double t = t0;
    for (int guard = 0; guard < 1000; ++guard) {
        sat[REPLAY] = *s;
        keplr_reset_memories();
        pass_found p = find_pass(s, st, t, days, false);
        if (p.outcome == pass_outcome::never_up) break;
        EXPECT_EQ(p.aos_result, FOUND_AOS) << t;
        if (p.aos_result != FOUND_AOS || p.aos > t1) break;
        EXPECT_FALSE(p.in_progress);
        EXPECT_GT(p.aos, t);

        double aos = NAN;
        keplr_reset_memories();
        EXPECT_EQ(find_next_aos(FIND_AOS, days, t, &sat[REPLAY], st, &aos), FOUND_AOS) << t;
        EXPECT_EQ(aos, p.aos) << "find_pass's AOS is the rise search's from its start";
        found f{};
        f.aos = p.aos;
        f.aos_age = std::fabs(p.aos - sat[REPLAY].Tperturb);
        f.after_aos = sat[REPLAY];
        std::string why;
        EXPECT_TRUE(on_crossing(f.after_aos, st, p.aos, true, &why)) << why;
        if (p.outcome == pass_outcome::unconfirmed) {
            EXPECT_EQ(p.los_result, 0);
            t = p.aos + SEC;
            continue;
        }
        EXPECT_EQ(p.outcome, pass_outcome::pass) << p.aos;
        EXPECT_EQ(p.los_result, FOUND_LOS) << p.aos;
        if (p.outcome != pass_outcome::pass) break;
        f.los = p.los;
        f.los_age = std::fabs(p.los - s->Tperturb);
        EXPECT_TRUE(on_crossing(*s, st, p.los, false, &why)) << why;
        EXPECT_LT(p.aos, p.los);  /* a set between every two rises */
        f.geometry = *s;
        f.max_el = pass_max_elevation(s, st, p);
        out.push_back(f);
        t = p.los;
    }
    return out;
}

/* ------------------------------------------------------------------ */
/* Whole-window comparisons */

struct orbit_case {
    const char *what;
    elements el;
    double lat, lon;     /* station, degrees */
    double t0;           /* start, MJD */
    double span;         /* days compared */
    double h;            /* fine sampling step, days */
};

/* Passes as a list "aos-los" for failure messages. */
std::string describe(const std::vector<sampled_pass> &ref, const std::vector<found> &got)
{
    std::string s = "reference:";
    char b[100];
    for (const sampled_pass &p : ref) {
        snprintf(b, sizeof b, " [%.6f %.6f %.2f]", p.aos, p.los, p.max_el_deg);
        s += b;
    }
    s += "\nfinder:   ";
    for (const found &f : got) {
        snprintf(b, sizeof b, " [%.6f %.6f %.2f]", f.aos, f.los, f.max_el / DEG);
        s += b;
    }
    return s;
}

/* Checks the maximum elevation of one pass: the search runs on a frozen
 * copy of the satellite (`geometry`), which is sampled every h days with
 * that geometry held, so that both see the same continuous function. Brent's minimum search ends with a
 * bracket at most 4 (tol + 1e-10) wide around both its answer and the
 * true maximum, so the answer is no lower than the lowest sample within
 * that distance of the best one (and inside the pass). Passes shorter
 * than that bracket are searched to within a hundredth of a degree of
 * their top. */
constexpr double SHORT_PASS_MAXEL_TOL = 0.01 * DEG;
constexpr double VIEW_REUSE_EL_RAD = 1e-6;
void check_max_elevation(const sat_record &geometry, station_record *st, double aos, double los, double h)
{
    pin(PINNED, geometry);
    double got = find_max_elevation(&sat[PINNED], st, aos, los);
    auto el_at = [&](double t) { return elevation_at(geometry, *st, t, orbit_geometry::held) * DEG; };
    double best = -10, t_best = aos;
    std::vector<std::pair<double, double>> samples;
    for (double t = aos; t <= los; t += h) {
        double el = el_at(t);
        samples.emplace_back(t, el);
        if (el > best) best = el, t_best = t;
    }
    /* The top itself, between the samples around the best one. */
    double lo = t_best - h, hi = t_best + h;
    for (int k = 0; k < 100; ++k) {
        double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (el_at(m1) < el_at(m2)) lo = m1;
        else hi = m2;
    }
    double top = std::fmax(best, el_at(0.5 * (lo + hi)));
    double reach = 4 * (MAXEL_TOL + 1e-10) + h;
    double floor_el = best;
    for (const auto &[t, el] : samples)
        if (std::fabs(t - t_best) <= reach) floor_el = std::fmin(floor_el, el);
    /* The search sees the station's orientation of a view up to 0.01 s
     * old (the model reuses it that long), the samples that of their own
     * time: close to the top that moves an elevation by up to about 1e-6
     * rad. */
    EXPECT_LE(got, top + VIEW_REUSE_EL_RAD) << aos;
    if (los - aos <= 4 * (MAXEL_TOL + 1e-10)) {
        /* An interval the fixed tolerance cannot resolve is searched to
         * its top all the same. */
        EXPECT_GE(got, top - SHORT_PASS_MAXEL_TOL) << aos;
    } else {
        EXPECT_GE(got, floor_el - 1e-9) << aos;
    }
}

/* Reference passes with a best sample below this may be missing from the
 * finder's list, and passes the finder reports may be missing from the
 * reference when they stay below it. Between its refreshes the finder
 * holds the orbit geometry for up to about a revolution (a set search
 * refreshes at its start, a rise search at each hidden peak), while the
 * fine sampling uses the geometry of each sample's time: for a low orbit
 * the node and perigee drift between the two (a few tenths of a degree) moves the satellite
 * by tens of km, which decides whether a grazing pass clears the
 * horizon. The hidden-peak search itself stops at 0.002 mean_motion rad
 * of search parameter (about 27 s), and a pass whose peak lies that
 * close to the horizon can be judged below it. */
constexpr double BORDERLINE = 1.5 * DEG;

void compare_with_fine_sampling(const orbit_case &c)
{
    SCOPED_TRACE(c.what);
    station_record *st = place_station(7, c.lat, c.lon, 0.2);
    std::vector<sampled_pass> ref = sampled_passes(c.el, st, c.t0, c.t0 + c.span + 1.0, c.h);
    sat_record *s = place(SAT, c.el);
    std::vector<found> got = chain(s, st, c.t0, c.t0 + c.span, 3);
    const std::string listing = describe(ref, got);

    /* The two differ by the drift of node and perigee over the geometry
     * age of each result; twice that angle, in time at the mean motion,
     * bounds the shift of a crossing. */
    double drift = j2_drift(*s);
    auto allowance = [&](double age) { return 2 * drift * age / (TWO_PI_D * c.el.mean_motion) + 1.0 * SEC; };

    /* The report's maximum search runs on the satellite itself, whose
     * geometry may be 0.3 revolutions older than the time it evaluates:
     * that much drift, seen from no nearer than the orbit's height. */
    double a = 42241.09584 * std::pow(c.el.mean_motion, -2.0 / 3.0);
    double el_allowance = drift * (0.3 / c.el.mean_motion) * a * (1 + c.el.ecc) / (a * (1 - c.el.ecc) - 6378.14);

    size_t j = 0, matched = 0;
    for (const sampled_pass &p : ref) {
        if (p.aos > c.t0 + c.span) break;
        while (j < got.size() && got[j].los < p.aos) {
            EXPECT_LT(got[j].max_el, BORDERLINE) << "found a pass the sampling does not see\n" << listing;
            ++j;
        }
        if (j < got.size() && got[j].aos < p.los) {
            EXPECT_NEAR(got[j].aos, p.aos, allowance(got[j].aos_age)) << listing;
            EXPECT_NEAR(got[j].los, p.los, allowance(got[j].los_age)) << listing;
            /* The report's own search, on the refreshing model. */
            EXPECT_NEAR(got[j].max_el, p.max_el_deg * DEG, el_allowance) << listing;
            ++j;
            ++matched;
        } else {
            EXPECT_LT(p.max_el_deg * DEG, BORDERLINE) << "missed a pass\n" << listing;
        }
    }
    EXPECT_GE(matched, 3u) << listing;
    /* Each pass's maximum on the geometry its set search left behind. */
    for (const found &f : got) check_max_elevation(f.geometry, st, f.aos, f.los, c.h);
}

TEST_F(Finder, PassesMatchFineSampling)
{
    const orbit_case cases[] = {
        {"low orbit 51.6 deg", {60000.0, 15.5, 51.6, 0.0005, 30, 100, 10, 0.0f}, 40.0, -105.0, 60000.3, 2.0, 5 * SEC},
        {"sun-synchronous 98 deg", {60000.0, 14.2, 98.0, 0.001, 90, 200, 10, 0.0f}, 62.0, 25.0, 60000.3, 2.0, 5 * SEC},
        {"Molniya", {60000.0, 2.006, 63.4, 0.74, 270, 40, 10, 0.0f}, 55.0, 37.0, 60000.3, 4.0, 10 * SEC},
        {"just above 10 rev/day", {60000.0, 10.05, 30.0, 0.002, 10, 50, 10, 0.0f}, 20.0, 80.0, 60000.3, 3.0, 5 * SEC},
        {"decaying", {60000.0, 15.9, 51.6, 0.0003, 30, 100, 10, 0.002f}, -35.0, 150.0, 60001.0, 2.0, 5 * SEC},
    };
    for (const orbit_case &c : cases) compare_with_fine_sampling(c);
}

const orbit_case LOW_ORBIT = {
    "low orbit 51.6 deg", {60000.0, 15.5, 51.6, 0.0005, 30, 100, 10, 0.0f}, 40.0, -105.0, 60000.3, 2.0, 5 * SEC};

TEST_F(Finder, HiddenPeakPathFindsAPassBetweenTwoSamples)
{
    /* The shortest pass of two days, placed between two samples of a rise
     * search: no sample sees it up, so only the hidden-peak path (three
     * samples with a peak below the horizon, Brent's minimum search on the
     * culminations, then a root search up to the peak) can find it. */
    station_record *st = place_station(7, LOW_ORBIT.lat, LOW_ORBIT.lon, 0.2);
    std::vector<sampled_pass> ref = sampled_passes(LOW_ORBIT.el, st, LOW_ORBIT.t0, LOW_ORBIT.t0 + 2.0, 5 * SEC);
    ASSERT_GE(ref.size(), 3u);
    size_t k = 1;
    for (size_t i = 1; i < ref.size(); ++i)
        if (ref[i].los - ref[i].aos < ref[k].los - ref[k].aos) k = i;
    const sampled_pass p = ref[k];
    ASSERT_LT(p.los - p.aos, 6.0 / 1440) << "no pass short enough to hide";

    sat_record *s = place(SAT, LOW_ORBIT.el);
    const double step_days = 1.0 / (7 * LOW_ORBIT.el.mean_motion);  /* K = 7 */
    const double centre = 0.5 * (p.aos + p.los);
    bool placed = false;
    double t0 = 0;
    for (int j = 0; j < 16 && !placed; ++j) {
        t0 = centre - (2.5 + j / 16.0) * step_days;
        if (t0 <= ref[k - 1].los) break;
        double dummy;
        place(SAT, LOW_ORBIT.el);
        (void)find_next_aos(1, 1, t0, s, st, &dummy);  /* sets the finder's satellite */
        /* The samples of a scan from t0: start, start + 1/1440, then steps. */
        double start = time_to_EA(t0), step = TWO_PI_D / 7;
        double before = NAN, after = NAN;
        for (int n = 0; n < 20; ++n) {
            double ea = n == 0 ? start : start + 0.0006944444444444445 + (n - 1) * step;
            double t = EA_to_time(ea);
            if (t < p.aos) before = t;
            else if (std::isnan(after)) after = t;
        }
        placed = before < p.aos - 30 * SEC && after > p.los + 30 * SEC;
    }
    ASSERT_TRUE(placed);
    place(SAT, LOW_ORBIT.el);
    keplr_reset_memories();
    double aos;
    ASSERT_EQ(find_next_aos(1, 1, t0, s, st, &aos), FOUND_AOS);
    std::string why;
    EXPECT_TRUE(on_crossing(*s, st, aos, true, &why)) << why;
    EXPECT_NEAR(aos, p.aos, 10 * SEC);
}

TEST_F(Finder, LosSearchFromTheAosCanSkipALowPass)
{
    /* A set search started at the AOS itself first refreshes the orbit
     * geometry there. For a low pass the refreshed orbit can put the AOS
     * slightly below the horizon; the pass then lies wholly between the
     * search's first samples, and a set search has no hidden-peak path
     * for a pass (its hidden peaks are dips of an up satellite), so it
     * reports the LOS of a later pass. The report starts its set search
     * at a probe that sees the satellite up, which avoids this. */
    station_record *st = place_station(7, LOW_ORBIT.lat, LOW_ORBIT.lon, 0.2);
    sat_record *s = place(SAT, LOW_ORBIT.el);
    std::vector<found> got = chain(s, st, LOW_ORBIT.t0, LOW_ORBIT.t0 + LOW_ORBIT.span, 3);
    ASSERT_GE(got.size(), 10u);
    int skipped = 0;
    for (const found &f : got) {
        *s = f.after_aos;
        double los;
        ASSERT_EQ(find_next_aos(2, 3, f.aos, s, st, &los), FOUND_LOS);
        if (std::fabs(los - f.los) > 60 * SEC) {
            ++skipped;
            EXPECT_GT(los, f.los + 0.02);  /* a later pass's set */
        } else {
            EXPECT_NEAR(los, f.los, 1 * SEC);
        }
    }
    EXPECT_GE(skipped, 1);
}

/* Geostationary (1.00273791 rev/day, slightly eccentric and inclined so
 * that Zh has a daily swing) over a station under it or on the far side
 * of the Earth. */
const elements GEO = {60000.0, 1.00273791, 0.1, 0.0003, 0, 0, 0, 0.0f};

double geo_longitude_deg()
{
    /* At the epoch the satellite is at right ascension 0: its longitude is
     * minus the sidereal angle. */
    return std::remainder(-time_to_GST(60000.0), TWO_PI_D) / DEG;
}

TEST_F(Finder, GeostationaryAlwaysUpOrAlwaysDown)
{
    const double t0 = 60000.25;
    const int days = 3;
    const struct {
        double lon_offset;
        int mode;
        bool up;
    } cases[] = {{0.0, 2, true}, {180.0, 1, false}, {0.0, 4, true}, {180.0, 3, false}};
    for (const auto &c : cases) {
        station_record *st = place_station(7, 0.0, std::remainder(geo_longitude_deg() + c.lon_offset, 360.0), 0.0);
        /* Sampled every 15 minutes: up all the time (and 30 days more), or
         * never. */
        std::vector<sampled_pass> ref = sample_passes(make_sat("GEO", GEO), *st, t0, t0 + days, 900.0);
        if (c.up) {
            ASSERT_EQ(ref.size(), 1u);
            EXPECT_EQ(ref[0].aos, t0);
            EXPECT_TRUE(std::isnan(ref[0].los)) << ref[0].los;
        } else {
            EXPECT_TRUE(ref.empty()) << ref[0].aos;
        }
        sat_record *s = place(SAT, GEO);
        keplr_reset_memories();
        double result = 99.0;
        EXPECT_EQ(find_next_aos(c.mode, days, t0, s, st, &result), NO_CROSSING) << c.mode;
        EXPECT_EQ(result, 0.0);
        /* The scan went on to the window's end: its hidden-peak checks (a
         * dip of Zh, or of -Zh while up, once a day) refreshed the orbit
         * geometry within the last revolution and a bit of the window. */
        EXPECT_GT(s->Tperturb, t0 + days - 1.4) << c.mode;
        EXPECT_LE(s->Tperturb, t0 + days + 0.1) << c.mode;
    }
}

/* ------------------------------------------------------------------ */
/* Modes and results */

struct mode_fixture {
    station_record *st;
    double t_down, t_up;   /* a moment below and one above the horizon */
    double aos, los;       /* the next rise from t_down, the next set from t_up */
};

/* Runs a search on a freshly loaded satellite with the memories cleared,
 * so that equal calls give equal bits. */
int fresh_search(int mode, double t0, station_record *st, double *result)
{
    sat_record *s = place(SAT, LOW_ORBIT.el);
    keplr_reset_memories();
    return find_next_aos(mode, 2, t0, s, st, result);
}

mode_fixture make_mode_fixture()
{
    mode_fixture m{};
    m.st = place_station(7, LOW_ORBIT.lat, LOW_ORBIT.lon, 0.2);
    std::vector<sampled_pass> ref = sampled_passes(LOW_ORBIT.el, m.st, LOW_ORBIT.t0, LOW_ORBIT.t0 + 1.0, 5 * SEC);
    size_t k = 0;
    while (k < ref.size() && ref[k].max_el_deg < 20) ++k;
    EXPECT_LT(k, ref.size());
    m.t_up = 0.5 * (ref[k].aos + ref[k].los);
    m.t_down = ref[k].aos - 600 * SEC;
    EXPECT_EQ(fresh_search(1, m.t_down, m.st, &m.aos), FOUND_AOS);
    EXPECT_EQ(fresh_search(2, m.t_up, m.st, &m.los), FOUND_LOS);
    EXPECT_NEAR(m.aos, ref[k].aos, 10 * SEC);
    EXPECT_NEAR(m.los, ref[k].los, 10 * SEC);
    return m;
}

TEST_F(Finder, ModesAndTheirPreconditions)
{
    mode_fixture m = make_mode_fixture();
    const struct {
        int mode;
        bool from_up;
        int expected;
    } cases[] = {
        {0, false, FOUND_AOS}, {0, true, FOUND_LOS},
        {1, false, FOUND_AOS}, {2, true, FOUND_LOS},
        {3, false, FOUND_AOS}, {3, true, PRECONDITION_FAILED},
        {4, true, FOUND_LOS},  {4, false, PRECONDITION_FAILED},
        {5, false, FOUND_AOS}, {-7, false, FOUND_AOS}, {1000, false, FOUND_AOS},
    };
    for (const auto &c : cases) {
        double t0 = c.from_up ? m.t_up : m.t_down;
        double result = 99.0;
        EXPECT_EQ(fresh_search(c.mode, t0, m.st, &result), c.expected) << c.mode << " " << c.from_up;
        double want = c.expected == PRECONDITION_FAILED ? t0 : c.expected == FOUND_AOS ? m.aos : m.los;
        EXPECT_EQ(result, want) << c.mode << " " << c.from_up;
    }
    /* Mode 1 while up: no rise is seen until the satellite has set; the
     * answer is the following rise. */
    double next;
    ASSERT_EQ(fresh_search(1, m.t_up, m.st, &next), FOUND_AOS);
    EXPECT_GT(next, m.los);
    /* Mode 2 while down: the set of the coming pass. */
    ASSERT_EQ(fresh_search(2, m.t_down, m.st, &next), FOUND_LOS);
    EXPECT_NEAR(next, m.los, 1 * SEC) << "the same pass's set";
}

TEST_F(Finder, HeightExactlyZeroAtTheStart)
{
    /* The station's horizon plane moved so that the first sample is 0.0:
     * mode 0 then looks for a rise (only Zh > 0 means up) and mode 4
     * fails its precondition. */
    mode_fixture m = make_mode_fixture();
    double t0 = m.aos - 60 * SEC;
    double dummy;
    fresh_search(1, t0, m.st, &dummy);  /* the finder's satellite and station */
    place(SAT, LOW_ORBIT.el);
    keplr_reset_memories();
    _1_sat_perturb(t0, &sat[SAT]);
    double z0 = EA_to_Zh(time_to_EA(t0));
    m.st->plane_dist += z0;  /* exact: both lie within a factor 2 */
    place(SAT, LOW_ORBIT.el);
    keplr_reset_memories();
    _1_sat_perturb(t0, &sat[SAT]);
    ASSERT_EQ(EA_to_Zh(time_to_EA(t0)), 0.0);

    double result;
    EXPECT_EQ(fresh_search(4, t0, m.st, &result), PRECONDITION_FAILED);
    EXPECT_EQ(result, t0);
    EXPECT_EQ(fresh_search(3, t0, m.st, &result), FOUND_AOS);
    EXPECT_EQ(fresh_search(0, t0, m.st, &result), FOUND_AOS);
    double aos1;
    EXPECT_EQ(fresh_search(1, t0, m.st, &aos1), FOUND_AOS);
    EXPECT_EQ(result, aos1);
}

TEST_F(Finder, PassInProgressOnlyAboveThePlane)
{
    /* The horizon plane moved to the satellite's height at t0 exactly
     * (the height and the plane's distance lie within a factor 2, so the
     * difference is exact), then one step of the last place lower: a
     * height of 0.0 at the start is no pass in progress, one above it
     * is, with its AOS at the start. */
    mode_fixture m = make_mode_fixture();
    const double t0 = m.aos - 60 * SEC;
    const double plane = m.st->plane_dist;
    place(SAT, LOW_ORBIT.el);
    keplr_reset_memories();
    double z0;
    _1_sat_time_to_topoZ(t0, &sat[SAT], m.st, &z0);
    const double level = plane + z0;
    for (double p_dist : {level, std::nextafter(level, 0.0)}) {
        m.st->plane_dist = p_dist;
        place(SAT, LOW_ORBIT.el);
        keplr_reset_memories();
        double z;
        _1_sat_time_to_topoZ(t0, &sat[SAT], m.st, &z);
        ASSERT_EQ(z > 0.0, p_dist != level);
        if (p_dist == level) {
            ASSERT_EQ(z, 0.0);
        }
        place(SAT, LOW_ORBIT.el);
        keplr_reset_memories();
        pass_found p = find_pass(&sat[SAT], m.st, t0, 2, true);
        EXPECT_EQ(p.aos_result, FOUND_AOS);
        EXPECT_EQ(p.in_progress, p_dist != level) << "height " << z;
        if (p.in_progress) {
            EXPECT_EQ(p.aos, t0);
        }
    }
    m.st->plane_dist = plane;
}

TEST_F(Finder, PassFunctionComputesNothingForElementsWithoutAnOrbit)
{
    /* No elliptical orbit (no mean motion, e of 1, a NaN node): no_compute
     * before any search and before any evaluation of the model. */
    station_record *st = place_station(7, 40.0, -105.0, 0.2);
    const elements cases[] = {
        {60000.0, 0.0, 51.6, 0.0005, 30, 100, 10, 0.0f},
        {60000.0, 15.5, 51.6, 1.0, 30, 100, 10, 0.0f},
        {60000.0, 15.5, 51.6, 0.0005, 30, NAN, 10, 0.0f},
    };
    for (const elements &el : cases) {
        sat_record *s = place(SAT, el);
        long before = model_evaluations();
        pass_found p = find_pass(s, st, 60000.5, 2, true);
        EXPECT_EQ(p.outcome, pass_outcome::no_compute) << el.mean_motion << " " << el.ecc;
        EXPECT_EQ(p.aos_result, 0) << "no search made";
        EXPECT_EQ(p.los_result, 0);
        EXPECT_EQ(model_evaluations(), before);
    }
}

TEST_F(Finder, MaximumOfAPassInProgressIsSearchedFinely)
{
    /* Just past the culmination of a high pass of a medium orbit, with
     * half an hour left: what is left is highest at its start, where the
     * elevation falls by a degree a minute. The fixed tolerance of
     * whole passes (150 s) would stop minutes from it. */
    const elements medium = {60000.0, 6.0, 55.0, 0.001, 0, 0, 0, 0.0f};
    station_record *st = place_station(7, 40.0, -105.0, 0.2);
    std::vector<sampled_pass> ref = sampled_passes(medium, st, 60000.3, 60003.0, 10 * SEC);
    size_t k = 0;
    while (k < ref.size() && ref[k].max_el_deg < 70) ++k;
    ASSERT_LT(k, ref.size()) << "no high pass";
    const double from = ref[k].aos + 0.52 * (ref[k].los - ref[k].aos);
    ASSERT_GT(ref[k].los - from, 20.0 / 1440);
    const sat_record probe = make_sat("TEST", medium);
    const double el_from = elevation_at(probe, *st, from);
    ASSERT_LT(elevation_at(probe, *st, from + 60 * SEC), el_from - 0.5) << "not descending fast";

    sat_record *s = place(SAT, medium);
    keplr_reset_memories();
    pass_found p = find_pass(s, st, from, 2, true);
    ASSERT_EQ(p.outcome, pass_outcome::pass);
    ASSERT_TRUE(p.in_progress);
    EXPECT_NEAR(pass_max_elevation(s, st, p) / DEG, el_from, 0.01);
}

/* A pass of two days of a high orbit climbs to several maxima as the
 * Earth turns beneath it: CXO over 50 N 10 E, 300 m, from MJD 58140
 * (real elements of January 2018). Its second pass peaks at 74.3
 * degrees in a fine sampling; the search from the middle alone stopped
 * at a lower maximum, 68 degrees. Each part around a sampled maximum is
 * searched now. A pass shorter than a day keeps its search (the first
 * pass in progress is left as it was: 79 degrees). */
TEST_F(Finder, LongPassWithSeveralMaximaGivesTheHighest)
{
    std::vector<element_set> sets;
    std::string message;
    ASSERT_TRUE(read_element_file(std::string(ZORVEX_SOURCE_DIR) + "/tests/data/elements-2018-01.tle", &sets,
                                  nullptr, &message))
        << message;
    const element_set *cxo = nullptr;
    for (const element_set &e : sets)
        if (e.catalog_number == 25867) cxo = &e;
    ASSERT_NE(cxo, nullptr);
    station_record *st = place_station(7, 50.0, 10.0, 0.3);
    const sat_record model = sat_from_element_set(*cxo, "");
    sat[SAT] = model;
    keplr_reset_memories();
    pass_found first = find_pass(&sat[SAT], st, 58140.0, 9, true);
    ASSERT_EQ(first.outcome, pass_outcome::pass);
    (void)pass_max_elevation(&sat[SAT], st, first);
    pass_found p = find_pass(&sat[SAT], st, first.los, 9, false);
    ASSERT_EQ(p.outcome, pass_outcome::pass);
    ASSERT_GT(p.los - p.aos, 2.0);
    double at = 0.0;
    const double el = pass_max_elevation_at(&sat[SAT], st, p, &at) / DEG;
    /* the fine sampling: every minute, the best sample refined by
     * golden section to a second */
    std::vector<sampled_pass> ref = sample_passes(model, *st, p.aos - 0.01, p.aos + 0.01, 60.0);
    ASSERT_EQ(ref.size(), 1u);
    EXPECT_NEAR(ref[0].max_el_deg, 74.3, 0.05);
    EXPECT_NEAR(el, ref[0].max_el_deg, 0.01);
    /* at the time found (the model's geometry refreshed there, not as the
     * search had it: a few 1e-5 degree) */
    EXPECT_NEAR(elevation_at(model, *st, at), el, 1e-3);
}

TEST_F(Finder, DecayedOrbit)
{
    station_record *st = place_station(7, 40.0, -105.0, 0.2);
    const struct {
        double n, decay, t0;
        int expected;  /* of every mode, or FOUND_AOS: the orbit is sound */
    } cases[] = {
        {17.1, 0.0, 60000.5, SAT_DECAYED},
        {16.9, 0.01f, 60020.0, SAT_DECAYED},     /* 16.9 + 0.01 * 20 = 17.1 at t0 */
        {17.2, -0.01f, 60020.0, FOUND_AOS},      /* decayed at the epoch, 17.0 at t0 */
        {17.04, 0.0, 60000.5, FOUND_AOS},        /* just below sqrt(290.48478227519126) */
    };
    for (const auto &c : cases) {
        const elements el = {60000.0, c.n, 51.6, 0.0005, 0, 0, 0, static_cast<float>(c.decay)};
        SCOPED_TRACE(c.n);
        if (c.expected == SAT_DECAYED) {
            for (int mode : {0, 1, 2, 3, 4}) {
                double result = 99.0;
                EXPECT_EQ(find_next_aos(mode, 2, c.t0, place(SAT, el), st, &result), SAT_DECAYED) << "mode " << mode;
                EXPECT_EQ(result, 0.0);
            }
            continue;
        }
        /* A sound orbit some 15 km up: from below the horizon each mode
         * finds what it looks for, and from the middle of that pass the
         * set, at the crossings of a 1 s sampling. */
        std::vector<sampled_pass> ref = sample_passes(make_sat("TEST", el), *st, c.t0, c.t0 + 1.9, 1.0);
        ASSERT_FALSE(ref.empty());
        ASSERT_GT(ref[0].aos, c.t0) << "up at the start";
        const double up = 0.5 * (ref[0].aos + ref[0].los);
        const struct {
            int mode;
            double from;
            int expected;
            double want;
        } modes[] = {
            {FIND_NEXT_CROSSING, c.t0, FOUND_AOS, ref[0].aos}, {FIND_AOS, c.t0, FOUND_AOS, ref[0].aos},
            {FIND_AOS_IF_DOWN, c.t0, FOUND_AOS, ref[0].aos},   {FIND_LOS_IF_UP, c.t0, PRECONDITION_FAILED, c.t0},
            {FIND_NEXT_CROSSING, up, FOUND_LOS, ref[0].los},   {FIND_LOS, up, FOUND_LOS, ref[0].los},
            {FIND_LOS_IF_UP, up, FOUND_LOS, ref[0].los},       {FIND_AOS_IF_DOWN, up, PRECONDITION_FAILED, up},
        };
        for (const auto &m : modes) {
            double result = 99.0;
            ASSERT_EQ(find_next_aos(m.mode, 2, m.from, place(SAT, el), st, &result), m.expected)
                << "mode " << m.mode << " from " << m.from;
            EXPECT_NEAR(result, m.want, 1 * SEC) << "mode " << m.mode << " from " << m.from;
        }
    }
}

TEST_F(Finder, NoCrossingInTheWindow)
{
    /* An equatorial low orbit is never seen from 80 degrees north. */
    station_record *st = place_station(7, 80.0, 0.0, 0.0);
    sat_record *s = place(SAT, {60000.0, 15.5, 0.0, 0.0005, 0, 0, 0, 0.0f});
    double result = 99.0;
    EXPECT_EQ(find_next_aos(1, 2, 60000.5, s, st, &result), NO_CROSSING);
    EXPECT_EQ(result, 0.0);
    /* Each revolution's peak was searched, up to the window's end. */
    EXPECT_GT(s->Tperturb, 60002.5 - 1.3 / 15.5);
}

TEST_F(Finder, SearchesThatCannotAdvance)
{
    station_record *st = place_station(7, 40.0, -105.0, 0.2);
    const struct {
        const char *what;
        double n;
        float decay;
        double t0;
    } cases[] = {
        {"mean motion below zero long after the epoch", 1.0, -0.01f, 60200.0},
        {"mean motion exactly zero at t0", 1.0, -0.01f, 60100.0},
        {"mean motion too small for a sane step", 5e-6, 0.0f, 60000.5},
        {"search parameter so large a step is lost", 16.0, 0.0f, 1e15},  /* EA near 1e17, ulp 16 */
    };
    for (const auto &c : cases) {
        sat_record *s = place(SAT, {60000.0, c.n, 51.6, 0.0005, 0, 0, 0, c.decay});
        double result = 99.0;
        EXPECT_EQ(find_next_aos(1, 2, c.t0, s, st, &result), SEARCH_GAVE_UP) << c.what;
        EXPECT_EQ(result, 0.0) << c.what;
    }
}

/* Chains `count` passes from `now` as the report does, through the pass
 * function (a satellite up at `now` is a pass in progress; an
 * unconfirmed AOS moves on by a second; the maximum elevation is searched
 * for every pass) and checks that rises and sets alternate. Returns "30
 * passes" style text, or what went wrong. */
const char *report_like_chain(sat_record *s, station_record *st, double now, int days, int count)
{
    static char text[100];
    double start = now, last_los = 0.0;
    int passes = 0;
    for (int guard = 0; guard < 10 * count && passes < count; ++guard) {
        pass_found p = find_pass(s, st, start, days, start == now);
        if (p.outcome == pass_outcome::unconfirmed) {
            start = p.aos + SEC;
            continue;
        }
        if (p.outcome != pass_outcome::pass) return p.aos_result != FOUND_AOS ? "no rise" : "no set";
        if (!(p.aos > last_los && p.aos < p.los)) return "rises and sets out of order";
        if (!(pass_max_elevation(s, st, p) > 0.0)) return "a pass below the horizon";
        last_los = p.los;
        start = p.los;
        ++passes;
    }
    snprintf(text, sizeof text, "%d passes", passes);
    return text;
}

/* ------------------------------------------------------------------ */
/* A hidden peak whose refresh lifts the first sample above the horizon */

TEST_F(Finder, RefreshedHiddenPeakAboveTheHorizonAtItsFirstSample)
{
    /* Found on a random low orbit: at one hidden peak the refresh puts
     * the first of the three samples above the horizon, so a root search
     * between it and the peak would see no sign change. The chain runs
     * as the report's -t 59005 -o 3 -n 30. */
    sat_record *s = &sat[SAT];
    clear_sat(s);
    strcpy(s->name, "ISSUE");
    s->epoch = 59008.16437370561;
    s->mean_motion = 11.51794073050201;
    s->inclination = 0.44073656354491214;
    s->eccentricity = 0.013462270508774141;
    s->mean_anomaly = 0.5229755117052122;
    s->arg_perigee = 0.10487032190965322;
    s->raan = 0.09148302052048393;
    s->decay = 0.0f;
    station_record *st = &sta[0];
    memset(st, 0, sizeof *st);
    strcpy(st->name, "HERE");
    st->lat = -0.7482730556677741;
    st->lon = -0.7127827325666458;
    st->alt = 0.1;
    process_1_station(st);

    /* Run in a child: the failure it guards against ends the process. */
    EXPECT_EXIT(
        {
            const char *fault = report_like_chain(s, st, 59005.0, 3, 30);
            fprintf(stderr, "%s\n", fault);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "^30 passes\n$");
}

} // namespace
