/* SGP4/SDP4 against the published verification results of the 2006
 * revision of Spacetrack Report #3, and the model's error handling. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "elements.h"
#include "run.h"
#include "sgp4.h"

namespace {

const std::string DATA = std::string(ZORVEX_SOURCE_DIR) + "/tests/data/sgp4/";

/* Tolerance of the comparison, per component. The results are printed
 * to 1e-8 km and 1e-9 km/s; the same formulas in double precision, with
 * other rounding in the library functions (sin, pow, fmod), agree to
 * about 1e-7 km after 3.5 years of the most eccentric case, while a
 * wrong or missing term moves the state by metres or more. */
constexpr double POSITION_TOL_KM = 2e-7;
constexpr double VELOCITY_TOL_KM_S = 2e-7;

/* One verification case: the set and its times. */
struct verification_case {
    element_set set;
    double start, stop, step;  /* minutes from epoch */
};

/* One published line: time, position, velocity. */
struct published_line {
    double t;
    double r[3];
    double v[3];
};

struct published_case {
    uint64_t number;
    std::vector<published_line> lines;
};

/* The cases of SGP4-VER.TLE: '#' lines dropped, each set line cut at
 * column 69, the tail of line 2 read as start, stop and step. */
std::vector<verification_case> read_cases()
{
    std::istringstream in(read_file(DATA + "SGP4-VER.TLE"));
    std::string line, sets_text;
    std::vector<double> starts, stops, steps;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        sets_text += line.substr(0, 69) + "\n";
        if (line[0] == '2') {
            std::istringstream tail(line.substr(69));
            double a = 0, b = 0, c = 0;
            tail >> a >> b >> c;
            EXPECT_FALSE(tail.fail()) << line;
            starts.push_back(a);
            stops.push_back(b);
            steps.push_back(c);
        }
    }
    std::vector<element_set> sets;
    std::string message;
    EXPECT_TRUE(read_tle_text(sets_text, "SGP4-VER.TLE", &sets, &message, tle_read_options{false})) << message;
    EXPECT_EQ(sets.size(), starts.size());
    std::vector<verification_case> cases;
    for (size_t k = 0; k < sets.size() && k < starts.size(); k++)
        cases.push_back({sets[k], starts[k], stops[k], steps[k]});
    return cases;
}

std::vector<published_case> read_published()
{
    std::istringstream in(read_file(DATA + "tcppver.out"));
    std::string line;
    std::vector<published_case> out;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (line.find("xx") != std::string::npos) {
            published_case c{};
            fields >> c.number;
            out.push_back(c);
            continue;
        }
        published_line p{};
        fields >> p.t >> p.r[0] >> p.r[1] >> p.r[2] >> p.v[0] >> p.v[1] >> p.v[2];
        if (fields.fail() || out.empty()) continue;
        out.back().lines.push_back(p);
    }
    return out;
}

/* The times of a case as the published results list them: the epoch,
 * then start (start + step when start is the epoch), by steps up to
 * stop, the last one cut at stop. */
std::vector<double> case_times(const verification_case &c)
{
    std::vector<double> times{0.0};
    double t = c.start;
    if (std::fabs(t) > 1e-8) t -= c.step;
    for (int k = 0; k < 1000000 && t < c.stop; k++) {
        t = std::min(t + c.step, c.stop);
        times.push_back(t);
    }
    return times;
}

/* The cases whose published results stop early, with the error each
 * ends in at the first listed time without a published state. Why each
 * fails, from the theory:
 *  - 22312 and 28350 (drag-dominated, near-circular): the drag term
 *    B* C4 t of the mean eccentricity drives it below -0.001 (error 1)
 *    before the radius drops below the surface;
 *  - 28872 (perigee below the surface), 29141 (last stage of decay):
 *    radius below one earth radius (6);
 *  - 33333 (e = 0.995, deep space): the J3 term aycof / (a (1 - e^2))
 *    of a_yN is so large that the long-period eccentricity exceeds 1
 *    and the semi-latus rectum turns negative (4);
 *  - 33334 (1e-5 rev/day): the lunar-solar periodics grow as 1 / n and
 *    push the perturbed eccentricity out of [0, 1] at once (3);
 *  - 20413 (second case, 3.5 years on): the lunar-solar secular rate of
 *    the eccentricity has raised it to 0.97, and the perigee falls
 *    below the surface (6). */
struct error_case {
    uint64_t number;
    double t;  /* minutes from epoch of the first failing time */
    int error;
};
const error_case ERROR_CASES[] = {
    {22312, 494.2028672, SGP4_MEAN_ECCENTRICITY},
    {28350, 1560.0, SGP4_MEAN_ECCENTRICITY},
    {28872, 55.0, SGP4_DECAYED},
    {29141, 440.0, SGP4_DECAYED},
    {33333, 25.0, SGP4_SEMI_LATUS_RECTUM},
    {33334, 0.0, SGP4_PERTURBED_ECCENTRICITY},
    {20413, 1844345.0, SGP4_DECAYED},
};

/* The error case of a verification case, if any: same number, error
 * time within the case's times. */
const error_case *error_case_of(const verification_case &c)
{
    for (const auto &e : ERROR_CASES)
        if (e.number == c.set.catalog_number && e.t >= std::min(0.0, c.start) && e.t <= c.stop) return &e;
    return nullptr;
}

TEST(Sgp4Verification, EveryPublishedStateAndEveryError)
{
    const std::vector<verification_case> cases = read_cases();
    const std::vector<published_case> published = read_published();
    ASSERT_EQ(cases.size(), 33u);
    ASSERT_EQ(published.size(), cases.size());

    double worst_r = 0.0, worst_v = 0.0;
    uint64_t worst_r_case = 0, worst_v_case = 0;
    double worst_r_t = 0.0, worst_v_t = 0.0;
    size_t compared = 0;
    for (size_t k = 0; k < cases.size(); k++) {
        const verification_case &c = cases[k];
        const published_case &p = published[k];
        ASSERT_EQ(c.set.catalog_number, p.number);
        sgp4_model model{};
        ASSERT_EQ(sgp4_init(c.set, &model), SGP4_OK) << p.number;

        const std::vector<double> times = case_times(c);
        const error_case *err = error_case_of(c);
        /* The published lines are the listed times, up to the error. */
        ASSERT_LE(p.lines.size(), times.size()) << p.number;
        EXPECT_EQ(err != nullptr, p.lines.size() < times.size()) << p.number;
        /* Case 33334's only line is not its own state: the published
         * program printed its previous result when the first
         * propagation failed. */
        const size_t good = err && err->t == 0.0 ? 0 : p.lines.size();
        for (size_t j = 0; j < good; j++) {
            const published_line &pl = p.lines[j];
            ASSERT_NEAR(pl.t, times[j], 1e-7) << p.number;
            const sgp4_state s = sgp4_propagate(model, times[j]);
            ASSERT_EQ(s.error, SGP4_OK) << p.number << " at " << times[j] << ": " << sgp4_error_text(s.error);
            for (int i = 0; i < 3; i++) {
                const double dr = std::fabs(s.r[i] - pl.r[i]);
                const double dv = std::fabs(s.v[i] - pl.v[i]);
                EXPECT_LE(dr, POSITION_TOL_KM) << p.number << " t=" << times[j] << " r[" << i << "]";
                EXPECT_LE(dv, VELOCITY_TOL_KM_S) << p.number << " t=" << times[j] << " v[" << i << "]";
                if (dr > worst_r) worst_r = dr, worst_r_case = p.number, worst_r_t = times[j];
                if (dv > worst_v) worst_v = dv, worst_v_case = p.number, worst_v_t = times[j];
            }
            compared++;
        }
        if (err) {
            ASSERT_LT(good, times.size());
            EXPECT_NEAR(times[good], err->t, 1e-7) << p.number;
            const sgp4_state s = sgp4_propagate(model, times[good]);
            EXPECT_EQ(s.error, err->error) << p.number << " at " << times[good] << ": " << sgp4_error_text(s.error);
            EXPECT_EQ(s.minutes, times[good]);
        }
    }
    std::printf("verification: %zu states of %zu cases; largest |dr| %.3g km (case %llu, %.1f min), "
                "largest |dv| %.3g km/s (case %llu, %.1f min)\n",
                compared, cases.size(), worst_r, static_cast<unsigned long long>(worst_r_case), worst_r_t, worst_v,
                static_cast<unsigned long long>(worst_v_case), worst_v_t);
}

/* Retrograde orbits near 180 degrees, which the verification cases
 * lack: there 1 + cos i, the divisor of the J3 long-period terms, is
 * small (0.0038 at 175 degrees), so their constants weigh most; below
 * 1.5e-12 the 2006 revision divides by 1.5e-12 instead (at 180 degrees,
 * where it is 0), and at 179.9999 degrees it is 1.52e-12, just above
 * that floor, so the floor's digits decide the orbit. A low and a
 * deep-space orbit at 175 degrees and low ones at 180 and 179.9999,
 * against the states of a peer: python-sgp4 2.15 (Debian's
 * python3-sgp4, its Python code), Satrec.twoline2rv with WGS72 in
 * improved mode ('i'), sgp4_tsince at the listed minutes, printed to
 * 1e-9 km and 1e-12 km/s. Both follow the same formulas in double
 * precision (they agree to 5e-10 km); the tolerance is the one of the
 * published verification. */
TEST(Sgp4Verification, RetrogradeOrbitsAgainstAPeer)
{
    const struct peer_case {
        const char *what;
        const char *line1, *line2;
        bool deep_space;
        std::vector<published_line> states;
    } cases[] = {
        {"175 degrees, 14.2 rev/day", "1 90001U 18001A   18020.50000000  .00000100  00000-0  10000-4 0  9992",
         "2 90001 175.0000 120.0000 0001000  45.0000 300.0000 14.20000000    19", false,
         {
             {0.0, {-5087.020673471, 5093.144833495, -162.530674259}, {5.239850757550, 5.251751855026, 0.627142522795}},
             {90.0, {-7155.720161423, 624.488541861, -511.957548518}, {0.620839775787, 7.408812619844, 0.375151452468}},
             {720.0, {-737.759382647, 7155.791658250, 289.115325149}, {7.386893584503, 0.737381604885, 0.576193961610}},
             {1440.0, {3945.715630500, 5992.684294125, 588.996319416}, {6.206325378533, -4.108387703327, 0.222779892895}},
             {4320.0, {-1273.626514957, -7067.407650335, -542.257630139},
              {-7.314310909403, 1.342531523039, -0.326374778484}},
         }},
        {"175 degrees, 2 rev/day, e 0.1 (deep space)",
         "1 90002U 18001A   18020.50000000  .00000100  00000-0  10000-4 0  9993",
         "2 90002 175.0000 120.0000 0100000  45.0000 300.0000  2.00000000    15", true,
         {
             {0.0, {-19023.502245464, 18407.548399957, -641.254028011}, {2.713823786024, 2.767116540839, 0.326726312116}},
             {90.0, {-180.820204861, 26327.308237072, 1134.711864057}, {3.896880696805, 0.003605971044, 0.295992681933}},
             {720.0, {-19013.555025033, 18417.892035547, -638.700978997},
              {2.715336494367, 2.765616866903, 0.326879422835}},
             {1440.0, {-19003.599666629, 18428.235633441, -636.135867349},
              {2.716848781777, 2.764116169667, 0.327027487681}},
             {4320.0, {-18963.674050612, 18469.653580775, -625.908564691},
              {2.722896875957, 2.758096571164, 0.327566825579}},
         }},
        {"180 degrees, 15.2 rev/day", "1 90003U 18001A   18020.50000000  .00000100  00000-0  10000-4 0  9994",
         "2 90003 180.0000  40.0000 0005000 200.0000  10.0000 15.20000000    14", false,
         {
             {0.0, {-6773.130313286, -1193.072198695, 0.0}, {-1.322576298938, 7.504521117527, 0.0}},
             {90.0, {-6098.696152148, -3178.735760834, 0.0}, {-3.521592179154, 6.757643918829, 0.0}},
             {720.0, {5973.647777674, -3419.613988290, 0.0}, {-3.784953860086, -6.606349649614, 0.0}},
             {1440.0, {-2385.057852323, 6453.699765881, 0.0}, {7.143358221700, 2.643946289324, 0.0}},
             {4320.0, {4520.680954083, -5190.532285161, 0.0}, {-5.743269216415, -4.998461547787, 0.0}},
         }},
        {"179.9999 degrees, 15.2 rev/day", "1 90004U 18001A   18020.50000000  .00000100  00000-0  10000-4 0  9995",
         "2 90004 179.9999  40.0000 0005000 200.0000  10.0000 15.20000000    19", false,
         {
             {0.0, {-6306.830371696, 2744.974277108, -0.010738035}, {3.038244588723, 6.987207850201, -0.000005937480}},
             {90.0, {-6842.765678761, 692.160682098, -0.008665726}, {0.765236231348, 7.581344604999, -0.000009204264}},
             {720.0, {3301.325118109, -6037.946504842, 0.011584552}, {-6.683809158700, -3.650227423421, -0.000003484475}},
         }},
    };
    double worst_r = 0.0, worst_v = 0.0;
    for (const peer_case &c : cases) {
        std::vector<element_set> sets;
        std::string message;
        ASSERT_TRUE(read_tle_text(std::string(c.line1) + "\n" + c.line2 + "\n", "peer", &sets, &message)) << message;
        sgp4_model model{};
        ASSERT_EQ(sgp4_init(sets.at(0), &model), SGP4_OK) << c.what;
        EXPECT_EQ(model.deep_space, c.deep_space) << c.what;
        for (const published_line &pl : c.states) {
            const sgp4_state s = sgp4_propagate(model, pl.t);
            ASSERT_EQ(s.error, SGP4_OK) << c.what << " at " << pl.t;
            for (int i = 0; i < 3; i++) {
                EXPECT_NEAR(s.r[i], pl.r[i], POSITION_TOL_KM) << c.what << " t=" << pl.t << " r[" << i << "]";
                EXPECT_NEAR(s.v[i], pl.v[i], VELOCITY_TOL_KM_S) << c.what << " t=" << pl.t << " v[" << i << "]";
                worst_r = std::max(worst_r, std::fabs(s.r[i] - pl.r[i]));
                worst_v = std::max(worst_v, std::fabs(s.v[i] - pl.v[i]));
            }
        }
    }
    std::printf("retrograde orbits against python-sgp4: largest |dr| %.3g km, |dv| %.3g km/s\n", worst_r, worst_v);
}

/* The time as a UTC MJD gives the state of the minutes it stands for.
 * The MJD near 53500 holds time to 7e-12 days (0.6 us, 5e-6 km of
 * motion), hence the looser tolerance. */
TEST(Sgp4Verification, TimeAsUtcMjd)
{
    const std::vector<verification_case> cases = read_cases();
    const std::vector<published_case> published = read_published();
    ASSERT_FALSE(cases.empty());
    ASSERT_EQ(published[0].number, 5u);
    sgp4_model model{};
    ASSERT_EQ(sgp4_init(cases[0].set, &model), SGP4_OK);
    const published_line &p = published[0].lines[1];  /* 360 minutes */
    ASSERT_EQ(p.t, 360.0);
    const sgp4_state s = sgp4_propagate_mjd(model, cases[0].set.epoch_mjd + 0.25);
    ASSERT_EQ(s.error, SGP4_OK);
    EXPECT_NEAR(s.minutes, 360.0, 1e-6);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(s.r[i], p.r[i], 1e-5);
        EXPECT_NEAR(s.v[i], p.v[i], 1e-8);
    }
}

/* An ordinary low orbit (ISS, January 2018) to vary in the error tests. */
element_set iss()
{
    const std::string text = "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992\n"
                             "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614\n";
    std::vector<element_set> sets;
    std::string message;
    EXPECT_TRUE(read_tle_text(text, "iss", &sets, &message)) << message;
    return sets.at(0);
}

bool zero_vectors(const sgp4_state &s)
{
    for (int i = 0; i < 3; i++)
        if (s.r[i] != 0.0 || s.v[i] != 0.0) return false;
    return true;
}

/* Elements no orbit has: the init error, and every propagation returns
 * it with the time asked and no state. */
TEST(Sgp4Errors, ElementsOutsideTheModel)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *what;
        double element_set::*field;
        double value;
        int error;
    } cases[] = {
        {"eccentricity 1", &element_set::eccentricity, 1.0, SGP4_MEAN_ECCENTRICITY},
        {"eccentricity 1.5", &element_set::eccentricity, 1.5, SGP4_MEAN_ECCENTRICITY},
        {"negative eccentricity", &element_set::eccentricity, -1e-9, SGP4_MEAN_ECCENTRICITY},
        {"zero mean motion", &element_set::mean_motion, 0.0, SGP4_MEAN_MOTION},
        {"negative mean motion", &element_set::mean_motion, -15.0, SGP4_MEAN_MOTION},
        {"NaN inclination", &element_set::inclination, nan, SGP4_NOT_FINITE},
        {"infinite B*", &element_set::bstar, inf, SGP4_NOT_FINITE},
        {"NaN eccentricity", &element_set::eccentricity, nan, SGP4_NOT_FINITE},
        {"NaN epoch", &element_set::epoch_mjd, nan, SGP4_NOT_FINITE},
        /* drag so large that its higher-order terms overflow */
        {"B* 1e300", &element_set::bstar, 1e300, SGP4_NOT_FINITE},
    };
    for (const auto &c : cases) {
        element_set set = iss();
        set.*c.field = c.value;
        sgp4_model model{};
        EXPECT_EQ(sgp4_init(set, &model), c.error) << c.what;
        for (double t : {0.0, 100.0, -3.5}) {
            const sgp4_state s = sgp4_propagate(model, t);
            EXPECT_EQ(s.error, c.error) << c.what;
            EXPECT_EQ(s.minutes, t) << c.what;
            EXPECT_TRUE(zero_vectors(s)) << c.what;
        }
    }
}

TEST(Sgp4Errors, TimesOutsideTheRange)
{
    sgp4_model model{};
    ASSERT_EQ(sgp4_init(iss(), &model), SGP4_OK);
    for (double t : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), SGP4_MAX_MINUTES * 1.0000001, -SGP4_MAX_MINUTES * 1.0000001,
                     1e300}) {
        const sgp4_state s = sgp4_propagate(model, t);
        EXPECT_EQ(s.error, SGP4_TIME_RANGE) << t;
        EXPECT_TRUE(zero_vectors(s)) << t;
    }
    /* the ISS has decayed long before the limit, but the limit is not
     * what stops it */
    EXPECT_EQ(sgp4_propagate(model, SGP4_MAX_MINUTES).error, SGP4_MEAN_ECCENTRICITY);
    EXPECT_EQ(sgp4_propagate_mjd(model, std::nan("")).error, SGP4_TIME_RANGE);
}

TEST(Sgp4Errors, TextOfEveryCode)
{
    EXPECT_STREQ(sgp4_error_text(SGP4_OK), "no error");
    EXPECT_STREQ(sgp4_error_text(SGP4_DECAYED), "decayed");
    EXPECT_STREQ(sgp4_error_text(SGP4_SUBORBITAL_EPOCH), "epoch elements sub-orbital");
    EXPECT_STREQ(sgp4_error_text(99), "unknown error");
    EXPECT_STREQ(sgp4_error_text(-1), "unknown error");
}

/* Over a grid of extreme elements and times (every orbit class and
 * resonance, eccentricities up to nearly parabolic, drag of both signs,
 * times up to the limit), every propagation ends with either a finite
 * state or an error and no state: never a NaN reported as success. The
 * resonant ones at the limit run the longest integration there is. */
TEST(Sgp4Robustness, FiniteStateOrError)
{
    const double motions[] = {1e-6, 1e-3, 0.25, 1.0027, 2.006, 6.0, 15.5, 17.5, 40.0};
    const double eccentricities[] = {0.0, 1e-5, 0.3, 0.75, 0.999, 0.9999999};
    const double inclinations[] = {0.0, 63.4, 98.0, 180.0};
    const double bstars[] = {-0.5, 0.0, 1e-4, 1.0};
    const double times[] = {0.0, 1.0, -1.0, 1e3, 1e5, -1e7, SGP4_MAX_MINUTES};
    long ok = 0, failed = 0;
    for (double n : motions)
        for (double e : eccentricities)
            for (double i : inclinations)
                for (double b : bstars) {
                    element_set set = iss();
                    set.mean_motion = n;
                    set.eccentricity = e;
                    set.inclination = i;
                    set.bstar = b;
                    sgp4_model model{};
                    sgp4_init(set, &model);
                    for (double t : times) {
                        const sgp4_state s = sgp4_propagate(model, t);
                        bool finite = true;
                        for (int k = 0; k < 3; k++) finite = finite && std::isfinite(s.r[k]) && std::isfinite(s.v[k]);
                        ASSERT_TRUE(finite) << n << " " << e << " " << i << " " << b << " " << t;
                        if (s.error == SGP4_OK)
                            ok++;
                        else {
                            ASSERT_TRUE(zero_vectors(s)) << n << " " << e << " " << t;
                            failed++;
                        }
                    }
                }
    /* both outcomes occur, so the grid reaches past the model's edges */
    EXPECT_GT(ok, 0);
    EXPECT_GT(failed, 0);
}

/* The result depends on the model and the time alone: the same states,
 * bit for bit, whether computed alone, after other times (a resonance
 * integrator that kept its last state would differ here), or by many
 * threads at once. */
TEST(Sgp4Purity, SameStateWhateverCameBeforeAndOnAnyThread)
{
    const std::vector<verification_case> cases = read_cases();
    std::vector<sgp4_model> models;
    for (const auto &c : cases) {
        models.emplace_back();
        sgp4_init(c.set, &models.back());
    }
    const double times[] = {4000.0, 10.0, -2000.0, 700.0, 1e5, 719.9, -1e4, 2000.0};
    constexpr size_t TIMES = sizeof times / sizeof times[0];
    /* alone: each result from a fresh copy of the model */
    std::vector<sgp4_state> alone;
    for (const auto &m : models)
        for (double t : times) {
            const sgp4_model fresh = m;
            alone.push_back(sgp4_propagate(fresh, t));
        }
    auto same = [](const sgp4_state &a, const sgp4_state &b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    constexpr int THREADS = 8;
    std::vector<int> mismatches(THREADS, 0);
    std::vector<std::thread> pool;
    for (int th = 0; th < THREADS; th++)
        pool.emplace_back([&, th] {
            /* each thread its own order: rotated and, for odd ones, reversed */
            for (int round = 0; round < 4; round++)
                for (size_t k = 0; k < models.size() * TIMES; k++) {
                    size_t j = (k + static_cast<size_t>(th) * 7) % (models.size() * TIMES);
                    if (th % 2) j = models.size() * TIMES - 1 - j;
                    const sgp4_state s = sgp4_propagate(models[j / TIMES], times[j % TIMES]);
                    if (!same(s, alone[j])) mismatches[th]++;
                }
        });
    for (auto &t : pool) t.join();
    for (int th = 0; th < THREADS; th++) EXPECT_EQ(mismatches[th], 0) << "thread " << th;
}

}  // namespace
