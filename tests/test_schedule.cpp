/* The scheduler on instances small enough to know the optimum: by hand
 * (overlapping passes of different weights, one satellite over two
 * stations, set-up times, wanted counts) and by enumerating every subset
 * of random instances; every schedule either solver returns is held to
 * the rules by a checker of its own (support/schedule_check). Then the
 * problem's checks, and the problem made from a network's contacts and
 * requests. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "schedplan.h"
#include "schedule.h"
#include "schedule_check.h"

namespace {

constexpr double T0 = 60000.0;        /* the window's start, MJD */
constexpr double MINUTE = 1.0 / 1440.0;

/* A pass from `from` to `to` minutes after T0, culminating halfway. */
schedule_pass pass(size_t sat, size_t station, double from, double to)
{
    double a = T0 + from * MINUTE, b = T0 + to * MINUTE;
    return {sat, station, a, b, (a + b) / 2.0, 45.0, 0};
}

schedule_satellite sat(const std::string &name, double weight, int wanted = 0, double period_days = 1.0,
                       int at_once = 1)
{
    schedule_satellite s;
    s.name = name;
    s.weight = weight;
    s.wanted = wanted;
    s.period_days = period_days;
    s.at_once = at_once;
    return s;
}

schedule_station station(const std::string &name, int antennas, double setup_s)
{
    schedule_station s;
    s.name = name;
    s.antennas = antennas;
    s.setup_s = setup_s;
    return s;
}

schedule_problem one_day(std::vector<schedule_satellite> sats, std::vector<schedule_station> stations,
                         std::vector<schedule_pass> passes)
{
    schedule_problem p;
    p.t0 = T0;
    p.t1 = T0 + 1.0;
    p.sats = std::move(sats);
    p.stations = std::move(stations);
    p.passes = std::move(passes);
    return p;
}

std::vector<size_t> passes_of(const schedule_result &r)
{
    std::vector<size_t> v;
    for (const schedule_contact &c : r.contacts) v.push_back(c.pass);
    std::sort(v.begin(), v.end());
    return v;
}

schedule_result exact(const schedule_problem &p, const schedule_options &o = {})
{
    schedule_result r;
    std::string message;
    EXPECT_TRUE(schedule_exact(p, o, &r, &message)) << message;
    EXPECT_EQ(schedule_faults(p, o, r), "");
    return r;
}

schedule_result greedy(const schedule_problem &p, const schedule_options &o = {})
{
    schedule_result r = schedule_greedy(p, o);
    EXPECT_EQ(schedule_faults(p, o, r), "");
    EXPECT_EQ(r.status, schedule_status::heuristic);
    EXPECT_TRUE(std::isnan(r.bound));
    return r;
}

struct hand_case {
    const char *what;
    schedule_problem problem;
    schedule_options options;
    std::vector<size_t> exact_takes;
    double exact_weight;
    std::vector<size_t> greedy_takes;
};

schedule_options beyond(double share)
{
    schedule_options o;
    o.beyond_wanted = share;
    return o;
}

TEST(Schedule, SmallInstancesWhoseOptimumIsKnownByHand)
{
    const schedule_station one = station("A", 1, 60.0);
    const hand_case cases[] = {
        /* Three passes in a row, each overlapping the next: the two outer
         * ones together outweigh the middle one. */
        {"outer pair beats the middle",
         one_day({sat("S1", 2.0), sat("S2", 3.0), sat("S3", 2.0)}, {one},
                 {pass(0, 0, 0, 10), pass(1, 0, 5, 15), pass(2, 0, 12, 20)}),
         {}, {0, 2}, 4.0, {0, 2}},
        /* ... and the middle one outweighs them: the greedy, by earliest
         * end, takes the outer two and loses. */
        {"middle beats the outer pair",
         one_day({sat("S1", 1.0), sat("S2", 3.0), sat("S3", 1.0)}, {one},
                 {pass(0, 0, 0, 10), pass(1, 0, 5, 15), pass(2, 0, 12, 20)}),
         {}, {1}, 3.0, {0, 2}},
        /* Three passes all at once, one antenna: the heaviest alone. */
        {"three at once, heaviest",
         one_day({sat("S1", 1.0), sat("S2", 5.0), sat("S3", 2.0)}, {one},
                 {pass(0, 0, 0, 10), pass(1, 0, 2, 12), pass(2, 0, 4, 9)}),
         {}, {1}, 5.0, {2}},
        /* ... two antennas: the two heaviest. */
        {"three at once, two antennas",
         one_day({sat("S1", 1.0), sat("S2", 5.0), sat("S3", 2.0)}, {station("A", 2, 60.0)},
                 {pass(0, 0, 0, 10), pass(1, 0, 2, 12), pass(2, 0, 4, 9)}),
         {}, {1, 2}, 7.0, {0, 2}},
        /* One satellite over two stations at the same time, one station
         * at a time: either pass, not both; with at_once 2 both. */
        {"one satellite, two stations, one at a time",
         one_day({sat("S", 1.0)}, {station("A", 1, 60.0), station("B", 1, 60.0)}, {pass(0, 0, 0, 10), pass(0, 1, 5, 15)}),
         {}, {}, 1.0, {0}},
        {"one satellite, two stations, both at once allowed",
         one_day({sat("S", 1.0, 0, 1.0, 2)}, {station("A", 1, 60.0), station("B", 1, 60.0)}, {pass(0, 0, 0, 10), pass(0, 1, 5, 15)}),
         {}, {0, 1}, 2.0, {0, 1}},
        /* Back to back, 30 s apart: a set-up time of 60 s forbids it on
         * one antenna... */
        {"set-up time forbids back to back",
         one_day({sat("S1", 1.0), sat("S2", 1.0)}, {station("A", 1, 60.0)}, {pass(0, 0, 0, 10), pass(1, 0, 10.5, 20)}),
         {}, {}, 1.0, {0}},
        /* ... 30 s of set-up allows it (exactly 30 s apart is enough) ... */
        {"set-up time allows back to back",
         one_day({sat("S1", 1.0), sat("S2", 1.0)}, {station("A", 1, 30.0)}, {pass(0, 0, 0, 10), pass(1, 0, 10.5, 20)}),
         {}, {0, 1}, 2.0, {0, 1}},
        /* ... and a second antenna takes the other. */
        {"set-up time, two antennas",
         one_day({sat("S1", 1.0), sat("S2", 1.0)}, {station("A", 2, 60.0)}, {pass(0, 0, 0, 10), pass(1, 0, 10.5, 20)}),
         {}, {0, 1}, 2.0, {0, 1}},
        /* Wanted once a day, as a cap: the second contact is not taken,
         * the other satellite's is. */
        {"wanted count as a cap",
         one_day({sat("S1", 2.0, 1, 1.0, 1), sat("S2", 1.0)}, {station("A", 1, 0.0), station("B", 1, 0.0)},
                 {pass(0, 0, 0, 10), pass(0, 1, 100, 110), pass(1, 1, 105, 115)}),
         beyond(0.0), {0, 2}, 3.0, {0, 2}},
        /* ... as a diminishing return: the second earns a tenth, less
         * than the other satellite's contact it would displace. */
        {"wanted count as a diminishing return",
         one_day({sat("S1", 2.0, 1, 1.0, 1), sat("S2", 1.0)}, {station("A", 1, 0.0), station("B", 1, 0.0)},
                 {pass(0, 0, 0, 10), pass(0, 1, 100, 110), pass(1, 1, 105, 115)}),
         beyond(0.1), {0, 2}, 3.0, {0, 1}},
        /* ... and with nothing in its way it is taken at a tenth. */
        {"beyond the wanted count, spare time",
         one_day({sat("S1", 2.0, 1, 1.0, 1)}, {station("A", 1, 0.0)}, {pass(0, 0, 0, 10), pass(0, 0, 100, 110)}),
         beyond(0.1), {0, 1}, 2.2, {0, 1}},
        /* Per orbit: two periods of 12 hours, one contact wanted in each,
         * cap: one from each half of the day. */
        {"wanted per period of half a day",
         one_day({sat("S1", 1.0, 1, 0.5, 1)}, {station("A", 1, 0.0)},
                 {pass(0, 0, 0, 10), pass(0, 0, 60, 70), pass(0, 0, 800, 810), pass(0, 0, 900, 910)}),
         beyond(0.0), {0, 2}, 2.0, {0, 2}},
    };
    for (const hand_case &c : cases) {
        SCOPED_TRACE(c.what);
        schedule_result e = exact(c.problem, c.options);
        EXPECT_EQ(e.status, schedule_status::optimal);
        EXPECT_NEAR(e.weight, c.exact_weight, 1e-9);
        EXPECT_NEAR(e.bound, c.exact_weight, 1e-6);
        if (!c.exact_takes.empty()) {
            EXPECT_EQ(passes_of(e), c.exact_takes);
        }
        EXPECT_EQ(passes_of(greedy(c.problem, c.options)), c.greedy_takes);
    }
}

TEST(Schedule, AntennasAreAssignedInOrderOfStartOnTheFirstFreeOne)
{
    /* Two antennas, 60 s set-up: passes at 0-10, 5-15, 10.5-20 (antenna 1
     * is busy until 11), 15.5-25 (antenna 2 free from 16: no; 1 free from
     * 21: no) -> the last is left out; with the set-up time 0 it takes
     * antenna 2. */
    schedule_problem p = one_day({sat("S1", 1.0), sat("S2", 1.0), sat("S3", 1.0), sat("S4", 1.0)}, {station("A", 2, 60.0)},
                                 {pass(0, 0, 0, 10), pass(1, 0, 5, 15), pass(2, 0, 11.5, 20), pass(3, 0, 15.5, 25)});
    schedule_result r = exact(p);
    ASSERT_EQ(r.contacts.size(), 3u);
    EXPECT_EQ(r.contacts[0].antenna, 1);
    EXPECT_EQ(r.contacts[1].antenna, 2);
    EXPECT_EQ(r.contacts[2].antenna, 1);
    p.stations[0].setup_s = 0.0;
    r = exact(p);
    ASSERT_EQ(r.contacts.size(), 4u);
    EXPECT_EQ(r.contacts[3].antenna, 2);
}

/* The optimum of a small problem by trying every subset, with the rules
 * and the worth of schedule_check. */
double optimum_by_enumeration(const schedule_problem &p, const schedule_options &o)
{
    const size_t n = p.passes.size();
    double best = 0.0;
    for (unsigned mask = 0; mask < (1u << n); mask++) {
        /* A subset fits when every station's passes, by a sweep, never
         * exceed its antennas (antennas are then assignable in order of
         * start: the checker below sees it). */
        schedule_result r;
        std::vector<std::vector<size_t>> at(p.stations.size());
        for (size_t i = 0; i < n; i++)
            if (mask & (1u << i)) at[p.passes[i].station].push_back(i);
        bool fits = true;
        for (size_t s = 0; s < at.size() && fits; s++) {
            std::sort(at[s].begin(), at[s].end(), [&](size_t a, size_t b) { return p.passes[a].start < p.passes[b].start; });
            std::vector<double> free_from(static_cast<size_t>(p.stations[s].antennas), -1.0);
            for (size_t i : at[s]) {
                auto a = std::find_if(free_from.begin(), free_from.end(), [&](double f) { return f <= p.passes[i].start; });
                if (a == free_from.end()) {
                    fits = false;
                    break;
                }
                *a = p.passes[i].end + p.stations[s].setup_s / 86400.0;
                r.contacts.push_back({i, static_cast<int>(a - free_from.begin()) + 1, 0.0});
            }
        }
        if (!fits) continue;
        /* The worth: the checker names each contact's worth when it is wrong. */
        std::vector<std::pair<double, size_t>> order;
        std::vector<std::vector<size_t>> of_sat(p.sats.size());
        for (const schedule_contact &c : r.contacts) of_sat[p.passes[c.pass].sat].push_back(c.pass);
        double total = 0.0;
        for (schedule_contact &c : r.contacts) {
            const schedule_pass &q = p.passes[c.pass];
            const schedule_satellite &s = p.sats[q.sat];
            c.weight = s.weight;
            if (s.wanted > 0) {
                long k = static_cast<long>(std::floor((q.culmination - p.t0) / s.period_days));
                int before = 0;
                for (size_t j : of_sat[q.sat])
                    if (static_cast<long>(std::floor((p.passes[j].culmination - p.t0) / s.period_days)) == k &&
                        (p.passes[j].start < q.start || (p.passes[j].start == q.start && j < c.pass)))
                        before++;
                if (before >= wanted_in_period(p, q.sat, k)) c.weight = o.beyond_wanted * s.weight;
            }
            total += c.weight;
        }
        r.weight = total;
        if (total > best && schedule_faults(p, o, r).empty()) best = total;
    }
    return best;
}

TEST(Schedule, RandomInstancesAgreeWithEnumeration)
{
    std::mt19937 rng(20240501);
    std::uniform_real_distribution<double> start(0.0, 300.0), length(3.0, 40.0), weight(0.5, 4.0);
    for (int instance = 0; instance < 40; instance++) {
        SCOPED_TRACE("instance " + std::to_string(instance));
        const size_t sats = 2 + instance % 3, stations = 1 + instance % 2, n = 10 + instance % 4;
        std::vector<schedule_satellite> s;
        for (size_t i = 0; i < sats; i++) {
            schedule_satellite x = sat("S" + std::to_string(i), std::round(weight(rng) * 2.0) / 2.0);
            if ((instance + i) % 3 == 0) {
                x.wanted = 1 + static_cast<int>(i % 2);
                x.period_days = 0.125;  /* three hours: a few periods in the 5 hours of passes */
            }
            x.at_once = 1 + static_cast<int>((instance + i) % 4 == 0);
            s.push_back(x);
        }
        std::vector<schedule_station> st;
        for (size_t j = 0; j < stations; j++)
            st.push_back(station("T" + std::to_string(j), 1 + static_cast<int>((instance + j) % 3 == 0), 120.0 * (j % 2)));
        std::vector<schedule_pass> passes;
        for (size_t k = 0; k < n; k++) {
            double a = start(rng);
            passes.push_back(pass(rng() % sats, rng() % stations, a, a + length(rng)));
        }
        const schedule_problem p = one_day(s, st, passes);
        for (double share : {0.0, 0.25}) {
            const schedule_options o = beyond(share);
            const double best = optimum_by_enumeration(p, o);
            const schedule_result e = exact(p, o);
            EXPECT_NEAR(e.weight, best, 1e-9);
            EXPECT_EQ(e.status, schedule_status::optimal);
            EXPECT_LE(greedy(p, o).weight, best + 1e-9);
        }
    }
}

TEST(Schedule, SameProblemSameScheduleAndNothingPrinted)
{
    std::vector<schedule_pass> passes;
    for (int k = 0; k < 60; k++) passes.push_back(pass(k % 7, k % 2, 7.0 * k, 7.0 * k + 12.0 + k % 5));
    std::vector<schedule_satellite> sats;
    for (int i = 0; i < 7; i++) sats.push_back(sat("S" + std::to_string(i), 1.0 + i % 3, i % 2, 0.25, 1));
    const schedule_problem p = one_day(sats, {station("A", 1, 60.0), station("B", 1, 60.0)}, passes);
    testing::internal::CaptureStdout();
    const schedule_result a = exact(p), b = exact(p);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(a.contacts.size(), b.contacts.size());
    for (size_t i = 0; i < a.contacts.size(); i++) {
        EXPECT_EQ(a.contacts[i].pass, b.contacts[i].pass);
        EXPECT_EQ(a.contacts[i].antenna, b.contacts[i].antenna);
    }
    EXPECT_GE(a.weight, greedy(p).weight);
}

TEST(Schedule, EmptyProblemAndFaultsOfTheProblem)
{
    schedule_result r = exact(one_day({sat("S", 1.0)}, {station("A", 1, 60.0)}, {}));
    EXPECT_TRUE(r.contacts.empty());
    EXPECT_EQ(r.status, schedule_status::optimal);
    EXPECT_EQ(schedule_gap(r), 0.0);

    const schedule_problem good = one_day({sat("S", 1.0)}, {station("A", 1, 60.0)}, {pass(0, 0, 0, 10)});
    struct {
        const char *what;
        void (*spoil)(schedule_problem *, schedule_options *);
        const char *message;
    } cases[] = {
        {"window", [](schedule_problem *p, schedule_options *) { p->t1 = p->t0; }, "the window is empty or not finite"},
        {"antennas", [](schedule_problem *p, schedule_options *) { p->stations[0].antennas = 0; },
         "station A: antennas must be 1 to 64"},
        {"setup", [](schedule_problem *p, schedule_options *) { p->stations[0].setup_s = -1.0; }, "station A: set-up time below 0"},
        {"weight", [](schedule_problem *p, schedule_options *) { p->sats[0].weight = 0.0; }, "satellite S: weight must be above 0"},
        {"period", [](schedule_problem *p, schedule_options *) { p->sats[0].period_days = 0.0; }, "satellite S: period must be above 0"},
        {"at once", [](schedule_problem *p, schedule_options *) { p->sats[0].at_once = 0; }, "satellite S: at_once below 1"},
        {"index", [](schedule_problem *p, schedule_options *) { p->passes[0].station = 1; }, "pass 0: no such satellite or station"},
        {"order", [](schedule_problem *p, schedule_options *) { p->passes[0].end = p->passes[0].start; },
         "pass 0: start and end not finite or not in order"},
        {"outside", [](schedule_problem *p, schedule_options *) { p->passes[0].end = p->t1 + 0.1; }, "pass 0: outside the window"},
        {"culmination", [](schedule_problem *p, schedule_options *) { p->passes[0].culmination = p->passes[0].end + 0.1; },
         "pass 0: culmination outside the pass"},
        {"time limit", [](schedule_problem *, schedule_options *o) { o->time_limit_s = 0.0; }, "the time limit must be above 0 seconds"},
        {"gap", [](schedule_problem *, schedule_options *o) { o->gap = 2.0; }, "the gap must lie within 0 and 1"},
        {"beyond", [](schedule_problem *, schedule_options *o) { o->beyond_wanted = -0.5; }, "beyond_wanted must lie within 0 and 1"},
    };
    for (const auto &c : cases) {
        schedule_problem p = good;
        schedule_options o;
        c.spoil(&p, &o);
        std::string message;
        EXPECT_FALSE(check_schedule_problem(p, o, &message)) << c.what;
        EXPECT_EQ(message, c.message);
        EXPECT_FALSE(schedule_exact(p, o, &r, &message)) << c.what;
        EXPECT_EQ(message, c.message);
    }
}

/* The problem from a network's contacts: who may serve whom, what is
 * long and high enough, and the requests' weights and periods. */
TEST(SchedulePlan, ProblemTakesTheContactsTheNetworkAllows)
{
    std::vector<plan_satellite> sats(3);
    sats[0].name = "ALPHA";
    sats[0].catalog_number = 1001;
    sats[0].mean_motion = 15.0;
    sats[1].name = "BETA";
    sats[1].catalog_number = 1002;
    sats[1].mean_motion = 14.0;
    sats[2].name = "GAMMA";
    sats[2].mean_motion = 2.0;
    std::vector<station_desc> descs(2);
    descs[0].site.name = "North";
    descs[0].antennas = 2;
    descs[0].setup_s = 30.0;
    descs[0].sats = {"alpha", "1002", "DELTA"};
    descs[0].site.file = "net.txt";
    descs[0].site.line = 3;
    descs[1].site.name = "South";
    descs[1].has_min_el = true;
    descs[1].min_el_deg = 20.0;
    std::vector<sat_request> requests(3);
    requests[0].satellite = "1001";
    requests[0].weight = 4.0;
    requests[0].wanted = 2;
    requests[0].per = wanted_per::orbit;
    requests[0].min_length_s = 300.0;
    requests[0].where = "r.csv:2";
    requests[1].satellite = "beta";
    requests[1].avoid = {"south", "West"};
    requests[1].at_once = 2;
    requests[1].where = "r.csv:3";
    requests[2].satellite = "OMEGA";
    requests[2].where = "r.csv:4";
    auto c = [](size_t sat, size_t st, double from, double to, double el) {
        plan_pass q;
        q.sat = sat;
        q.station = st;
        q.aos.t = T0 + from * MINUTE;
        q.los.t = T0 + to * MINUTE;
        q.tca.t = T0 + (from + to) / 2.0 * MINUTE;
        q.tca.el_deg = el;
        return q;
    };
    const std::vector<plan_pass> contacts = {
        c(0, 0, 10, 20, 50),   /* kept */
        c(0, 0, 30, 34, 50),   /* 4 minutes: shorter than ALPHA's 300 s */
        c(1, 0, 40, 50, 50),   /* kept (served by number) */
        c(2, 0, 60, 70, 50),   /* GAMMA: North does not serve it */
        c(1, 1, 80, 90, 50),   /* BETA avoids South */
        c(2, 1, 100, 110, 15), /* below South's 20 degrees */
        c(2, 1, 120, 130, 25), /* kept */
        c(2, 1, -5, 5, 25),    /* kept, cut at the window's start */
    };
    schedule_problem p;
    std::vector<std::string> warnings;
    std::string message;
    ASSERT_TRUE(schedule_problem_of(sats, descs, contacts, requests, T0, T0 + 1.0, &p, &warnings, &message)) << message;
    ASSERT_EQ(p.passes.size(), 4u);
    EXPECT_EQ(p.passes[0].source, 0u);
    EXPECT_EQ(p.passes[1].source, 2u);
    EXPECT_EQ(p.passes[2].source, 6u);
    EXPECT_EQ(p.passes[3].source, 7u);
    EXPECT_EQ(p.passes[3].start, T0);
    EXPECT_EQ(p.passes[3].culmination, T0);
    EXPECT_EQ(p.sats[0].weight, 4.0);
    EXPECT_EQ(p.sats[0].wanted, 2);
    EXPECT_NEAR(p.sats[0].period_days, 1.0 / 15.0, 1e-15);
    EXPECT_EQ(p.sats[0].catalog_number, 1001u);
    EXPECT_EQ(p.sats[1].at_once, 2);
    EXPECT_EQ(p.sats[1].weight, 1.0);
    EXPECT_EQ(p.sats[2].weight, 1.0);
    EXPECT_EQ(p.stations[0].antennas, 2);
    EXPECT_EQ(p.stations[0].setup_s, 30.0);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "r.csv:3: avoid: no station \"West\" in the network",
                            "r.csv:4: no satellite \"OMEGA\" among the element sets: its request is left out",
                            "net.txt:3: sats: no satellite \"DELTA\" among the element sets"}));

    /* A fleet's request file over a run of a few: one warning for all the
     * requests of satellites left out, the first's place in it. */
    for (const char *name : {"PSI", "CHI"}) {
        requests.push_back(requests[2]);
        requests.back().satellite = name;
        requests.back().where = std::string("r.csv:") + (name[0] == 'P' ? "5" : "6");
    }
    warnings.clear();
    ASSERT_TRUE(schedule_problem_of(sats, descs, contacts, requests, T0, T0 + 1.0, &p, &warnings, &message)) << message;
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "r.csv:3: avoid: no station \"West\" in the network",
                            "r.csv:4: no satellite \"OMEGA\" among the element sets: its request is left out "
                            "(and 2 more requests of satellites not in the input)",
                            "net.txt:3: sats: no satellite \"DELTA\" among the element sets"}));
    requests.pop_back();
    requests.pop_back();

    /* One satellite asked for by name and by number. */
    requests[2].satellite = "alpha";
    EXPECT_FALSE(schedule_problem_of(sats, descs, contacts, requests, T0, T0 + 1.0, &p, &warnings, &message));
    EXPECT_EQ(message, "r.csv:4: satellite ALPHA has a request already (r.csv:2)");
    /* Per orbit without a mean motion. */
    requests[2].satellite = "GAMMA";
    requests[2].wanted = 1;
    requests[2].per = wanted_per::orbit;
    sats[2].mean_motion = 0.0;
    EXPECT_FALSE(schedule_problem_of(sats, descs, contacts, requests, T0, T0 + 1.0, &p, &warnings, &message));
    EXPECT_EQ(message, "r.csv:4: GAMMA: contacts per orbit for a satellite without a mean motion");
}

} // namespace
