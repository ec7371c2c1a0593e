/*
 * passes_api - the planner as one call (contracts in passes_api.h): a
 * request's checks, its satellites, and the passes in order to a sink,
 * over plan_all and plan_order.
 */
#include "passes_api.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "constants.h"
#include "elementage.h"
#include "magnitudes.h"
#include "passtime.h"
#include "timetext.h"
#include "vxfiles.h"

namespace {

constexpr size_t SINK_BLOCK = 4096;        /* passes handed to the sink at a time */
constexpr double SPAN_TAIL_DAYS = 0.25;    /* planned past a span's end at first, for the passes rising late in it */
constexpr int64_t DAY_SECONDS_INT = 86400;
constexpr int64_t DAY_MS = DAY_SECONDS_INT * 1000;

/* Floor division for counts before 1970. */
int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool has_span(const pass_request &r) { return !std::isnan(r.report_from) || !std::isnan(r.report_to); }

/* Whether a pass's AOS lies in the request's report span. */
bool in_span(const pass_request &r, const plan_pass &p)
{
    if (!has_span(r)) return true;
    bool last = r.report_to >= r.plan.t1;
    return p.aos.t >= r.report_from && (p.aos.t < r.report_to || (last && p.aos.t <= r.report_to));
}

/* Whether a job holds a pass of the span that the window's end cut. */
bool cut_in_span(const pass_request &r, const plan_job_result &j)
{
    for (const plan_pass &p : j.passes)
        if ((p.flags & PLAN_WINDOW_END) != 0 && in_span(r, p)) return true;
    return false;
}

} // namespace

const char *const PLAN_SGP4_NEEDS_SETS = "--model sgp4 needs element sets: VX.ORB holds no drag term (B*), so its "
                                         "satellites use the family's model (--model zorvex)";

bool check_pass_options(const plan_options &o, std::string *message)
{
    if (!(o.horizon_deg >= -1.0 && o.horizon_deg <= 89.0)) {
        *message = "--horizon must lie within -1 to 89 degrees";
        return false;
    }
    if (!(o.min_el_deg >= -90.0 && o.min_el_deg <= 90.0)) {
        *message = "--min-el must lie within -90 to 90 degrees";
        return false;
    }
    if (!(o.twilight_deg >= -90.0 && o.twilight_deg <= 90.0)) {
        *message = "--twilight must lie within -90 to 90 degrees";
        return false;
    }
    if (!std::isnan(o.max_mag) && !(o.max_mag >= PLAN_MAX_MAG_LOW && o.max_mag <= PLAN_MAX_MAG_HIGH)) {
        *message = "--max-mag must lie within -30 to 30";
        return false;
    }
    if (o.refraction && !(plan_search_horizon_deg(o) >= PASS_HORIZON_MIN_DEG)) {
        char low[32];
        snprintf(low, sizeof low, "%.2f", std::ceil(apparent_elevation_deg(o.atmosphere, PASS_HORIZON_MIN_DEG) * 100.0) / 100.0);
        *message = std::string("--horizon must lie within ") + low +
                   " to 89 degrees with --refraction: the search reaches 1 degree below the geometric horizon";
        return false;
    }
    return true;
}

bool plan_read_magnitudes(const std::string &path, std::vector<plan_satellite> *sats, std::vector<std::string> *notes,
                          std::string *message)
{
    magnitude_table table;
    std::vector<std::string> left_out;
    if (!read_magnitude_file(path, &table, &left_out, message)) return false;
    plan_put_magnitudes(table, left_out, path, sats, notes);
    return true;
}

void plan_put_magnitudes(const magnitude_table &table, const std::vector<std::string> &left_out,
                         const std::string &path, std::vector<plan_satellite> *sats, std::vector<std::string> *notes)
{
    size_t found = 0;
    for (plan_satellite &s : *sats) {
        double m = 0.0;
        if (s.catalog_number != 0 && table.find(s.catalog_number, &m)) {
            s.std_mag = m;
            ++found;
        }
    }
    /* A list full of placeholders must not bury the other messages. */
    for (size_t i = 0; i < left_out.size() && i < PLAN_MAGNITUDE_NOTES_MAX; ++i)
        notes->push_back("warning: " + left_out[i]);
    if (left_out.size() > PLAN_MAGNITUDE_NOTES_MAX)
        notes->push_back("warning: " + path + ": " + std::to_string(left_out.size() - PLAN_MAGNITUDE_NOTES_MAX) +
                         " more lines left out as these were");
    if (found == 0)
        notes->push_back("warning: " + path + ": no standard magnitude of any of the " + std::to_string(sats->size()) +
                         " satellites planned (" + std::to_string(table.size()) + " read)");
}

bool check_pass_magnitudes(const std::vector<plan_satellite> &sats, const plan_options &o, std::string *message)
{
    if (std::isnan(o.max_mag) ||
        std::any_of(sats.begin(), sats.end(), [](const plan_satellite &s) { return !std::isnan(s.std_mag); }))
        return true;
    *message = "--max-mag chooses passes by their brightness, and no satellite planned has a standard magnitude: give "
               "them with --magnitudes FILE";
    return false;
}

bool plan_refraction(double pressure_mbar, double temperature_c, plan_options *o, std::string *message)
{
    if (!(pressure_mbar >= 0.0 && pressure_mbar <= REFRACTION_PRESSURE_MAX_MBAR)) {
        *message = "--pressure must lie within 0 to 1200 mbar";
        return false;
    }
    if (!(temperature_c >= REFRACTION_TEMPERATURE_MIN_C && temperature_c <= REFRACTION_TEMPERATURE_MAX_C)) {
        *message = "--temperature must lie within -90 to 60 degrees Celsius";
        return false;
    }
    o->refraction = make_atmosphere(pressure_mbar, temperature_c, &o->atmosphere, message);
    return o->refraction;
}

bool check_pass_window(double t0, double t1, const std::string &end_option, std::string *message)
{
    bool start_ok = t0 >= PLAN_MJD_FIRST && t0 < PLAN_MJD_END;
    if (!start_ok || !(t1 >= PLAN_MJD_FIRST && t1 <= PLAN_MJD_END)) {
        *message = (start_ok ? end_option : std::string("--from")) + ": the window must lie within the years 1901 to 2099";
        return false;
    }
    if (!(t1 > t0)) {
        *message = end_option + ": the window must end after it starts";
        return false;
    }
    if (t1 - t0 > PLAN_WINDOW_MAX_DAYS) {
        *message = end_option + ": a window of more than 366 days is refused";
        return false;
    }
    return true;
}

bool check_pass_request(const pass_request &r, std::string *message)
{
    if (!check_pass_options(r.plan, message) || !check_pass_window(r.plan.t0, r.plan.t1, "--to", message))
        return false;
    if (r.threads < 1 || r.threads > PLAN_THREADS_MAX) {
        *message = "--jobs must lie within 1 to " + std::to_string(PLAN_THREADS_MAX);
        return false;
    }
    if (has_span(r) && !(r.report_from >= r.plan.t0 && r.report_to <= r.plan.t1 && r.report_from < r.report_to)) {
        *message = "the report span must lie within the window";
        return false;
    }
    return true;
}

plan_satellite plan_satellite_of_record(const sat_record &r)
{
    plan_satellite s;
    s.name = std::string(r.name, sat_name_len(&r));
    s.model = orbit_model::zorvex;
    s.zorvex = r;
    s.epoch_mjd = r.epoch;
    s.mean_motion = r.mean_motion;
    return s;
}

bool plan_satellite_for(const plan_elements &e, orbit_model model, plan_satellite *out, std::string *message)
{
    if (!e.family_record) {
        *out = plan_satellite_of(e.set, model);
        return true;
    }
    if (model == orbit_model::sgp4) {
        *message = PLAN_SGP4_NEEDS_SETS;
        return false;
    }
    *out = plan_satellite_of_record(e.record);
    return true;
}

bool read_vx_orb(const std::string &path, std::vector<plan_elements> *out, std::string *message)
{
    std::vector<sat_record> table(MAXSAT);
    for (sat_record &s : table) clear_sat(&s);
    bool unopenable = false;
    FILE *f = open_data_file(path.c_str(), &unopenable);
    if (f == nullptr) {
        *message = path + ": cannot open it";
        return false;
    }
    db_result loaded = load_elements_stream(f, table.data());
    if (loaded.status != db_status::ok) {
        std::string what = loaded.message;
        while (!what.empty() && what.back() == '\n') what.pop_back();
        *message = path + ": " + what;
        return false;
    }
    for (int i = FIRSTSAT; i < MAXSAT; ++i) {
        const sat_record &s = table[static_cast<size_t>(i)];
        if (s.name[0] == '\0') continue;
        plan_elements e;
        e.family_record = true;
        e.record = s;
        out->push_back(e);
    }
    return true;
}

std::string element_age_warning(const std::vector<plan_satellite> &sats, double at)
{
    const plan_satellite *oldest = nullptr;
    size_t old = 0;
    for (const plan_satellite &s : sats)
        if (elements_old(s.epoch_mjd, s.mean_motion, at)) {
            ++old;
            if (oldest == nullptr || s.epoch_mjd < oldest->epoch_mjd) oldest = &s;
        }
    if (oldest == nullptr) return "";
    char age[64], limits[160];
    snprintf(age, sizeof age, "%.1f", element_age(oldest->epoch_mjd, at));
    snprintf(limits, sizeof limits, "more than %g days for orbits of more than %g revolutions a day, %g days for the others",
             LOW_ORBIT_AGE_LIMIT, LOW_ORBIT_MIN_MEAN_MOTION, HIGH_ORBIT_AGE_LIMIT);
    if (old == 1)
        return "warning: the elements of " + oldest->name + " are " + age +
               " days old at the window's start; fresher ones predict better";
    return "warning: the elements of " + std::to_string(old) + " satellites are old at the window's start (" + limits +
           "), the oldest " + oldest->name + " at " + age + " days; fresher ones predict better";
}

std::string plan_failure_note(const plan_satellite &s, const plan_satellite_failure &f)
{
    const char *kind = f.failure == plan_failure::decayed ? "decayed" : "no-compute";
    return s.name + ": " + kind + " at " + iso_time_text(f.at, 3) + " (" + f.why +
           "); passes after it are not in the report";
}

std::string plan_flags_text(unsigned flags)
{
    static constexpr struct {
        unsigned flag;
        const char *word;
    } words[] = {{PLAN_IN_PROGRESS, "in-progress"}, {PLAN_WINDOW_END, "window-end"}, {PLAN_ALWAYS_UP, "always-up"}};
    std::string s;
    for (const auto &w : words)
        if ((flags & w.flag) != 0) s += (s.empty() ? "" : ";") + std::string(w.word);
    return s;
}

bool plan_passes(const std::vector<plan_satellite> &sats, const std::vector<plan_station> &stations,
                 const pass_request &r, const pass_sink &sink, std::vector<plan_satellite_failure> *failures)
{
    /* The Sun and the stations' dark spans are the whole window's even
     * for a span: their searches divide the window they are given into
     * even steps, so a shorter one would move the ends of dark spans
     * (by up to their tolerance) and so the visible parts of passes. */
    plan_context ctx(r.plan, stations);
    if (has_span(r)) ctx.options.t1 = std::min(r.plan.t1, r.report_to + SPAN_TAIL_DAYS);
    std::vector<plan_job_result> results = plan_all(sats, stations, ctx, r.threads);
    /* A pass that rose in the span and was still up where this run
     * stopped: its job runs again over a window twice as far past the
     * span, up to the request's end, until it has set. The searches
     * sample from the window's start, so what came before is found
     * again alike. */
    double tail = SPAN_TAIL_DAYS;
    while (has_span(r) && ctx.options.t1 < r.plan.t1) {
        tail *= 2.0;
        std::vector<size_t> again;
        for (size_t j = 0; j < results.size(); ++j)
            if (cut_in_span(r, results[j])) again.push_back(j);
        if (again.empty()) break;
        ctx.options.t1 = std::min(r.plan.t1, r.report_to + tail);
        for (size_t j : again) {
            size_t i = j / stations.size(), k = j % stations.size();
            results[j] = plan_job(sats[i], i, stations[k], k, ctx);
        }
    }

    std::vector<plan_pass> passes;
    size_t ns = stations.size();
    for (size_t j = 0; j < results.size(); ++j) {
        plan_job_result &job = results[j];
        for (plan_pass &p : job.passes)
            if (in_span(r, p)) passes.push_back(std::move(p));
        std::vector<plan_pass>().swap(job.passes);
    }
    if (failures != nullptr) {
        for (size_t i = 0; i < sats.size(); ++i) {
            const plan_job_result *first = nullptr;
            for (size_t k = 0; k < ns; ++k) {
                const plan_job_result &job = results[i * ns + k];
                if (job.failure != plan_failure::none && (first == nullptr || job.failed_at < first->failed_at))
                    first = &job;
            }
            if (first != nullptr) failures->push_back({i, first->failure, first->failed_at, first->why});
        }
    }
    plan_order(&passes, sats, stations);
    for (size_t i = 0; i < passes.size(); i += SINK_BLOCK)
        if (!sink(passes.data() + i, std::min(SINK_BLOCK, passes.size() - i))) return false;
    return true;
}

double mjd_of_unix_time(int64_t count, int64_t per_second)
{
    int64_t per_day = DAY_SECONDS_INT * per_second;
    int64_t day = floor_div(count, per_day);
    int64_t in_day = count - day * per_day;
    int64_t whole_seconds = in_day / per_second;  /* exact: the seconds of the ISO text */
    double fraction = static_cast<double>(in_day % per_second) / static_cast<double>(per_second);
    double day_fraction = (static_cast<double>(whole_seconds) + fraction) / DAY_SECONDS;
    return static_cast<double>(day + static_cast<int64_t>(MJD_1970)) + day_fraction;
}

int64_t unix_ms_of_mjd(double mjd)
{
    double day = std::floor(mjd);
    int64_t ticks = std::llround((mjd - day) * static_cast<double>(DAY_MS));
    return (static_cast<int64_t>(day) - static_cast<int64_t>(MJD_1970)) * DAY_MS + ticks;
}
