/*
 * schedplan - the scheduler's problem from the planner's passes
 * (contracts in schedplan.h).
 */
#include "schedplan.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "constants.h"
#include "horizonmask.h"
#include "passtime.h"
#include "selection.h"
#include "textlines.h"
#include "textparse.h"

namespace {

/* The contacts of one job: its passes whole, or cut by the mask. */
std::vector<station_contact> job_contacts(const plan_satellite &sat, size_t i, const plan_station &st, size_t j,
                                          const station_desc &desc, const plan_job_result &job)
{
    std::vector<station_contact> out;
    if (desc.mask.points.empty()) {
        for (size_t k = 0; k < job.passes.size(); k++) {
            const plan_pass &p = job.passes[k];
            out.push_back({i, j, k, p.aos.t, p.los.t, p.tca.t, p.tca.el_deg});
        }
        return out;
    }
    if (job.passes.empty()) return out;
    plan_viewer viewer(sat, st);
    viewer.expect_views(job.passes.front().aos.t, job.passes.back().los.t);
    const pass_view_fn view = [&viewer](double t, pass_view *v) {
        plan_view pv{};
        if (!viewer.at(t, &pv)) return false;
        v->el_deg = pv.el_deg;
        v->az_deg = pv.az_deg;
        return true;
    };
    const double step = pass_step_days(sat.mean_motion);
    for (size_t k = 0; k < job.passes.size(); k++) {
        const plan_pass &p = job.passes[k];
        mask_search found = find_mask_spans(view, desc.mask, p.aos.t, p.los.t, step);
        for (const mask_span &s : found.spans) {
            station_contact c{i, j, k, s.start, s.end, p.tca.t, p.tca.el_deg};
            if (!(p.tca.t >= s.start && p.tca.t <= s.end)) {
                /* The highest point of the span is its end nearer the culmination. */
                c.culmination = p.tca.t < s.start ? s.start : s.end;
                c.max_el_deg = viewer.elevation(c.culmination);
                if (!std::isfinite(c.max_el_deg)) continue;
            }
            out.push_back(c);
        }
    }
    return out;
}

bool same_station_name(const std::string &a, const std::string &b)
{
    return vx::same_name_nocase(a.data(), a.size(), b.data(), b.size());
}

} // namespace

std::vector<station_contact> contacts_above_masks(const std::vector<plan_satellite> &sats,
                                                  const std::vector<plan_station> &stations,
                                                  const std::vector<station_desc> &descs,
                                                  const std::vector<plan_job_result> &results, int threads)
{
    const size_t jobs = sats.size() * stations.size();
    std::vector<std::vector<station_contact>> per_job(jobs);
    std::atomic<size_t> next{0};
    auto work = [&]() {
        for (size_t n = next++; n < jobs && n < results.size(); n = next++) {
            size_t i = n / stations.size(), j = n % stations.size();
            per_job[n] = job_contacts(sats[i], i, stations[j], j, descs[j], results[n]);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < std::max(1, threads); t++) pool.emplace_back(work);
    work();
    for (std::thread &t : pool) t.join();
    std::vector<station_contact> all;
    for (std::vector<station_contact> &c : per_job) all.insert(all.end(), c.begin(), c.end());
    return all;
}

bool schedule_problem_of(const std::vector<plan_satellite> &sats, const std::vector<station_desc> &descs,
                         const std::vector<station_contact> &contacts, const std::vector<sat_request> &requests,
                         double t0, double t1, schedule_problem *out, std::vector<std::string> *warnings,
                         std::string *message)
{
    schedule_problem p;
    p.t0 = t0;
    p.t1 = t1;
    for (const station_desc &d : descs) p.stations.push_back({d.site.name, d.antennas, d.setup_s});

    /* Each satellite's request, if any. */
    std::vector<const sat_request *> asked(sats.size(), nullptr);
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
        if (!named)
            warnings->push_back(r.where + ": no satellite \"" + excerpt(r.satellite) +
                                "\" among the element sets: its request is left out");
        for (const std::string &a : r.avoid)
            if (std::none_of(descs.begin(), descs.end(), [&](const station_desc &d) { return same_station_name(a, d.site.name); }))
                warnings->push_back(r.where + ": avoid: no station \"" + excerpt(a) +
                                    "\" in the network");
    }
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
                if (!(sats[i].mean_motion > 0.0)) {
                    *message = r->where + ": " + sats[i].name +
                               ": contacts per orbit for a satellite without a mean motion";
                    return false;
                }
                s.period_days = 1.0 / sats[i].mean_motion;
            }
        }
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
    for (size_t k = 0; k < contacts.size(); k++) {
        const station_contact &c = contacts[k];
        const station_desc &d = descs[c.station];
        if (!allowed[c.station][c.sat]) continue;
        if (asked[c.sat] != nullptr && (c.end - c.start) * DAY_SECONDS < asked[c.sat]->min_length_s) continue;
        if (d.has_min_el && !(c.max_el_deg >= d.min_el_deg)) continue;
        double start = std::max(c.start, t0), end = std::min(c.end, t1);
        if (!(start < end)) continue;
        p.passes.push_back({c.sat, c.station, start, end, std::clamp(c.culmination, start, end), c.max_el_deg, k});
    }
    *out = std::move(p);
    return true;
}
