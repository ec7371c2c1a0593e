/* The scheduler on the benchmark's network: the first 200 satellites of
 * the January 2018 elements over the twelve stations of
 * tests/data/network-12.txt for a week, with the requests of
 * tests/data/requests-bench.csv, passes from the planner cut by the
 * stations' masks. Both schedules keep every rule, the exact one is at
 * least as good as the greedy one, and every contact at a masked station
 * stays above its mask (sampled each second). */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "constants.h"
#include "elements.h"
#include "plan.h"
#include "requests.h"
#include "schedplan.h"
#include "schedule.h"
#include "schedule_check.h"
#include "stationdesc.h"

namespace {

constexpr double WINDOW_START = 58139.0;  /* 2018-01-21 0h UTC */
constexpr double WINDOW_DAYS = 7.0;
constexpr size_t SATELLITES = 200;
/* The crossing search's 1 ms puts a contact's ends at most this far
 * below the mask: the elevation changes by well under 0.5 degree/s near
 * the horizon. */
constexpr double MASK_TOLERANCE_DEG = 1e-3;

const std::string DATA = std::string(ZORVEX_SOURCE_DIR) + "/tests/data/";

struct network {
    std::vector<plan_satellite> sats;
    std::vector<station_desc> descs;
    std::vector<plan_station> stations;
    std::vector<sat_request> requests;
};

network load(size_t satellites)
{
    network n;
    std::vector<element_set> sets;
    std::vector<std::string> warnings;
    std::string message;
    EXPECT_TRUE(read_element_file(DATA + "elements-2018-01.tle", &sets, &warnings, &message)) << message;
    for (size_t i = 0; i < satellites && i < sets.size(); i++) n.sats.push_back(plan_satellite_of(sets[i], orbit_model::sgp4));
    EXPECT_TRUE(read_station_desc_file(DATA + "network-12.txt", &n.descs, &message)) << message;
    n.stations.resize(n.descs.size());
    for (size_t j = 0; j < n.descs.size(); j++) EXPECT_TRUE(plan_station_of_desc(n.descs[j], &n.stations[j], &message));
    EXPECT_TRUE(read_request_file(DATA + "requests-bench.csv", &n.requests, &message)) << message;
    return n;
}

/* The planner's passes of the week, cut by the stations' masks. */
std::vector<plan_pass> contacts_of(const network &n, int threads)
{
    plan_options o;
    o.t0 = WINDOW_START;
    o.t1 = WINDOW_START + WINDOW_DAYS;
    const plan_context ctx(o, n.stations);
    std::vector<plan_pass> passes;
    for (const plan_job_result &j : plan_all(n.sats, n.stations, ctx, threads))
        passes.insert(passes.end(), j.passes.begin(), j.passes.end());
    return passes;
}

TEST(ScheduleNetwork, BenchmarkWeekKeepsTheRulesAndTheMasks)
{
    const network n = load(SATELLITES);
    ASSERT_EQ(n.sats.size(), SATELLITES);
    const std::vector<plan_pass> contacts = contacts_of(n, 8);
    schedule_problem p;
    std::vector<std::string> warnings;
    std::string message;
    ASSERT_TRUE(schedule_problem_of(n.sats, n.descs, contacts, n.requests, WINDOW_START, WINDOW_START + WINDOW_DAYS, &p,
                                    &warnings, &message))
        << message;
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    ASSERT_GT(p.passes.size(), 50000u);

    schedule_options o;
    o.time_limit_s = 20.0;  /* the exact schedule beats the greedy one at any limit */
    const schedule_result g = schedule_greedy(p, o);
    schedule_result e;
    ASSERT_TRUE(schedule_exact(p, o, &e, &message)) << message;
    EXPECT_EQ(schedule_faults(p, o, g), "");
    EXPECT_EQ(schedule_faults(p, o, e), "");
    EXPECT_GE(e.weight, g.weight);
    EXPECT_GE(e.bound, e.weight);
    EXPECT_LE(schedule_gap(e), 1.0);

    /* Masks held: every second of every contact at a masked station, and
     * its two ends, above the mask. */
    long samples = 0;
    for (const schedule_result *r : {&g, static_cast<const schedule_result *>(&e)})
        for (const schedule_contact &c : r->contacts) {
            const schedule_pass &q = p.passes[c.pass];
            const station_desc &d = n.descs[q.station];
            if (d.mask.points.empty()) continue;
            plan_viewer viewer(n.sats[q.sat], n.stations[q.station]);
            const double step = 1.0 / DAY_SECONDS;
            const long steps = static_cast<long>((q.end - q.start) / step);
            for (long k = 0; k <= steps + 1; k++) {
                const double t = k <= steps ? q.start + static_cast<double>(k) * step : q.end;
                plan_view v{};
                ASSERT_TRUE(viewer.at(t, &v));
                ASSERT_GE(v.el_deg - mask_elevation(d.mask, v.az_deg), -MASK_TOLERANCE_DEG)
                    << n.sats[q.sat].name << " at " << d.site.name << ", MJD " << t;
                samples++;
            }
            /* Its culmination is its highest point, and high enough. */
            if (d.has_min_el) {
                EXPECT_GE(q.max_el_deg, d.min_el_deg);
            }
        }
    EXPECT_GT(samples, 100000);

    /* Stations avoided and satellites not served never appear. */
    for (const schedule_contact &c : e.contacts) {
        const schedule_pass &q = p.passes[c.pass];
        EXPECT_TRUE(station_serves(n.descs[q.station], n.sats[q.sat].name, n.sats[q.sat].catalog_number));
        for (const sat_request &r : n.requests) {
            if (r.satellite != n.sats[q.sat].name) continue;
            for (const std::string &a : r.avoid) EXPECT_NE(a, n.descs[q.station].site.name);
        }
    }
}

TEST(ScheduleNetwork, ContactsAreTheSameOnAnyNumberOfThreads)
{
    const network n = load(24);
    const std::vector<plan_pass> one = contacts_of(n, 1), many = contacts_of(n, 6);
    ASSERT_EQ(one.size(), many.size());
    ASSERT_GT(one.size(), 1000u);
    for (size_t i = 0; i < one.size(); i++) {
        EXPECT_EQ(one[i].sat, many[i].sat);
        EXPECT_EQ(one[i].station, many[i].station);
        EXPECT_EQ(one[i].aos.t, many[i].aos.t);
        EXPECT_EQ(one[i].los.t, many[i].los.t);
        EXPECT_EQ(one[i].tca.el_deg, many[i].tca.el_deg);
    }
}

} // namespace
