/*
 * schedule - what the scheduler's two solvers share, and the greedy
 * baseline (contracts in schedule.h and scheduling.h).
 */
#include "schedule.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "constants.h"
#include "scheduling.h"

namespace {

constexpr int ANTENNAS_MAX = 64;            /* as a station list allows */
constexpr double WINDOW_SLACK_DAYS = 1e-3 / DAY_SECONDS;  /* a millisecond, the planner's tolerance */
/* Below this a period's share of its wanted count is taken as whole:
 * the window's end computed in days may miss a period's end by a few
 * ulps. */
constexpr double SHARE_ROUNDING = 1e-9;

const double NaN = std::numeric_limits<double>::quiet_NaN();

std::string number_text(double v)
{
    char b[40];
    snprintf(b, sizeof b, "%.17g", v);
    return b;
}

} // namespace

namespace sched {

double held_until(const schedule_problem &p, const schedule_pass &pass)
{
    return pass.end + p.stations[pass.station].setup_s / DAY_SECONDS;
}

long period_count(const schedule_problem &p, size_t s)
{
    // A window of 1 day with periods of 0.4 day gives 2.5, so 3 periods with the last one cut
    // short. A quotient of 10.0000000001, off only by rounding, stays 10 thanks to SHARE_ROUNDING.
    // A quotient that comes down to 0 still counts as one period.
    double n = std::ceil((p.t1 - p.t0) / p.sats[s].period_days - SHARE_ROUNDING);
    return std::max(1L, static_cast<long>(n));
}

long period_of(const schedule_problem &p, const schedule_pass &pass)
{
    // Counted by the culmination, so a pass across a boundary belongs to one period. A culmination
    // a little before t0, which the window's slack allows, falls to period 0; one exactly at t1 (1
    // day of 0.5 day periods gives k = 2) falls to the last, period 1.
    double k = std::floor((pass.culmination - p.t0) / p.sats[pass.sat].period_days);
    long last = period_count(p, pass.sat) - 1;
    if (!(k > 0.0)) return 0;
    return std::min(last, static_cast<long>(k));
}

int period_wanted(const schedule_problem &p, size_t s, long k)
{
    const schedule_satellite &sat = p.sats[s];
    // With 2.5 periods in the window and 3 wanted, periods 0 and 1 want 3 each; period 2 has a
    // share of 0.5, and 1.5 is rounded up to 2.
    double from = p.t0 + static_cast<double>(k) * sat.period_days;
    double share = std::min(1.0, (p.t1 - from) / sat.period_days);
    return static_cast<int>(std::ceil(static_cast<double>(sat.wanted) * share - SHARE_ROUNDING));
}

std::vector<std::vector<size_t>> maximal_overlaps(std::vector<interval> items, size_t at_most)
{
    struct event {
        double t;
        bool start;
        size_t item;  /* index into items */
    };
    std::vector<event> events;
    events.reserve(2 * items.size());
    for (size_t i = 0; i < items.size(); i++) {
        events.push_back({items[i].start, true, i});
        events.push_back({items[i].end, false, i});
    }
    std::sort(events.begin(), events.end(), [&](const event &a, const event &b) {
        if (a.t != b.t) return a.t < b.t;
        if (a.start != b.start) return !a.start;  /* ends first: half-open intervals */
        return items[a.item].id < items[b.item].id;
    });
    std::vector<std::vector<size_t>> sets;
    std::vector<size_t> active;                  /* items */
    std::vector<size_t> slot(items.size(), 0);   /* where each active item sits in `active` */
    bool grew = false;
    for (const event &e : events) {
        if (e.start) {
            slot[e.item] = active.size();
            active.push_back(e.item);
            grew = true;
            continue;
        }
        // The active set is largest just before an end that follows a start; at a second end in a
        // row it is only a part of the set already written. For [0,4), [1,3) and [2,5) with
        // at_most 1, the end at 3 gives all three, and the ends at 4 and 5 give nothing.
        if (grew && active.size() > at_most) {
            std::vector<size_t> ids;
            ids.reserve(active.size());
            for (size_t i : active) ids.push_back(items[i].id);
            std::sort(ids.begin(), ids.end());
            sets.push_back(std::move(ids));
        }
        grew = false;
        size_t at = slot[e.item];
        // Removal in constant time: the last active item moves into the gap and its slot follows.
        // When the item is itself the last, the two assignments change nothing.
        active[at] = active.back();
        slot[active[at]] = at;
        active.pop_back();
    }
    return sets;
}

// Both loops over `chosen` rely on the sort by start: the first decides which contacts count as
// wanted, the second assigns antennas. The result is built locally, so on failure *out is
// unchanged; on success only contacts and weight are set, and the bound, status and time are left
// to the caller.
bool finish_schedule(const schedule_problem &p, const schedule_options &o, std::vector<size_t> chosen,
                     schedule_result *out, std::string *message)
{
    auto by_start = [&](size_t a, size_t b) {
        const schedule_pass &x = p.passes[a], &y = p.passes[b];
        if (x.start != y.start) return x.start < y.start;
        if (x.end != y.end) return x.end < y.end;
        return a < b;
    };
    std::sort(chosen.begin(), chosen.end(), by_start);

    /* What each earns: the first `wanted` of each period in full. */
    std::vector<double> earns(chosen.size());
    std::map<std::pair<size_t, long>, int> taken;  /* (satellite, period) -> contacts so far */
    for (size_t i = 0; i < chosen.size(); i++) {
        const schedule_pass &q = p.passes[chosen[i]];
        const schedule_satellite &s = p.sats[q.sat];
        earns[i] = s.weight;
        if (s.wanted > 0) {
            long k = period_of(p, q);
            int n = ++taken[{q.sat, k}];
            // With weight 5, wanted 2 and beyond_wanted 0.1, the first two contacts of a period
            // earn 5 each and the third 0.5.
            if (n > period_wanted(p, q.sat, k)) earns[i] = o.beyond_wanted * s.weight;
        }
    }

    /* Antennas: first fit in order of start. */
    std::vector<std::vector<double>> free_from(p.stations.size());
    for (size_t s = 0; s < p.stations.size(); s++)
        free_from[s].assign(static_cast<size_t>(p.stations[s].antennas), -std::numeric_limits<double>::infinity());
    schedule_result r;
    r.contacts.reserve(chosen.size());
    for (size_t i = 0; i < chosen.size(); i++) {
        const schedule_pass &q = p.passes[chosen[i]];
        std::vector<double> &f = free_from[q.station];
        size_t a = 0;
        while (a < f.size() && f[a] > q.start) a++;
        if (a == f.size()) {
            *message = "the schedule holds more passes at once than station " + p.stations[q.station].name +
                       " has antennas (at MJD " + number_text(q.start) + ")";
            return false;
        }
        // A pass may start at the very moment the hold ends, as the search above only passes over
        // antennas held beyond its start.
        f[a] = held_until(p, q);
        r.contacts.push_back({chosen[i], static_cast<int>(a) + 1, earns[i]});
        r.weight += earns[i];
    }
    std::stable_sort(r.contacts.begin(), r.contacts.end(), [&](const schedule_contact &a, const schedule_contact &b) {
        const schedule_pass &x = p.passes[a.pass], &y = p.passes[b.pass];
        if (x.start != y.start) return x.start < y.start;
        if (x.station != y.station) return x.station < y.station;
        return a.antenna < b.antenna;
    });
    out->contacts = std::move(r.contacts);
    out->weight = r.weight;
    return true;
}

} // namespace sched

double schedule_gap(const schedule_result &r)
{
    // Without a finite bound, as after the greedy, the gap is unknown and not zero.
    if (!std::isfinite(r.bound)) return NaN;
    if (r.bound <= 0.0) return 0.0;
    // A bound of 100 and a weight of 95 give 0.05. Rounding can lift the weight slightly above the
    // bound, which counts as no gap.
    return std::max(0.0, (r.bound - r.weight) / r.bound);
}

const char *schedule_status_name(schedule_status s)
{
    switch (s) {
    case schedule_status::optimal: return "optimal";
    case schedule_status::within_gap: return "within gap";
    case schedule_status::time_limit: return "time limit";
    case schedule_status::heuristic: return "greedy";
    }
    return "greedy";
}

// Stops at the first thing wrong. The range tests on doubles are written as negations so that NaN
// fails them. schedule_greedy and the helpers in sched index stations and satellites and divide by
// periods without checks of their own, so this has to pass first.
bool check_schedule_problem(const schedule_problem &p, const schedule_options &o, std::string *message)
{
    auto fail = [&](const std::string &what) {
        *message = what;
        return false;
    };
    if (!std::isfinite(p.t0) || !std::isfinite(p.t1) || !(p.t0 < p.t1)) return fail("the window is empty or not finite");
    if (!(std::isfinite(o.time_limit_s) && o.time_limit_s > 0.0)) return fail("the time limit must be above 0 seconds");
    if (!(o.gap >= 0.0 && o.gap <= 1.0)) return fail("the gap must lie within 0 and 1");
    if (!(o.beyond_wanted >= 0.0 && o.beyond_wanted <= 1.0)) return fail("beyond_wanted must lie within 0 and 1");
    for (const schedule_station &s : p.stations) {
        if (s.antennas < 1 || s.antennas > ANTENNAS_MAX)
            return fail("station " + s.name + ": antennas must be 1 to " + std::to_string(ANTENNAS_MAX));
        if (!(std::isfinite(s.setup_s) && s.setup_s >= 0.0)) return fail("station " + s.name + ": set-up time below 0");
    }
    for (const schedule_satellite &s : p.sats) {
        if (!(std::isfinite(s.weight) && s.weight > 0.0)) return fail("satellite " + s.name + ": weight must be above 0");
        if (s.wanted < 0) return fail("satellite " + s.name + ": wanted below 0");
        if (!(std::isfinite(s.period_days) && s.period_days > 0.0)) return fail("satellite " + s.name + ": period must be above 0");
        if (s.at_once < 1) return fail("satellite " + s.name + ": at_once below 1");
    }
    for (size_t i = 0; i < p.passes.size(); i++) {
        const schedule_pass &q = p.passes[i];
        std::string which = "pass " + std::to_string(i) + ": ";
        if (q.sat >= p.sats.size() || q.station >= p.stations.size()) return fail(which + "no such satellite or station");
        if (!(std::isfinite(q.start) && std::isfinite(q.end) && q.start < q.end))
            return fail(which + "start and end not finite or not in order");
        if (q.start < p.t0 - WINDOW_SLACK_DAYS || q.end > p.t1 + WINDOW_SLACK_DAYS) return fail(which + "outside the window");
        if (!(q.culmination >= q.start && q.culmination <= q.end)) return fail(which + "culmination outside the pass");
    }
    return true;
}

// Takes passes by earliest end, each one kept if an antenna is free, its satellite has room for
// another station and its period can still use it. Nothing taken is given up later, so the result
// keeps the limits but may not be the best.
schedule_result schedule_greedy(const schedule_problem &p, const schedule_options &o)
{
    const auto started = std::chrono::steady_clock::now();
    std::vector<size_t> order(p.passes.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const schedule_pass &x = p.passes[a], &y = p.passes[b];
        if (x.end != y.end) return x.end < y.end;
        double wx = p.sats[x.sat].weight, wy = p.sats[y.sat].weight;
        if (wx != wy) return wx > wy;
        if (x.start != y.start) return x.start < y.start;
        return a < b;
    });

    std::vector<std::vector<double>> antenna_free(p.stations.size());  /* per antenna: held until */
    for (size_t s = 0; s < p.stations.size(); s++)
        antenna_free[s].assign(static_cast<size_t>(p.stations[s].antennas), -std::numeric_limits<double>::infinity());
    std::vector<std::vector<size_t>> sat_taken(p.sats.size());  /* in order of end */
    std::map<std::pair<size_t, long>, int> period_taken;
    std::vector<size_t> chosen;
    std::vector<std::pair<double, int>> marks;  /* scratch: overlap depth */

    for (size_t i : order) {
        const schedule_pass &q = p.passes[i];
        const schedule_satellite &sat = p.sats[q.sat];
        /* Best fit: the antenna free latest but in time. */
        std::vector<double> &free = antenna_free[q.station];
        // free.size() means no antenna found yet. With antennas free from 10:00 and 10:20, a pass
        // at 10:30 takes the second, and the first can still serve one that ends later but starts
        // at 10:05.
        size_t best = free.size();
        for (size_t a = 0; a < free.size(); a++)
            if (free[a] <= q.start && (best == free.size() || free[a] > free[best])) best = a;
        if (best == free.size()) continue;
        /* The satellite's stations at once: the passes taken so far end no
         * later than this one, so those that overlap it are a tail of the
         * list (ends above this start). */
        std::vector<size_t> &taken = sat_taken[q.sat];
        // The search needs `taken` in order of end, which holds because passes are taken in that
        // order.
        auto first = std::partition_point(taken.begin(), taken.end(), [&](size_t t) { return p.passes[t].end <= q.start; });
        if (first != taken.end()) {
            if (sat.at_once == 1) continue;
            marks.clear();
            // The pass itself is counted in, so the depth compares directly with at_once. Equal
            // times sort -1 before 1, so passes that only touch do not overlap.
            marks.push_back({q.start, 1});
            marks.push_back({q.end, -1});
            for (auto t = first; t != taken.end(); ++t) {
                marks.push_back({p.passes[*t].start, 1});
                marks.push_back({p.passes[*t].end, -1});
            }
            std::sort(marks.begin(), marks.end());
            int depth = 0, deepest = 0;
            for (const auto &m : marks) deepest = std::max(deepest, depth += m.second);
            // With at_once 2, a pass over 10 to 20 against taken ones over 5 to 12 and 14 to 18
            // reaches depth 2 and is kept, though three passes are involved.
            if (deepest > sat.at_once) continue;
        }
        long k = sat.wanted > 0 ? sched::period_of(p, q) : 0;
        // When passes beyond the wanted count earn nothing, they would only block an antenna, so
        // they are skipped here. With a positive beyond_wanted they are taken, and finish_schedule
        // scales what they earn.
        if (sat.wanted > 0 && o.beyond_wanted == 0.0 && period_taken[{q.sat, k}] >= sched::period_wanted(p, q.sat, k))
            continue;
        free[best] = sched::held_until(p, q);
        taken.push_back(i);
        period_taken[{q.sat, k}]++;
        chosen.push_back(i);
    }

    schedule_result r;
    std::string message;
    /* The greedy keeps every station within its antennas, so this holds. */
    sched::finish_schedule(p, o, std::move(chosen), &r, &message);
    r.bound = NaN;
    r.status = schedule_status::heuristic;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return r;
}
