/*
 * api - the JSON API and the pictures of the station's page: a request's
 * parameters checked and bounded, the planner run on what they choose,
 * the answer written as the reports write their rows.
 */
#include "serve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include <nlohmann/json.hpp>

#include "constants.h"
#include "date.h"
#include "ground.h"
#include "passes_api.h"
#include "passrows.h"
#include "pictures.h"
#include "textparse.h"
#include "timetext.h"

namespace serve {

namespace {

using nlohmann::ordered_json;

constexpr const char *JSON_TYPE = "application/json; charset=utf-8";
constexpr const char *SVG_TYPE = "image/svg+xml; charset=utf-8";
constexpr double DEFAULT_WINDOW_DAYS = 1.0;
// NaN marks a failure without a limit; error_answer then leaves the limit field out.
constexpr double NOT_A_LIMIT = std::numeric_limits<double>::quiet_NaN();

/* What is wrong with a request. */
struct failure {
    // Failures are built as {status, message, parameter, limit}, so the order of these members
    // matters. Status 400 is used for a wrong value, 404 for something named that is not there and
    // 413 for a request above a bound.
    int status = 400;
    std::string message;
    std::string parameter;
    double limit = NOT_A_LIMIT;
};

answer json_answer(const ordered_json &j)
{
    // Replaces bytes that are not valid UTF-8 in place of throwing, since names and excerpts of
    // the query end up in the text. The -1 keeps the answer on one line.
    return {200, JSON_TYPE, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"};
}

answer failed(const failure &f) { return error_answer(f.status, f.message, f.parameter, f.limit); }

/* The number a report's cell of `decimals` decimals writes (what its
 * JSON holds). */
double fixed_number(double v, int decimals) { return std::stod(report_fixed(v, decimals)); }

/* A number as text for messages: as short as it reads ("14", "0.1"). */
std::string short_number(double v)
{
    // 15 digits give 0.1 back as "0.1"; 17 would show 0.10000000000000001.
    char b[32];
    snprintf(b, sizeof b, "%.15g", v);
    return b;
}

/* The parameters of one request: each known name taken at most once
 * (the repeatable ones any number of times). */
class params {
public:
    // Holds the query by reference, so the query must outlive this object. The name lists hold
    // plain pointers, here to string literals.
    params(const query &q, std::vector<const char *> known, std::vector<const char *> repeatable)
        : q_(q), known_(std::move(known)), repeatable_(std::move(repeatable))
    {
    }

    /* Whether the query keeps to the path's parameters and the limits. */
    bool check(failure *f) const
    {
        // Tested first, since the search for repeats below compares each parameter with those
        // before it and its work grows with the square of their number.
        if (q_.size() > MAX_PARAMETERS) {
            *f = {413, "a query of at most " + std::to_string(MAX_PARAMETERS) + " parameters", "", MAX_PARAMETERS};
            return false;
        }
        for (size_t i = 0; i < q_.size(); ++i) {
            const std::string &name = q_[i].first, &value = q_[i].second;
            bool known = std::any_of(known_.begin(), known_.end(), [&](const char *k) { return name == k; });
            if (!known) {
                std::string list;
                for (const char *k : known_) list += (list.empty() ? "" : ", ") + std::string(k);
                *f = {400,
                      "unknown parameter \"" + vx::excerpt(name) + "\"" +
                          (list.empty() ? std::string("; this path takes none") : "; this path takes " + list),
                      vx::excerpt(name)};
                return false;
            }
            // The name is a known one from here on, so the messages can quote it whole; an unknown
            // name goes through excerpt above.
            if (value.size() > MAX_VALUE_BYTES) {
                *f = {413, name + ": a value of at most " + std::to_string(MAX_VALUE_BYTES) + " bytes", name,
                      MAX_VALUE_BYTES};
                return false;
            }
            if (value.empty()) {
                *f = {400, name + ": an empty value", name};
                return false;
            }
            bool many = std::any_of(repeatable_.begin(), repeatable_.end(), [&](const char *k) { return name == k; });
            // A repeatable name skips the search. For others the second use is refused, which is
            // what lets one() return the first match.
            for (size_t j = 0; j < i && !many; ++j)
                if (q_[j].first == name) {
                    *f = {400, name + " is given twice", name};
                    return false;
                }
        }
        return true;
    }

    // Null when absent. The pointer leads into the query, so it lives as long as that does.
    const std::string *one(const char *name) const
    {
        for (const auto &[n, v] : q_)
            if (n == name) return &v;
        return nullptr;
    }

    std::vector<std::string> all(const char *name) const
    {
        std::vector<std::string> out;
        for (const auto &[n, v] : q_)
            if (n == name) out.push_back(v);
        return out;
    }

    bool has(const char *name) const { return one(name) != nullptr; }

private:
    const query &q_;
    std::vector<const char *> known_, repeatable_;
};

/* A number parameter within [lo, hi]; *v keeps its default when absent. */
bool number(const params &p, const char *name, double lo, double hi, double *v, failure *f)
{
    const std::string *text = p.one(name);
    if (text == nullptr) return true;
    // Parsed aside so that a failure leaves the caller's default in *v.
    double x = 0.0;
    if (!vx::parse_decimal(*text, &x)) {
        *f = {400, std::string(name) + " must be a number", name};
        return false;
    }
    // Negated so that a NaN is refused too.
    if (!(x >= lo && x <= hi)) {
        *f = {400, std::string(name) + " must lie within " + short_number(lo) + " and " + short_number(hi), name};
        return false;
    }
    *v = x;
    return true;
}

// An absent flag keeps its default. The words are matched exactly, so "True" is refused.
bool flag(const params &p, const char *name, bool *v, failure *f)
{
    const std::string *text = p.one(name);
    if (text == nullptr) return true;
    if (*text == "1" || *text == "true" || *text == "yes") *v = true;
    else if (*text == "0" || *text == "false" || *text == "no") *v = false;
    else {
        *f = {400, std::string(name) + " must be 1 or 0 (or true, false)", name};
        return false;
    }
    return true;
}

bool time_of(const params &p, const char *name, double *t, failure *f)
{
    const std::string *text = p.one(name);
    if (text == nullptr) return true;
    std::string why;
    if (!parse_utc_time(*text, t, &why)) {
        *f = {400, std::string(name) + ": " + why, name};
        return false;
    }
    return true;
}

// A catalogue can bring its own clock, which then sets the default start of windows and the
// default time of positions and maps.
double now_of(const catalogue &c) { return c.now ? c.now() : mjd_now(); }

/* The window of from, to and days: from (default now) and to, or days
 * (default 1), within 1901-2099 and MAX_WINDOW_DAYS. */
bool window_of(const catalogue &c, const params &p, double *t0, double *t1, failure *f)
{
    double from = now_of(c);
    if (!time_of(p, "from", &from, f)) return false;
    if (p.has("to") && p.has("days")) {
        *f = {400, "to and days both give the window's end: give one", "days"};
        return false;
    }
    double to = 0.0;
    // The parameter to blame when the end of the window is wrong; "days" also when neither is
    // given.
    const char *end = p.has("to") ? "to" : "days";
    if (p.has("to")) {
        if (!time_of(p, "to", &to, f)) return false;
        // Only the upper bound is tested here: a `to` before `from` gives a negative length,
        // passes, and is refused further down.
        if (!(to - from <= MAX_WINDOW_DAYS)) {
            *f = {413, "to: a window of at most " + short_number(MAX_WINDOW_DAYS) + " days", "to", MAX_WINDOW_DAYS};
            return false;
        }
    } else {
        double days = DEFAULT_WINDOW_DAYS;
        const std::string *text = p.one("days");
        if (text != nullptr && (!vx::parse_decimal(*text, &days) || !(days > 0.0))) {
            *f = {400, "days must be a positive number", "days"};
            return false;
        }
        if (!(days <= MAX_WINDOW_DAYS)) {
            *f = {413, "days: a window of at most " + short_number(MAX_WINDOW_DAYS) + " days", "days",
                  MAX_WINDOW_DAYS};
            return false;
        }
        to = from + days;
    }
    // PLAN_MJD_END is the first moment past the range: a window may end there but not start there.
    if (!(from >= PLAN_MJD_FIRST && from < PLAN_MJD_END)) {
        *f = {400, "from: the window must lie within the years 1901 to 2099", "from"};
        return false;
    }
    if (!(to <= PLAN_MJD_END)) {
        *f = {400, std::string(end) + ": the window must lie within the years 1901 to 2099", end};
        return false;
    }
    // Also catches days so small that from + days rounds to from.
    if (!(to > from)) {
        *f = {400, std::string(end) + ": the window must end after it starts", end};
        return false;
    }
    *t0 = from;
    *t1 = to;
    return true;
}

/* What one request computes on: copies of the chosen satellites and
 * stations (the planner's indices point into these). */
struct selection {
    std::vector<plan_satellite> sats;
    std::vector<plan_station> stations;
};

/* Digits without their leading zeros ("0" for zeros alone). */
std::string without_zeros(const std::string &digits)
{
    // So "00005" and "5" name the same satellite, as the number is compared as text.
    size_t i = digits.find_first_not_of('0');
    return i == std::string::npos ? std::string("0") : digits.substr(i);
}

// Marks satellites in a list of flags and copies them afterwards, so one named twice is taken once
// and the order is that of the catalogue. Without sat= all are marked.
bool choose_satellites(const catalogue &c, const params &p, size_t limit, selection *s, failure *f)
{
    std::vector<std::string> wanted = p.all("sat");
    std::vector<bool> take(c.sats.size(), wanted.empty());
    for (const std::string &raw : wanted) {
        std::string w = vx::trim(raw);
        bool found = false;
        for (size_t i = 0; i < c.sats.size(); ++i) {
            const plan_satellite &sat = c.sats[i];
            // Text of digits alone is compared with catalogue numbers only, so a satellite named
            // "123" cannot be reached by that name. Number 0 means no number and never matches.
            bool match = vx::all_digits(w)
                             ? sat.catalog_number != 0 && std::to_string(sat.catalog_number) == without_zeros(w)
                             : vx::same_name_nocase(sat.name.data(), sat.name.size(), w.data(), w.size());
            if (match) {
                take[i] = true;
                found = true;
            }
        }
        if (!found) {
            *f = {404, "no satellite \"" + vx::excerpt(raw) + "\"", "sat"};
            return false;
        }
    }
    for (size_t i = 0; i < c.sats.size(); ++i)
        if (take[i]) s->sats.push_back(c.sats[i]);
    // Tested after the selection, so the limit also holds for a request that names no satellite
    // and takes the whole catalogue.
    if (s->sats.size() > limit) {
        *f = {413,
              "sat: at most " + std::to_string(limit) + " satellites a request (this one takes " +
                  std::to_string(s->sats.size()) + "); name them with sat=",
              "sat", static_cast<double>(limit)};
        return false;
    }
    return true;
}

// Unlike satellites, named stations come in the order of the query. A name shared by several
// stations takes them all, which sky_answer tests for.
bool choose_stations(const catalogue &c, const params &p, selection *s, failure *f)
{
    std::vector<std::string> wanted = p.all("station");
    if (wanted.empty()) {
        s->stations = c.stations;
        return true;
    }
    for (const std::string &raw : wanted) {
        std::string w = vx::trim(raw);
        bool found = false;
        for (const plan_station &st : c.stations)
            if (vx::same_name_nocase(st.name.data(), st.name.size(), w.data(), w.size())) {
                s->stations.push_back(st);
                found = true;
            }
        if (!found) {
            *f = {404, "no station \"" + vx::excerpt(raw) + "\"", "station"};
            return false;
        }
    }
    return true;
}

/* The planner's options of a request: the window and the pass filters. */
bool plan_options_of(const catalogue &c, const params &p, plan_options *o, failure *f)
{
    // The chain stops at the first failure, so f describes one fault. Filters not given keep the
    // defaults of plan_options.
    return window_of(c, p, &o->t0, &o->t1, f) && number(p, "horizon", -1.0, 89.0, &o->horizon_deg, f) &&
           number(p, "min-el", -90.0, 90.0, &o->min_el_deg, f) &&
           number(p, "twilight", -90.0, 90.0, &o->twilight_deg, f) && flag(p, "visible", &o->visible_only, f);
}

/* The cost bound of a request: satellites x stations x days. */
bool within_job_days(const selection &s, const plan_options &o, failure *f)
{
    double days = o.t1 - o.t0;
    // 10 satellites, 3 stations and 7 days cost 210. Computed in double, so large counts cannot
    // overflow.
    double cost = static_cast<double>(s.sats.size()) * static_cast<double>(s.stations.size()) * days;
    if (!(cost <= MAX_JOB_DAYS)) {
        *f = {413,
              "days: the request asks for " + std::to_string(s.sats.size()) + " satellites x " +
                  std::to_string(s.stations.size()) + " stations x " + short_number(days) +
                  " days; at most " + short_number(MAX_JOB_DAYS) +
                  " satellite-station-days a request (fewer satellites, stations or days)",
              "days", MAX_JOB_DAYS};
        return false;
    }
    return true;
}

/* The passes of a selection in the report's order (the planner's one
 * call, passes_api.h), and the notes of the satellites whose model
 * failed. */
std::vector<plan_pass> passes_of(const catalogue &c, const selection &s, const plan_options &o,
                                 std::vector<std::string> *notes)
{
    pass_request r;
    r.plan = o;
    // A thread count of zero or below in the catalogue becomes 1.
    r.threads = std::max(1, c.threads);
    std::vector<plan_pass> passes;
    std::vector<plan_satellite_failure> failures;
    plan_passes(
        s.sats, s.stations, r,
        [&passes](const plan_pass *p, size_t n) {
            passes.insert(passes.end(), p, p + n);
            return true;
        },
        &failures);
    // Null from callers whose answer has no place for notes.
    if (notes != nullptr)
        for (const plan_satellite_failure &f : failures) notes->push_back(plan_failure_note(s.sats[f.sat], f));
    return passes;
}

/* A request of the planner: its parameters, selection and context. */
struct planned {
    selection sel;
    plan_options options;
};

bool plan_request(const catalogue &c, const params &p, planned *r, failure *f)
{
    // The job's cost comes last, as it needs the counts of the selection and the window of the
    // options.
    return choose_satellites(c, p, MAX_SATELLITES, &r->sel, f) && choose_stations(c, p, &r->sel, f) &&
           plan_options_of(c, p, &r->options, f) && within_job_days(r->sel, r->options, f);
}

// Shared by the passes, the track, the sky plot and the window form of the map; with() adds to a
// copy, so this list stays as it is.
const std::vector<const char *> WINDOW_PARAMS = {"from", "to", "days", "sat", "station", "min-el", "visible",
                                                  "horizon", "twilight"};

std::vector<const char *> with(std::vector<const char *> a, std::initializer_list<const char *> more)
{
    a.insert(a.end(), more);
    return a;
}

ordered_json catalog_json(const plan_satellite &s)
{
    // Catalogue number 0 means none, which JSON shows as null.
    return s.catalog_number == 0 ? ordered_json(nullptr) : ordered_json(s.catalog_number);
}

answer passes_answer(const catalogue &c, const query &q)
{
    params p(q, WINDOW_PARAMS, {"sat", "station"});
    failure f;
    planned r;
    // check() goes first: the later steps read parameters by name and would pass over an unknown
    // or repeated one in silence.
    if (!p.check(&f) || !plan_request(c, p, &r, &f)) return failed(f);
    plan_context ctx(r.options, r.sel.stations);
    std::vector<std::string> notes;
    std::vector<plan_pass> passes = passes_of(c, r.sel, r.options, &notes);
    ordered_json j;
    j["from"] = iso_time_text(r.options.t0, REPORT_TIME_DECIMALS);
    j["to"] = iso_time_text(r.options.t1, REPORT_TIME_DECIMALS);
    ordered_json list = ordered_json::array();
    for (const plan_pass &pass : passes) list.push_back(pass_json(pass, r.sel.sats[pass.sat], r.sel.stations[pass.station]));
    j["passes"] = std::move(list);
    j["notes"] = notes;
    return json_answer(j);
}

/* Passes whose AOS lies within AOS_MATCH_S of aos=, when given. */
bool pick_by_aos(const params &p, std::vector<plan_pass> *passes, failure *f)
{
    double aos = 0.0;
    if (!p.has("aos")) return true;
    if (!time_of(p, "aos", &aos, f)) return false;
    std::vector<plan_pass> kept;
    // A time copied from an answer has been rounded to the printed decimals, so an exact
    // comparison could miss its pass. Several satellites or stations can match, and all matches
    // are kept.
    for (const plan_pass &x : *passes)
        if (std::fabs(x.aos.t - aos) <= AOS_MATCH_S * SECOND_DAYS) kept.push_back(x);
    if (kept.empty()) {
        *f = {404, "aos: no pass in the window with its AOS at " + iso_time_text(aos, REPORT_TIME_DECIMALS), "aos"};
        return false;
    }
    *passes = std::move(kept);
    return true;
}

answer track_answer(const catalogue &c, const query &q)
{
    params p(q, with(WINDOW_PARAMS, {"step", "freq", "aos"}), {"sat", "station"});
    failure f;
    planned r;
    // freq stays 0 when not given; a given one has to be at least 0.001, so 0 cannot be asked for.
    double step = DEFAULT_TRACK_STEP_S, freq = 0.0;
    if (!p.check(&f) || !plan_request(c, p, &r, &f) ||
        !number(p, "step", MIN_TRACK_STEP_S, MAX_TRACK_STEP_S, &step, &f) ||
        !number(p, "freq", 0.001, MAX_FREQ_MHZ, &freq, &f))
        return failed(f);
    plan_context ctx(r.options, r.sel.stations);
    std::vector<plan_pass> passes = passes_of(c, r.sel, r.options, nullptr);
    if (!pick_by_aos(p, &passes, &f)) return failed(f);
    double rows = 0.0;
    // Estimates the rows before computing one: a pass of 600 s at a step of 10 s counts 60 + 4 =
    // 64, the 4 leaving room beyond the regular steps. The sum is in double, so many passes cannot
    // overflow it.
    for (const plan_pass &x : passes) rows += std::floor((x.los.t - x.aos.t) / (step * SECOND_DAYS)) + 4;
    if (!(rows <= static_cast<double>(MAX_TRACK_ROWS))) {
        return failed({413,
                       "step: the track would have more than " + std::to_string(MAX_TRACK_ROWS) +
                           " rows; take a larger step, a shorter window or fewer passes",
                       "step", static_cast<double>(MAX_TRACK_ROWS)});
    }
    track_form form;
    form.downlink_mhz = freq;
    report_columns columns = track_columns(form);
    ordered_json list = ordered_json::array();
    for (const plan_pass &x : passes) {
        const plan_satellite &s = r.sel.sats[x.sat];
        const plan_station &st = r.sel.stations[x.station];
        plan_viewer viewer(s, st);
        for (const track_time &tt : pass_track_times(x, step)) {
            plan_view v{};
            // A time the viewer cannot compute is left out, so the rows may have gaps.
            if (!viewer.at(tt.t, &v, &ctx.sun, nullptr, true)) continue;
            list.push_back(json_of_cells(columns, track_cells(s, st, tt.event, report_time_text(tt.t, false), v, form)));
        }
    }
    ordered_json j;
    j["rows"] = std::move(list);
    return json_answer(j);
}

// Reports one moment, so no window is read and no cost bound applies; only the number of
// satellites is limited.
answer positions_answer(const catalogue &c, const query &q)
{
    params p(q, {"t", "sat", "station", "footprint", "horizon"}, {"sat", "station"});
    failure f;
    selection sel;
    double t = now_of(c), horizon = 0.0;
    bool footprint = false;
    if (!p.check(&f) || !time_of(p, "t", &t, &f) || !choose_satellites(c, p, MAX_SATELLITES, &sel, &f) ||
        !choose_stations(c, p, &sel, &f) || !flag(p, "footprint", &footprint, &f) ||
        !number(p, "horizon", -1.0, 89.0, &horizon, &f))
        return failed(f);
    ordered_json j;
    j["time"] = iso_time_text(t, REPORT_TIME_DECIMALS);
    geo_point sun{};
    // Null when the Sun's position cannot be had for t.
    j["sun"] = subsolar_point(t, &sun)
                   ? ordered_json{{"lat", report_rounded(sun.lat_deg, 4)}, {"lon", report_rounded(sun.lon_deg, 4)}}
                   : ordered_json(nullptr);
    // Null unless the catalogue has a rotator. One whose position is not known keeps its fields as
    // null and adds the error.
    j["rotator"] = ordered_json(nullptr);
    if (c.rotator) {
        rotator_reading rot = c.rotator();
        // r refers into j, and an ordered_json holds its members in a vector, where adding another
        // member to j may move them. So r is finished with before j grows again.
        ordered_json &r = j["rotator"];
        r["daemon"] = rot.daemon;
        r["az"] = rot.known ? ordered_json(report_rounded(rot.az_deg, 2)) : ordered_json(nullptr);
        r["el"] = rot.known ? ordered_json(report_rounded(rot.el_deg, 2)) : ordered_json(nullptr);
        if (!rot.known) r["error"] = rot.problem;
    }
    sun_table table(t, t);
    const plan_station none{};
    ordered_json list = ordered_json::array();
    for (const plan_satellite &s : sel.sats) {
        ordered_json e;
        e["satellite"] = s.name;
        e["catalog_number"] = catalog_json(s);
        // The ground position is that of the satellite alone, yet a viewer takes a station: the
        // first one chosen, or an empty one when there are none.
        plan_viewer where(s, sel.stations.empty() ? none : sel.stations.front());
        vec3 r{};
        geo_height g{};
        plan_view pv{};
        std::string why;
        // The order matters: r holds a position only once where.position() has succeeded.
        if (!where.position(t, &r) || !geodetic_of(model_to_ecef(where.frame(), t, r), &g)) {
            // at() is called here for its reason. If it succeeds, the trouble was elsewhere and
            // `why` is replaced by a general sentence, as it is when no reason was given.
            if (where.at(t, &pv, nullptr, &why, false) || why.empty()) why = "the model cannot compute it";
            // A failed satellite stays in the list with nulls and an error, so one bad element set
            // does not cost the whole answer.
            e["lat"] = nullptr;
            e["lon"] = nullptr;
            e["height_km"] = nullptr;
            e["sunlit"] = nullptr;
            e["error"] = why;
            e["views"] = ordered_json::array();
            list.push_back(std::move(e));
            continue;
        }
        e["lat"] = report_rounded(g.lat_deg, 4);
        e["lon"] = report_rounded(g.lon_deg, 4);
        e["height_km"] = report_rounded(g.height_km, 3);
        // The sunlit state is computed apart from the position, so it can be null where the
        // coordinates are known.
        e["sunlit"] = where.at(t, &pv, &table) ? ordered_json(pv.sunlit) : ordered_json(nullptr);
        if (footprint) {
            std::vector<geo_point> ring;
            ordered_json pts = ordered_json::array();
            // Points are [latitude, longitude] pairs. Without a ring the list stays empty but
            // present, so a satellite with a position has the field whenever footprint was asked
            // for.
            if (footprint_ring(model_to_ecef(where.frame(), t, r), horizon, FOOTPRINT_POINTS, &ring))
                for (const geo_point &q2 : ring)
                    pts.push_back({report_rounded(q2.lat_deg, 3), report_rounded(q2.lon_deg, 3)});
            e["footprint"] = std::move(pts);
        }
        ordered_json views = ordered_json::array();
        for (const plan_station &st : sel.stations) {
            // Each station needs its own viewer, and pv is used again for each. A station whose
            // view fails is missing from the views, with no error.
            plan_viewer v(s, st);
            if (!v.at(t, &pv, nullptr, nullptr, true)) continue;
            ordered_json w;
            // The numbers of the ephemeris report's columns of the same names.
            w["station"] = st.name;
            w["az"] = fixed_number(pv.az_deg, 2);
            w["el"] = fixed_number(pv.el_deg, 2);
            w["range_km"] = fixed_number(pv.range_km, 3);
            w["range_rate_km_s"] = fixed_number(pv.range_rate_km_s, 6);
            views.push_back(std::move(w));
        }
        e["views"] = std::move(views);
        list.push_back(std::move(e));
    }
    j["satellites"] = std::move(list);
    return json_answer(j);
}

answer stations_answer(const catalogue &c, const query &q)
{
    // No names are known here, so any parameter is refused.
    params p(q, {}, {});
    failure f;
    if (!p.check(&f)) return failed(f);
    ordered_json list = ordered_json::array();
    for (const plan_station &st : c.stations) {
        ordered_json e;
        e["station"] = st.name;
        e["lat"] = report_rounded(st.geo.lat_deg, 6);
        e["lon"] = report_rounded(st.geo.lon_deg, 6);
        e["height_m"] = report_rounded(st.geo.height_m, 1);
        list.push_back(std::move(e));
    }
    ordered_json j;
    j["stations"] = std::move(list);
    return json_answer(j);
}

answer satellites_answer(const catalogue &c, const query &q)
{
    params p(q, {}, {});
    failure f;
    if (!p.check(&f)) return failed(f);
    ordered_json list = ordered_json::array();
    for (const plan_satellite &s : c.sats) {
        ordered_json e;
        e["satellite"] = s.name;
        e["catalog_number"] = catalog_json(s);
        e["model"] = s.model == orbit_model::sgp4 ? "sgp4" : "zorvex";
        e["epoch"] = iso_time_text(s.epoch_mjd, REPORT_TIME_DECIMALS);
        e["mean_motion"] = report_rounded(s.mean_motion, 8);
        // A mean motion of 15.5 revolutions a day gives 1440 / 15.5 = 92.903 minutes; zero gives
        // null and no division.
        e["period_min"] = s.mean_motion > 0.0 ? ordered_json(report_rounded(DAY_MINUTES / s.mean_motion, 3))
                                              : ordered_json(nullptr);
        list.push_back(std::move(e));
    }
    ordered_json j;
    j["satellites"] = std::move(list);
    return json_answer(j);
}

/* The numbers (from 1) of the station's passes that pass=, at= and aos=
 * choose; true with *any false when none of them is given. */
bool chosen_passes(const params &p, const std::vector<plan_pass> &passes, std::vector<size_t> *numbers, bool *any,
                   failure *f)
{
    *any = p.has("pass") || p.has("at") || p.has("aos");
    // pass= may come several times, each a list; the numbers gather in one vector, so the limit
    // holds for their total.
    for (const std::string &list : p.all("pass")) {
        if (!pass_numbers_of(list, numbers)) {
            *f = {400, "pass: numbers of the plot's passes (\"3\" or \"3,5\")", "pass"};
            return false;
        }
        if (numbers->size() > MAX_SHOWN_PASSES) {
            *f = {413, "pass: at most " + std::to_string(MAX_SHOWN_PASSES) + " passes a plot", "pass",
                  static_cast<double>(MAX_SHOWN_PASSES)};
            return false;
        }
    }
    // Only numbers from pass= need this test; those added below come from positions in the list
    // itself.
    for (size_t n : *numbers)
        if (n > passes.size()) {
            *f = {404, "pass: no pass #" + std::to_string(n) + " (the plot has " + std::to_string(passes.size()) + ")",
                  "pass"};
            return false;
        }
    double at = 0.0;
    if (p.has("at")) {
        if (!time_of(p, "at", &at, f)) return false;
        /* The passes up at that time and the next to rise after it. */
        bool next = false;
        // Numbers start at 1. With passes at 10:00-10:10, 10:05-10:15, 11:00-11:10 and
        // 12:00-12:10, at=10:07 chooses 1, 2 and 3. The first later pass in the list counts as the
        // next, so the list has to be in order of AOS. Finding nothing is no error: numbers may
        // stay empty.
        for (size_t i = 0; i < passes.size(); ++i) {
            if (passes[i].aos.t <= at && at <= passes[i].los.t) numbers->push_back(i + 1);
            else if (!next && passes[i].aos.t > at) {
                numbers->push_back(i + 1);
                next = true;
            }
        }
    }
    double aos = 0.0;
    if (p.has("aos")) {
        if (!time_of(p, "aos", &aos, f)) return false;
        bool found = false;
        for (size_t i = 0; i < passes.size(); ++i)
            if (std::fabs(passes[i].aos.t - aos) <= AOS_MATCH_S * SECOND_DAYS) {
                numbers->push_back(i + 1);
                found = true;
            }
        // Unlike at=, a time without its pass is an error: aos= names a certain pass.
        if (!found) {
            *f = {404, "aos: no pass in the window with its AOS at " + iso_time_text(aos, REPORT_TIME_DECIMALS),
                  "aos"};
            return false;
        }
    }
    return true;
}

answer sky_answer(const catalogue &c, const query &q)
{
    // station is not repeatable here, as a sky plot belongs to one station.
    params p(q, with(WINDOW_PARAMS, {"pass", "at", "aos"}), {"sat", "pass"});
    failure f;
    planned r;
    if (!p.check(&f)) return failed(f);
    // With a single station in the catalogue the name can be left out, as choose_stations then
    // takes that one.
    if (!p.has("station") && c.stations.size() != 1)
        return failed({400, "station: name the station of the sky plot", "station"});
    if (!plan_request(c, p, &r, &f)) return failed(f);
    if (r.sel.stations.size() != 1) return failed({400, "station: the name is that of several stations", "station"});
    plan_context ctx(r.options, r.sel.stations);
    std::vector<plan_pass> passes = passes_of(c, r.sel, r.options, nullptr);
    std::vector<size_t> numbers;
    bool any = false;
    if (!chosen_passes(p, passes, &numbers, &any, &f)) return failed(f);
    plot::sky_chart chart = sky_chart_of(r.sel.sats, r.sel.stations, 0, ctx, passes, false, numbers);
    // An empty list of numbers can mean that nothing was asked for or that at= found nothing, and
    // `any` tells the two apart. In the second case the plot is drawn without passes.
    if (any && numbers.empty()) chart.passes.clear();
    return {200, SVG_TYPE, plot::sky_plot_svg(chart)};
}

answer map_answer(const catalogue &c, const query &q)
{
    bool window = false;
    // The form of the map is settled before the parameters are checked, since each form knows
    // other names: t= together with days= is refused as unknown.
    for (const auto &[name, value] : q) window = window || name == "from" || name == "to" || name == "days";
    params p(q, window ? WINDOW_PARAMS : std::vector<const char *>{"t", "sat", "station", "horizon"},
             {"sat", "station"});
    failure f;
    if (!p.check(&f)) return failed(f);
    if (window) {
        planned r;
        // The steps of plan_request again, with the map's own limit on satellites.
        if (!choose_satellites(c, p, MAX_MAP_SATELLITES, &r.sel, &f) || !choose_stations(c, p, &r.sel, &f) ||
            !plan_options_of(c, p, &r.options, &f) || !within_job_days(r.sel, r.options, &f))
            return failed(f);
        plan_context ctx(r.options, r.sel.stations);
        std::vector<plan_pass> passes = passes_of(c, r.sel, r.options, nullptr);
        return {200, SVG_TYPE,
                plot::world_map_svg(map_chart_of_window(r.sel.sats, r.sel.stations, ctx, passes, c.land, false))};
    }
    selection sel;
    double t = now_of(c), horizon = 0.0;
    if (!time_of(p, "t", &t, &f) || !choose_satellites(c, p, MAX_MAP_SATELLITES, &sel, &f) ||
        !choose_stations(c, p, &sel, &f) || !number(p, "horizon", -1.0, 89.0, &horizon, &f))
        return failed(f);
    return {200, SVG_TYPE, plot::world_map_svg(map_chart_at(sel.sats, sel.stations, t, horizon, c.land))};
}

} // namespace

answer error_answer(int status, const std::string &message, const std::string &parameter, double limit)
{
    ordered_json j;
    j["error"] = message;
    if (!parameter.empty()) j["parameter"] = parameter;
    if (!std::isnan(limit)) {
        // A whole limit is written as 20 and not 20.0. Below 1e15 the cast to long long is in
        // range and exact.
        if (limit == std::floor(limit) && std::fabs(limit) < 1e15) j["limit"] = static_cast<long long>(limit);
        else j["limit"] = limit;
    }
    answer a = json_answer(j);
    // json_answer sets 200, so the status of the error has to go in after it.
    a.status = status;
    return a;
}

// Paths are compared whole. The handlers turn wrong requests into answers of their own; an
// exception derived from std::exception that comes out of one means an internal failure and
// becomes a 500.
answer api_answer(const catalogue &c, const std::string &path, const query &q)
{
    try {
        if (path == "/api/passes") return passes_answer(c, q);
        if (path == "/api/positions") return positions_answer(c, q);
        if (path == "/api/track") return track_answer(c, q);
        if (path == "/api/stations") return stations_answer(c, q);
        if (path == "/api/satellites") return satellites_answer(c, q);
        if (path == "/api/sky.svg") return sky_answer(c, q);
        if (path == "/api/map.svg") return map_answer(c, q);
        return error_answer(404,
                            "no such path: the API has /api/passes, /api/positions, /api/track, /api/stations, "
                            "/api/satellites, /api/sky.svg and /api/map.svg",
                            "path");
    } catch (const std::bad_alloc &) {
        // bad_alloc derives from std::exception, so its handler has to stand first to be reached.
        return error_answer(500, "out of memory");
    } catch (const std::exception &e) {
        return error_answer(500, std::string("internal failure: ") + e.what());
    }
}

} // namespace serve
