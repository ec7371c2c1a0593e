/*
 * Re-derives from the contacts alone whether a schedule keeps its rules, and gathers each breach
 * as a line of text. One loop groups the contacts by antenna and by satellite; the antenna groups
 * are then checked for set-up gaps, the satellite groups for overlap and period counts. The
 * satellite step also fills in what each contact should earn, so it must come before the last
 * loop, which compares that with the weights claimed.
 */
#include "schedule_check.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr double DAY_S = 86400.0;

} // namespace

int wanted_in_period(const schedule_problem &p, size_t sat, long k)
{
    const schedule_satellite &s = p.sats[sat];
    double from = p.t0 + static_cast<double>(k) * s.period_days;
    // The last period may run past the end of the window, so only its part inside counts: with
    // 7-day periods in a 10-day window, period 1 has a share of 3/7, and 2 wanted become
    // ceil(0.857) = 1.
    double share = std::min(1.0, (p.t1 - from) / s.period_days);
    // Taking off 1e-9 keeps rounding noise just above a whole number from adding one more.
    return static_cast<int>(std::ceil(s.wanted * share - 1e-9));
}

std::string schedule_faults(const schedule_problem &p, const schedule_options &o, const schedule_result &r)
{
    std::string faults;
    auto fault = [&](const std::string &what) { faults += what + "\n"; };
    std::set<size_t> seen;
    std::map<std::pair<size_t, int>, std::vector<size_t>> antenna;  /* (station, antenna) -> passes */
    std::map<size_t, std::vector<size_t>> by_sat;
    for (const schedule_contact &c : r.contacts) {
        if (c.pass >= p.passes.size()) {
            fault("contact of no pass " + std::to_string(c.pass));
            // Skipped, as the index would read past the end of p.passes below.
            continue;
        }
        if (!seen.insert(c.pass).second) fault("pass " + std::to_string(c.pass) + " taken twice");
        const schedule_pass &q = p.passes[c.pass];
        if (c.antenna < 1 || c.antenna > p.stations[q.station].antennas)
            fault("pass " + std::to_string(c.pass) + " on antenna " + std::to_string(c.antenna));
        antenna[{q.station, c.antenna}].push_back(c.pass);
        by_sat[q.sat].push_back(c.pass);
    }
    for (auto &[key, passes] : antenna) {
        std::sort(passes.begin(), passes.end(), [&](size_t a, size_t b) { return p.passes[a].start < p.passes[b].start; });
        const double setup = p.stations[key.first].setup_s;
        for (size_t i = 1; i < passes.size(); i++) {
            const schedule_pass &a = p.passes[passes[i - 1]], &b = p.passes[passes[i]];
            if ((b.start - a.end) * DAY_S < setup - 1e-6)
                fault("station " + p.stations[key.first].name + " antenna " + std::to_string(key.second) + ": passes " +
                      std::to_string(passes[i - 1]) + " and " + std::to_string(passes[i]) + " " +
                      std::to_string((b.start - a.end) * DAY_S) + " s apart");
        }
    }
    std::map<size_t, double> earned;  /* contact pass -> what it should earn */
    for (auto &[sat, passes] : by_sat) {
        std::vector<std::pair<double, int>> marks;
        for (size_t i : passes) {
            marks.push_back({p.passes[i].start, 1});
            marks.push_back({p.passes[i].end, -1});
        }
        // Pairs sort by time and then by mark, so at equal times -1 comes before 1: a pass
        // starting just as another ends does not overlap it.
        std::sort(marks.begin(), marks.end());
        int depth = 0;
        for (const auto &m : marks)
            if ((depth += m.second) > p.sats[sat].at_once) {
                fault("satellite " + p.sats[sat].name + " over " + std::to_string(depth) + " stations at once");
                break;
            }
        const schedule_satellite &s = p.sats[sat];
        // Start order decides which contacts fill the count first, while the culmination decides
        // the period they belong to.
        std::sort(passes.begin(), passes.end(), [&](size_t a, size_t b) { return p.passes[a].start < p.passes[b].start; });
        std::map<long, int> count;
        for (size_t i : passes) {
            earned[i] = s.weight;
            if (s.wanted == 0) continue;
            long k = static_cast<long>(std::floor((p.passes[i].culmination - p.t0) / s.period_days));
            int n = ++count[k];
            int wanted = wanted_in_period(p, sat, k);
            // With 2 wanted, the third contact of a period has n = 3 and earns the beyond_wanted
            // share.
            if (n > wanted) {
                if (o.beyond_wanted == 0.0) fault("satellite " + s.name + ": period " + std::to_string(k) + " over its count");
                earned[i] = o.beyond_wanted * s.weight;
            }
        }
    }
    double total = 0.0;
    for (const schedule_contact &c : r.contacts) {
        if (c.pass >= p.passes.size()) continue;
        total += c.weight;
        if (std::fabs(c.weight - earned[c.pass]) > 1e-12)
            fault("pass " + std::to_string(c.pass) + " earns " + std::to_string(c.weight) + ", not " +
                  std::to_string(earned[c.pass]));
    }
    if (std::fabs(total - r.weight) > 1e-9 * std::max(1.0, total))
        fault("total " + std::to_string(r.weight) + ", contacts sum to " + std::to_string(total));
    return faults;
}
