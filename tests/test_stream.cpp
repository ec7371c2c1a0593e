/*
 * The planner streamed a span of the window at a time: whatever the
 * spans, the threads and the report spans, the passes are those of each
 * satellite over each station planned over the whole window at once,
 * bit for bit and in the report's order; and the estimate a request is
 * judged by before it is planned.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "elements.h"
#include "horizonmask.h"
#include "passes_api.h"
#include "plan.h"
#include "stationdesc.h"
#include "visible.h"

namespace {

const std::string DATA = std::string(ZORVEX_SOURCE_DIR) + "/tests/data/";
constexpr double WINDOW_START = 58139.0;  /* 2018-01-21 0h UTC */

struct network {
    std::vector<plan_satellite> sats;
    std::vector<plan_station> stations;
};

/* Every `stride`-th set of the January 2018 catalogue (low, Molniya and
 * geosynchronous orbits among them), and the sets named `also`, over
 * the first `stations` of the twelve-station network: their places, or
 * with `described` what their descriptions add (masks, min_el). */
network load(orbit_model model, size_t stride, size_t stations, const std::vector<std::string> &also = {},
             bool described = false)
{
    network n;
    std::vector<element_set> sets;
    std::vector<std::string> warnings;
    std::string message;
    EXPECT_TRUE(read_element_file(DATA + "elements-2018-01.tle", &sets, &warnings, &message)) << message;
    for (size_t i = 0; i < sets.size(); ++i)
        if (i % stride == 0 || std::find(also.begin(), also.end(), sets[i].name) != also.end())
            n.sats.push_back(plan_satellite_of(sets[i], model));
    std::vector<station_desc> descs;
    EXPECT_TRUE(read_station_desc_file(DATA + "network-12.txt", &descs, &message)) << message;
    descs.resize(std::min(descs.size(), stations));
    n.stations.resize(descs.size());
    for (size_t j = 0; j < descs.size(); j++)
        EXPECT_TRUE(described ? plan_station_of_desc(descs[j], &n.stations[j], &message)
                              : plan_station_of(descs[j].site, &n.stations[j], &message))
            << message;
    return n;
}

plan_options window(double days)
{
    plan_options o;
    o.t0 = WINDOW_START;
    o.t1 = WINDOW_START + days;
    o.min_el_deg = 5.0;
    return o;
}

/* The passes of each pair planned apart over the whole window, in the
 * report's order: what the stream must give. */
std::vector<plan_pass> whole_window(const network &n, const plan_options &o)
{
    const plan_context ctx(o, n.stations);
    std::vector<plan_pass> all;
    for (size_t i = 0; i < n.sats.size(); ++i)
        for (size_t k = 0; k < n.stations.size(); ++k) {
            plan_job_result r = plan_job(n.sats[i], i, n.stations[k], k, ctx);
            all.insert(all.end(), r.passes.begin(), r.passes.end());
        }
    plan_order(&all, n.sats, n.stations);
    return all;
}

std::vector<plan_pass> streamed(const network &n, const pass_request &r, std::vector<plan_satellite_failure> *failures)
{
    std::vector<plan_pass> got;
    EXPECT_TRUE(plan_passes(n.sats, n.stations, r,
                            [&](const plan_pass *p, size_t count) {
                                got.insert(got.end(), p, p + count);
                                return true;
                            },
                            failures));
    return got;
}

bool same_event(const plan_event &a, const plan_event &b)
{
    return std::memcmp(&a.t, &b.t, sizeof a.t) == 0 && std::memcmp(&a.az_deg, &b.az_deg, sizeof a.az_deg) == 0 &&
           std::memcmp(&a.el_deg, &b.el_deg, sizeof a.el_deg) == 0;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_point(const visible_point &a, const visible_point &b)
{
    return same_bits(a.t, b.t) && same_bits(a.az_deg, b.az_deg) && same_bits(a.el_deg, b.el_deg) &&
           same_bits(a.mag, b.mag);
}

/* The visible parts and the sky at the culmination. */
bool same_figures(const plan_pass &a, const plan_pass &b)
{
    if (a.parts.size() != b.parts.size()) return false;
    for (size_t i = 0; i < a.parts.size(); ++i) {
        const visible_part &x = a.parts[i], &y = b.parts[i];
        if (!same_point(x.start, y.start) || !same_point(x.highest, y.highest) || !same_point(x.end, y.end) ||
            !same_point(x.brightest, y.brightest))
            return false;
    }
    return same_bits(a.sun_el_deg, b.sun_el_deg) && same_bits(a.moon_el_deg, b.moon_el_deg) &&
           same_bits(a.moon_fraction, b.moon_fraction);
}

/* Bit for bit: every field of every pass, in order. */
void expect_same_passes(const std::vector<plan_pass> &want, const std::vector<plan_pass> &got, const std::string &what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        const plan_pass &a = want[i], &b = got[i];
        const bool same = a.sat == b.sat && a.station == b.station && same_event(a.aos, b.aos) &&
                          same_event(a.tca, b.tca) && same_event(a.los, b.los) &&
                          std::memcmp(&a.duration_s, &b.duration_s, sizeof a.duration_s) == 0 &&
                          std::memcmp(&a.sunlit_fraction, &b.sunlit_fraction, sizeof a.sunlit_fraction) == 0 &&
                          a.visible == b.visible && (!a.visible || (a.visible_start == b.visible_start &&
                                                                    a.visible_end == b.visible_end)) &&
                          a.flags == b.flags && same_figures(a, b);
        ASSERT_TRUE(same) << what << ": pass " << i << " of " << want.size() << " (satellite " << a.sat
                          << ", station " << a.station << ", AOS " << a.aos.t << " vs " << b.aos.t << ")";
    }
}

} // namespace

/* Spans from the shortest the planner cuts to longer than the window,
 * on one thread and several, for both models: a pass up at a span's end
 * is given once, whole, by the span it rose in; a job resumed on another
 * thread after other jobs ran there (the family model keeps memories
 * between views) continues as if it had run alone; passes cut by the
 * window's ends keep their flags. */
TEST(PlanStream, SpansAndThreadsNeverChangeThePasses)
{
    struct spans {
        double days;
        int threads;
    };
    const spans cases[] = {{PLAN_SPAN_MIN_DAYS, 1}, {PLAN_SPAN_MIN_DAYS, 6}, {0.37, 3}, {1.0, 2}, {5.0, 4}, {0.0, 5}};
    for (orbit_model model : {orbit_model::sgp4, orbit_model::zorvex}) {
        const network n = load(model, 41, 4);
        ASSERT_GT(n.sats.size(), 20u);
        pass_request r;
        r.plan = window(2.5);
        r.plan.twilight_deg = -6.0;
        const std::vector<plan_pass> want = whole_window(n, r.plan);
        ASSERT_GT(want.size(), 300u);
        size_t cut_at_end = 0;
        for (const plan_pass &p : want) cut_at_end += (p.flags & PLAN_WINDOW_END) != 0;
        ASSERT_GT(cut_at_end, 0u) << "the fixture holds passes cut by the window's end";
        size_t with_parts = 0;
        for (const plan_pass &p : want) with_parts += !p.parts.empty();
        ASSERT_GT(with_parts, 10u) << "the fixture holds visible passes";
        for (const spans &c : cases) {
            r.span_days = c.days;
            r.threads = c.threads;
            expect_same_passes(want, streamed(n, r, nullptr),
                               std::string(model == orbit_model::sgp4 ? "sgp4" : "family") + ", spans of " +
                                   std::to_string(c.days) + " d on " + std::to_string(c.threads) + " threads");
        }
    }
}

/* Stations with terrain masks, one a 15-degree wall: a pass the mask
 * splits gives parts that each rise at their own AOS, so a part rising
 * after a span's end waits for the next span, and the stream gives what
 * each pair planned alone gives, in the report's order. */
TEST(PlanStream, MaskedPassesStreamAsTheyPlanAlone)
{
    const double span_days[] = {PLAN_SPAN_MIN_DAYS, 0.37, 0.0};
    for (orbit_model model : {orbit_model::sgp4, orbit_model::zorvex}) {
        network n = load(model, 41, 6, {}, true);
        /* and at Inuvik a 40-degree block to the east-south-east */
        std::string what;
        ASSERT_TRUE(parse_horizon_mask("0:2,80:2,90:40,130:40,140:2", &n.stations[3].mask, &what)) << what;
        pass_request r;
        r.plan = window(2.5);
        const std::vector<plan_pass> want = whole_window(n, r.plan);
        /* parts of one pass: the same satellite back over the station
         * within minutes */
        size_t split = 0;
        for (size_t i = 0; i < want.size(); ++i)
            for (size_t j = i + 1; j < want.size() && want[j].aos.t - want[i].los.t < 600.0 / 86400.0; ++j)
                split += want[j].sat == want[i].sat && want[j].station == want[i].station && want[j].aos.t > want[i].los.t;
        ASSERT_GT(split, 2u) << "the fixture holds passes the masks split";
        for (double days : span_days)
            for (int threads : {1, 4}) {
                r.span_days = days;
                r.threads = threads;
                expect_same_passes(want, streamed(n, r, nullptr),
                                   std::string(model == orbit_model::sgp4 ? "sgp4" : "family") + ", masked, spans of " +
                                       std::to_string(days) + " d on " + std::to_string(threads) + " threads");
            }
    }
}

/* plan_all lays its results out satellite by satellite: the result at
 * i * stations + k is satellite i over station k, as plan_job plans that
 * pair alone (more satellites than stations, so that no other layout
 * gives the same places). */
TEST(PlanStream, PlanAllGivesEachPairInItsPlace)
{
    for (orbit_model model : {orbit_model::sgp4, orbit_model::zorvex}) {
        const network n = load(model, 150, 3);
        ASSERT_GT(n.sats.size(), n.stations.size());
        const plan_context ctx(window(1.0), n.stations);
        const std::vector<plan_job_result> results = plan_all(n.sats, n.stations, ctx, 3);
        ASSERT_EQ(results.size(), n.sats.size() * n.stations.size());
        for (size_t i = 0; i < n.sats.size(); ++i)
            for (size_t k = 0; k < n.stations.size(); ++k) {
                const plan_job_result alone = plan_job(n.sats[i], i, n.stations[k], k, ctx);
                expect_same_passes(alone.passes, results[i * n.stations.size() + k].passes,
                                   std::string(model == orbit_model::sgp4 ? "sgp4" : "family") + ", satellite " +
                                       std::to_string(i) + " over station " + std::to_string(k));
            }
    }
}

/* A window planned in report spans (as a cluster's workers plan it)
 * gives together, and with streaming spans that do not line up with
 * them, what the whole window gives at once; a pass under way at a
 * report span's start belongs to the span before. */
TEST(PlanStream, ReportSpansTogetherGiveTheWindow)
{
    const network n = load(orbit_model::sgp4, 97, 3);
    pass_request r;
    r.plan = window(3.0);
    r.threads = 3;
    const std::vector<plan_pass> want = whole_window(n, r.plan);
    const double cuts[] = {WINDOW_START, WINDOW_START + 0.7, WINDOW_START + 1.33, WINDOW_START + 3.0};
    for (double span_days : {0.0, 0.05, 0.9}) {
        std::vector<plan_pass> all;
        for (size_t s = 0; s + 1 < std::size(cuts); ++s) {
            r.report_from = cuts[s];
            r.report_to = cuts[s + 1];
            r.span_days = span_days;
            std::vector<plan_pass> part = streamed(n, r, nullptr);
            for (const plan_pass &p : part) {
                EXPECT_GE(p.aos.t, cuts[s]);
                EXPECT_TRUE(p.aos.t < cuts[s + 1] || s + 2 == std::size(cuts));
            }
            all.insert(all.end(), part.begin(), part.end());
        }
        plan_order(&all, n.sats, n.stations);
        expect_same_passes(want, all, "report spans, streaming spans of " + std::to_string(span_days) + " d");
    }
}

/* A sink that stops the run: plan_passes says so and hands over nothing
 * more; the satellites that decayed are said once, at their earliest
 * failure, whatever the spans. */
TEST(PlanStream, AStoppedSinkEndsTheRunAndFailuresAreComplete)
{
    /* FLOCK 2E-2 decays on the window's sixth day; the elements of
     * IRIDIUM 6 cannot be computed at all. */
    const network n = load(orbit_model::sgp4, 29, 2, {"FLOCK 2E-2", "IRIDIUM 6 [-]"});
    pass_request r;
    r.plan = window(6.0);
    r.threads = 4;
    r.span_days = 0.1;
    size_t calls = 0;
    EXPECT_FALSE(plan_passes(n.sats, n.stations, r,
                             [&](const plan_pass *, size_t) {
                                 ++calls;
                                 return false;
                             },
                             nullptr));
    EXPECT_EQ(calls, 1u);

    std::vector<plan_satellite_failure> whole, spans;
    r.span_days = 5.0;
    streamed(n, r, &whole);
    r.span_days = PLAN_SPAN_MIN_DAYS;
    streamed(n, r, &spans);
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_TRUE(whole[0].at > WINDOW_START + 5.0 || whole[1].at > WINDOW_START + 5.0);
    ASSERT_EQ(spans.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(spans[i].sat, whole[i].sat);
        EXPECT_EQ(spans[i].failure, whole[i].failure);
        EXPECT_EQ(spans[i].at, whole[i].at);
        EXPECT_EQ(spans[i].why, whole[i].why);
    }
}

/* The estimate a request is refused by: the bound holds every pass of
 * every pair; the sample's scaled count is exact for a window of a day
 * and no more pairs than the sample, and near the planned count for a
 * catalogue over a week (the passes of a week are those of its first
 * day, roughly, seven times). */
TEST(PlanStream, TheEstimateBoundsAndNearsThePasses)
{
    struct request_case {
        const char *what;
        size_t stride, stations;
        double days;
        double low, high;  /* estimate / planned passes */
    };
    const request_case cases[] = {
        {"a day, 8 pairs: every pair planned", 300, 2, 1.0, 1.0, 1.0},
        {"a week of 245 x 4 pairs, 64 sampled", 4, 4, 7.0, 0.7, 1.4},
    };
    for (const request_case &c : cases) {
        const network n = load(orbit_model::sgp4, c.stride, c.stations);
        const plan_options o = window(c.days);
        const std::vector<plan_pass> planned = whole_window(n, o);
        const double count = static_cast<double>(planned.size());
        const pass_estimate e = estimate_passes(n.sats, n.stations, o, 0.0, 4);
        EXPECT_TRUE(e.sampled) << c.what;
        EXPECT_GE(e.bound, count) << c.what;
        EXPECT_GE(e.passes, c.low * count) << c.what;
        EXPECT_LE(e.passes, c.high * count) << c.what;
        double up_days = 0.0;
        for (const plan_pass &p : planned) up_days += p.duration_s / 86400.0;
        EXPECT_GE(e.up_days, c.low * up_days * (1.0 - 1e-12)) << c.what;
        EXPECT_LE(e.up_days, c.high * up_days * (1.0 + 1e-12)) << c.what;

        /* Below sample_above the bound alone answers: no planning. */
        const pass_estimate b = estimate_passes(n.sats, n.stations, o, e.bound, 4);
        EXPECT_FALSE(b.sampled) << c.what;
        EXPECT_EQ(b.passes, e.bound) << c.what;
    }
}

/* A span that holds more passes than the planner hands the sink at a
 * time (blocks of 4096) gives every one of them once, in order: the
 * window in one span gives what spans of 15 minutes, each far below a
 * block, give. */
TEST(PlanStream, ASpanOfManyPassesIsHandedOnWhole)
{
    const network n = load(orbit_model::sgp4, 10, 12);
    pass_request r;
    r.plan = window(1.5);
    r.threads = 4;
    r.span_days = PLAN_SPAN_MIN_DAYS;
    const std::vector<plan_pass> short_spans = streamed(n, r, nullptr);
    ASSERT_GT(short_spans.size(), 2u * 4096u + 1u) << "the window holds more than two blocks of passes";

    r.span_days = 5.0;  // the whole window in one span
    std::vector<plan_pass> one;
    size_t largest = 0;
    ASSERT_TRUE(plan_passes(n.sats, n.stations, r,
                            [&](const plan_pass *p, size_t count) {
                                largest = std::max(largest, count);
                                one.insert(one.end(), p, p + count);
                                return true;
                            },
                            nullptr));
    EXPECT_LE(largest, 4096u);
    expect_same_passes(short_spans, one, "the window in one span");
}
