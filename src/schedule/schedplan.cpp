/*
 * schedplan - the scheduler's problem from the planner's passes
 * (contracts in schedplan.h).
 */
#include "schedplan.h"

#include <algorithm>
#include <cmath>

#include "constants.h"
#include "selection.h"
#include "textlines.h"
#include "textparse.h"

namespace {

bool same_station_name(const std::string &a, const std::string &b)
{
    return vx::same_name_nocase(a.data(), a.size(), b.data(), b.size());
}

} // namespace

// Works in three steps over one set of indices: requests are matched to satellites, satellites are
// copied, then passes are filtered and cut to the window. All of it goes into a local problem that
// is moved to *out at the end, so a false return leaves *out as it was; warnings already added
// stay.
bool schedule_problem_of(const std::vector<plan_satellite> &sats, const std::vector<station_desc> &descs,
                         const std::vector<plan_pass> &passes, const std::vector<sat_request> &requests,
                         double t0, double t1, schedule_problem *out, std::vector<std::string> *warnings,
                         std::string *message)
{
    schedule_problem p;
    p.t0 = t0;
    p.t1 = t1;
    // Stations keep the order of descs, so a pass's station number is good for descs, for
    // p.stations and for the rows of `allowed`.
    for (const station_desc &d : descs) p.stations.push_back({d.site.name, d.antennas, d.setup_s});

    /* Each satellite's request, if any. A request file made for a fleet
     * names satellites a run leaves out: one warning says so for all. */
    std::vector<const sat_request *> asked(sats.size(), nullptr);
    const sat_request *first_unnamed = nullptr;
    size_t unnamed = 0;
    for (const sat_request &r : requests) {
        bool named = false;
        for (size_t i = 0; i < sats.size(); i++) {
            if (!names_satellite(r.satellite, sats[i].name, sats[i].catalog_number)) continue;
            named = true;
            if (asked[i] != nullptr && asked[i] != &r) {
                *message = r.where + ": satellite " + sats[i].name + " has a request already (" + asked[i]->where + ")";
                return false;
            }
            asked[i] = &r;
        }
        if (!named) {
            // The first unmatched request gives the warning its place and the count gives the
            // rest: three of them read "and 2 more requests". Going on to the next request also
            // leaves out the check of its avoid list.
            if (unnamed++ == 0) first_unnamed = &r;
            continue;
        }
        for (const std::string &a : r.avoid)
            if (std::none_of(descs.begin(), descs.end(), [&](const station_desc &d) { return same_station_name(a, d.site.name); }))
                warnings->push_back(r.where + ": avoid: no station \"" + excerpt(a) +
                                    "\" in the network");
    }
    if (first_unnamed != nullptr)
        warnings->push_back(first_unnamed->where + ": no satellite \"" + excerpt(first_unnamed->satellite) +
                            "\" among the element sets: its request is left out" +
                            (unnamed > 1 ? " (and " + std::to_string(unnamed - 1) + " more request" +
                                               (unnamed > 2 ? "s" : "") + " of satellites not in the input)"
                                         : std::string()));
    for (const station_desc &d : descs)
        for (const std::string &s : d.sats)
            if (std::none_of(sats.begin(), sats.end(), [&](const plan_satellite &x) { return names_satellite(s, x.name, x.catalog_number); }))
                warnings->push_back(d.site.file + ":" + std::to_string(d.site.line) + ": sats: no satellite \"" +
                                    excerpt(s) + "\" among the element sets");

    for (size_t i = 0; i < sats.size(); i++) {
        schedule_satellite s;
        s.name = sats[i].name;
        s.catalog_number = sats[i].catalog_number;
        if (const sat_request *r = asked[i]) {
            s.weight = r->weight;
            s.at_once = r->at_once;
            s.wanted = r->wanted;
            if (r->per == wanted_per::orbit) {
                // Negated so that a NaN mean motion is refused along with zero and below.
                if (!(sats[i].mean_motion > 0.0)) {
                    *message = r->where + ": " + sats[i].name +
                               ": contacts per orbit for a satellite without a mean motion";
                    return false;
                }
                // Mean motion is in revolutions per day, so 15 gives a period of 1/15 day, which
                // is 96 minutes.
                s.period_days = 1.0 / sats[i].mean_motion;
            }
        }
        // Pushed for each satellite, asked for or not, so index i means the same in sats and
        // p.sats.
        p.sats.push_back(s);
    }

    /* Each station's satellites, each satellite's stations. */
    std::vector<std::vector<char>> allowed(descs.size(), std::vector<char>(sats.size(), 1));
    for (size_t j = 0; j < descs.size(); j++)
        for (size_t i = 0; i < sats.size(); i++) {
            bool ok = station_serves(descs[j], sats[i].name, sats[i].catalog_number);
            if (ok && asked[i] != nullptr)
                for (const std::string &a : asked[i]->avoid)
                    if (same_station_name(a, descs[j].site.name)) ok = false;
            allowed[j][i] = ok ? 1 : 0;
        }
    for (size_t k = 0; k < passes.size(); k++) {
        const plan_pass &c = passes[k];
        const station_desc &d = descs[c.station];
        if (!allowed[c.station][c.sat]) continue;
        // The length is that of the whole pass, before it is cut to the window: a 10 minute pass
        // with only 3 minutes inside still meets a minimum of 5 minutes.
        if (asked[c.sat] != nullptr && (c.los.t - c.aos.t) * DAY_SECONDS < asked[c.sat]->min_length_s) continue;
        if (d.has_min_el && !(c.tca.el_deg >= d.min_el_deg)) continue;
        double start = std::max(c.aos.t, t0), end = std::min(c.los.t, t1);
        if (!(start < end)) continue;
        // The culmination may lie in the part cut off, so it is moved to the nearest kept instant;
        // the elevation stays that of the real culmination. k leads back to the caller's pass,
        // since skipped passes shift the positions in p.passes.
        p.passes.push_back({c.sat, c.station, start, end, std::clamp(c.tca.t, start, end), c.tca.el_deg, k});
    }
    *out = std::move(p);
    return true;
}
