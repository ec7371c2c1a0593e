/*
 * choose.cpp - which of the coming passes of several satellites a
 * session follows: where passes overlap (or follow too closely for the
 * rotator to turn), the one of higher rank (see track.h).
 */
#include <algorithm>
#include <cmath>
#include <numeric>

#include "constants.h"
#include "track.h"

namespace {

constexpr double HALF_TURN = 180.0;  /* degrees: the most a rotator turns between two directions the shorter way */

/* Clock seconds, in days. */
double days(double seconds) { return seconds / DAY_SECONDS; }

/* The most any pair of passes needs between them, in seconds. */
double longest_turn_s(const choice_rules &rules)
{
    return rules.rotator ? (HALF_TURN / rules.slew_deg_s) + PREPOSITION_MARGIN_S : 0.0;
}

} // namespace

double turn_between_s(const pass_candidate &from, const pass_candidate &to, const choice_rules &rules)
{
    if (!rules.rotator) return 0.0;
    double angle = std::fabs(std::remainder(to.aos_az_deg - from.los_az_deg, 360.0));
    return (angle / rules.slew_deg_s) + PREPOSITION_MARGIN_S;
}

bool passes_conflict(const pass_candidate &a, const pass_candidate &b, const choice_rules &rules)
{
    const pass_candidate &first = a.aos_mjd <= b.aos_mjd ? a : b;
    const pass_candidate &second = a.aos_mjd <= b.aos_mjd ? b : a;
    if (second.aos_mjd < first.los_mjd) return true;
    return (second.aos_mjd - first.los_mjd) < days(turn_between_s(first, second, rules));
}

bool outranks(const pass_candidate &a, const pass_candidate &b)
{
    if (a.priority != b.priority) return a.priority > b.priority;
    if (a.culmination_deg != b.culmination_deg) return a.culmination_deg > b.culmination_deg;
    if (a.aos_mjd != b.aos_mjd) return a.aos_mjd < b.aos_mjd;
    return a.sat < b.sat;
}

std::vector<pass_decision> choose_passes(const std::vector<pass_candidate> &c, const std::vector<pass_decision> &prior,
                                         const choice_rules &rules)
{
    const size_t n = c.size();
    std::vector<pass_decision> d(n);
    auto is_prior = [&](size_t i, pass_verdict v) { return i < prior.size() && prior[i].verdict == v; };

    /* The passes by AOS, to find those near one another quickly: a pass
     * conflicting with p rises within [p.aos - longest - turn, p.los + turn]. */
    std::vector<size_t> by_aos(n);
    std::iota(by_aos.begin(), by_aos.end(), size_t{0});
    std::sort(by_aos.begin(), by_aos.end(), [&](size_t a, size_t b) { return c[a].aos_mjd < c[b].aos_mjd; });
    double longest = 0.0;
    for (const pass_candidate &p : c) longest = std::max(longest, p.los_mjd - p.aos_mjd);
    const double turn = days(longest_turn_s(rules));
    auto neighbours = [&](size_t p, auto &&visit) {
        double lo = c[p].aos_mjd - longest - turn, hi = c[p].los_mjd + turn;
        auto it = std::lower_bound(by_aos.begin(), by_aos.end(), lo,
                                   [&](size_t i, double t) { return c[i].aos_mjd < t; });
        for (; it != by_aos.end() && c[*it].aos_mjd <= hi; ++it)
            if (*it != p && passes_conflict(c[p], c[*it], rules) && !visit(*it)) return;
    };

    std::vector<size_t> by_rank(n);
    std::iota(by_rank.begin(), by_rank.end(), size_t{0});
    std::sort(by_rank.begin(), by_rank.end(), [&](size_t a, size_t b) { return outranks(c[a], c[b]); });
    for (size_t p : by_rank) {
        if (is_prior(p, pass_verdict::take) || is_prior(p, pass_verdict::skip)) {
            d[p] = prior[p];
            continue;
        }
        if (c[p].cut) {
            /* Its LOS lies beyond the search's end: when that is past the
             * session's end too, it is known to end too late. */
            if (!(c[p].los_mjd <= rules.until_mjd)) d[p] = {pass_verdict::skip, -1};
            continue;
        }
        if (!(c[p].los_mjd <= rules.until_mjd)) {
            d[p] = {pass_verdict::skip, -1};
            continue;
        }
        long winner = -1;
        bool unsure = false;
        neighbours(p, [&](size_t q) {
            /* A pass taken before stays taken, whatever its rank; one of
             * higher rank decides by its own decision; a cut one's rank
             * is not known yet. */
            bool above = is_prior(q, pass_verdict::take) || c[q].cut || outranks(c[q], c[p]);
            if (!above) return true;
            if (d[q].verdict == pass_verdict::take || is_prior(q, pass_verdict::take)) {
                winner = static_cast<long>(q);
                return false;
            }
            if (d[q].verdict == pass_verdict::open || c[q].cut) unsure = true;
            return true;
        });
        if (winner >= 0) d[p] = {pass_verdict::skip, winner};
        else if (unsure || !(c[p].los_mjd + turn <= rules.known_until_mjd)) d[p] = {pass_verdict::open, -1};
        else d[p] = {pass_verdict::take, -1};
    }
    return d;
}
