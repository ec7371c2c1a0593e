/*
 * passes_api - the planner as one call (contracts in passes_api.h): a
 * request's checks, its satellites, and the passes in order to a sink,
 * over plan_all and plan_order.
 */
#include "passes_api.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <thread>
#include <utility>

#include "constants.h"
#include "elementage.h"
#include "magnitudes.h"
#include "passtime.h"
#include "timetext.h"
#include "vxfiles.h"

namespace {

constexpr size_t SINK_BLOCK = 4096;        /* passes handed to the sink at a time */
constexpr size_t SAMPLE_STATION_STRIDE = 7919;  /* a prime: the samples' stations spread over the list */
// The day is held as a 64-bit integer beside the floating-point DAY_SECONDS, so that the two time
// conversions at the end can split counts into days without rounding.
constexpr int64_t DAY_SECONDS_INT = 86400;
constexpr int64_t DAY_MS = DAY_SECONDS_INT * 1000;

/* Floor division for counts before 1970. */
int64_t floor_div(int64_t a, int64_t b)
{
    // Integer division in C++ truncates toward zero, so a negative count with a remainder would
    // land one day late: -1 / 86400 gives 0, and the correction makes it -1. An exact multiple
    // needs no correction.
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// NaN marks an end of the report span as not given. One given end is enough to count as a span;
// check_pass_request then refuses a half-given one, because its comparisons with the NaN end are
// false.
bool has_span(const pass_request &r) { return !std::isnan(r.report_from) || !std::isnan(r.report_to); }

} // namespace

const char *const PLAN_SGP4_NEEDS_SETS = "--model sgp4 needs element sets: VX.ORB holds no drag term (B*), so its "
                                         "satellites use the family's model (--model zorvex)";

bool check_pass_options(const plan_options &o, std::string *message)
{
    // The range tests here are written as "not within" so that a NaN, for which both comparisons
    // are false, is refused too. A NaN max_mag is the exception: it means no limit and is let
    // through.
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
    // With refraction the horizon given is an apparent one, while the search runs at the geometric
    // elevation behind it. An angle that passed the plain range test above can therefore still lie
    // too low for the search.
    if (o.refraction && !(plan_search_horizon_deg(o) >= PASS_HORIZON_MIN_DEG)) {
        char low[32];
        // Rounded up to hundredths, so the limit printed is not below the real one: -1.234 is
        // shown as -1.23, where rounding down would offer a value that is refused again.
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
    // A file that cannot be read ends the call before the satellites or the notes are touched.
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
        // Catalog number 0 stands for no number, so such a satellite is not looked up. One that
        // the table lacks keeps the magnitude it already had, perhaps from its element set.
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
    // pass_figures drops the passes of a satellite without a magnitude once a limit is set, so
    // with none known the report would come out empty. One satellite with a magnitude is enough
    // here; an empty list with a limit is refused.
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
    // The options change only once both ranges hold, and refraction stays off if the atmosphere
    // cannot be made. Call this before check_pass_options, which reads both fields to test the
    // search horizon.
    o->refraction = make_atmosphere(pressure_mbar, temperature_c, &o->atmosphere, message);
    return o->refraction;
}

bool check_pass_window(double t0, double t1, const std::string &end_option, std::string *message)
{
    // The start must lie before PLAN_MJD_END, while the end may fall exactly on it. start_ok is
    // kept so that the message names the option at fault: --from for a bad start, otherwise the
    // caller's own name for the end.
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
    // The window has been checked by now, so the span is compared with valid ends. It may share
    // either end with the window but may not be empty.
    if (has_span(r) && !(r.report_from >= r.plan.t0 && r.report_to <= r.plan.t1 && r.report_from < r.report_to)) {
        *message = "the report span must lie within the window";
        return false;
    }
    return true;
}

plan_satellite plan_satellite_of_record(const sat_record &r)
{
    // Catalog number and standard magnitude keep their defaults, since nothing here takes them
    // from the record; plan_put_magnitudes matches by catalog number.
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
    // A family record can be planned by the family's model alone, so asking for SGP4 is an error
    // rather than a silent change of model. *out is then left as it was.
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
    // Slots are cleared before loading because an empty name is what later tells an unused slot
    // from a loaded one.
    for (sat_record &s : table) clear_sat(&s);
    bool unopenable = false;
    FILE *f = open_data_file(path.c_str(), &unopenable);
    if (f == nullptr) {
        *message = path + ": cannot open it";
        return false;
    }
    db_result loaded = load_elements_stream(f, table.data());
    if (loaded.status != db_status::ok) {
        // The loader's message may end in newlines; they are cut so that the text fits into a
        // one-line message.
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
        // Satellites are appended in slot order after whatever *out already holds, and only after
        // the whole load has succeeded, so a failure adds none.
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
            // The oldest is sought among the satellites past their own age limit, not among all of
            // them. With equal epochs the first in the list is named.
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
    // Any failure other than decay is reported as no-compute.
    const char *kind = f.failure == plan_failure::decayed ? "decayed" : "no-compute";
    return s.name + ": " + kind + " at " + iso_time_text(f.at, 3) + " (" + f.why +
           "); passes after it are not in the report";
}

std::string plan_flags_text(unsigned flags)
{
    static constexpr struct {
        unsigned flag;
        // The table's order is the order of the words. A pass up through the whole window carries
        // all three flags and gives "in-progress;window-end;always-up"; no flags give an empty
        // text.
        const char *word;
    } words[] = {{PLAN_IN_PROGRESS, "in-progress"}, {PLAN_WINDOW_END, "window-end"}, {PLAN_ALWAYS_UP, "always-up"}};
    std::string s;
    for (const auto &w : words)
        if ((flags & w.flag) != 0) s += (s.empty() ? "" : ";") + std::string(w.word);
    return s;
}

double plan_span_days(size_t satellites, size_t stations)
{
    // The product is taken in floating point, where large lists cannot overflow it, and held at 1
    // or more so that an empty list does not divide by zero. More pairs give shorter spans, within
    // the two limits.
    const double pairs = std::max(1.0, static_cast<double>(satellites) * static_cast<double>(stations));
    return std::clamp(PLAN_SPAN_PAIR_DAYS / pairs, PLAN_SPAN_MIN_DAYS, PLAN_SPAN_MAX_DAYS);
}

bool plan_passes(const std::vector<plan_satellite> &sats, const std::vector<plan_station> &stations,
                 const pass_request &r, const pass_sink &sink, std::vector<plan_satellite_failure> *failures)
{
    /* The Sun and the stations' dark spans are the whole window's even
     * for a report span: their searches divide the window they are given
     * into even steps, so a shorter one would move the ends of dark spans
     * (by up to their tolerance) and so the visible parts of passes. */
    plan_context ctx(r.plan, stations);
    plan_stream stream(sats, stations, ctx, r.threads);
    const plan_order_keys order(sats, stations);
    const double t0 = r.plan.t0, t1 = r.plan.t1;
    const double from = has_span(r) ? r.report_from : t0;
    const double end = has_span(r) ? r.report_to : t1;
    const double length = r.span_days > 0.0 ? r.span_days : plan_span_days(sats.size(), stations.size());
    /* The spans: every `length` days from the window's start, cut at
     * the report span's ends; those before the report span are planned
     * (the searches run from the window's start) and passed over. */
    auto after = [&](double e) {
        // Boundaries are counted from t0 instead of added up, so rounding does not build up and a
        // cut does not shift the later ones. With t0 60000 and length 2, e = 60002 gives k = 2 and
        // the boundary 60004; a report start of 60003 cuts that span there, and from 60003 the
        // next boundary is 60004 again.
        double k = std::floor((e - t0) / length) + 1.0;
        double next = t0 + k * length;
        // Rounding can put the boundary at e itself; without this step the loop below would stay
        // on the same span for good.
        if (!(next > e)) next = t0 + (k + 1.0) * length;
        if (from > e && from < next) next = from;
        return std::min(next, end);
    };
    std::vector<plan_pass> ready, found;
    auto give = [&]() {
        // With nothing ready the sink is not called, as on the first turn of the loop. A false
        // from the sink ends the handover at once.
        for (size_t i = 0; i < ready.size(); i += SINK_BLOCK)
            if (!sink(ready.data() + i, std::min(SINK_BLOCK, ready.size() - i))) return false;
        ready.clear();
        return true;
    };
    /* While the threads plan a span, the caller hands the one before it
     * to the sink. */
    for (double e = t0; e < end;) {
        const double next = after(e);
        // No span straddles the report's start, because after() cuts there, so one flag settles
        // whether a whole span is kept. Without a report span `from` is t0 and the flag is true
        // throughout.
        stream.start(std::min(next, t1), next > from);
        if (!give()) {
            // A span is under way on the threads at this point, so the stream is stopped before
            // the function leaves.
            stream.stop();
            return false;
        }
        stream.take(&found);
        // Each span holds the passes that rise within it, so sorting span by span leaves the whole
        // output in order.
        order.sort(&found);
        ready.swap(found);
        found.clear();
        e = next;
    }
    // The loop hands over each span one turn late, which leaves the last one for here.
    if (!give()) return false;
    if (failures != nullptr) {
        // Failures are gathered after the last span, since a job's outcome is not final earlier.
        // They are added to the caller's list; a run the sink ended adds none.
        std::vector<plan_satellite_failure> f = stream.failures();
        failures->insert(failures->end(), f.begin(), f.end());
    }
    return true;
}

pass_estimate estimate_passes(const std::vector<plan_satellite> &sats, const std::vector<plan_station> &stations,
                              const plan_options &o, double sample_above, int threads)
{
    pass_estimate e;
    const double days = std::max(0.0, o.t1 - o.t0);
    for (const plan_satellite &s : sats) {
        // An unusable mean motion counts as 0, which leaves the Earth's rotation and the fixed 2
        // in the bound. At 15 revolutions a day and about 1 turn of the Earth, ten days over one
        // station give (15 + 1) * 10 + 2 = 162 passes.
        const double n = std::isfinite(s.mean_motion) ? std::fabs(s.mean_motion) : 0.0;
        e.bound += static_cast<double>(stations.size()) * ((n + PASS_EARTH_TURNS_PER_DAY) * days + 2.0);
    }
    e.passes = e.bound;
    // The fallback for time above the horizon lets each pass last the whole window, a deliberately
    // high figure that stands unless a sample replaces it.
    e.up_days = e.bound * days;
    const double pairs = static_cast<double>(sats.size()) * static_cast<double>(stations.size());
    if (!(e.bound > sample_above) || pairs == 0.0) return e;
    /* A sample of pairs spread over both lists, planned over the
     * window's first day. */
    const bool every = pairs <= static_cast<double>(PLAN_ESTIMATE_SAMPLES);
    const size_t m = every ? sats.size() * stations.size() : PLAN_ESTIMATE_SAMPLES;
    std::vector<plan_satellite> some_sats;
    std::vector<plan_station> some_stations;
    for (size_t i = 0; i < m; ++i) {
        // Satellites are taken at even steps, offset by half the list: 10 satellites and 4 samples
        // give 1, 3, 6 and 8. Stations go by a stride instead, so that they do not run in step
        // with the satellites: with 10 stations the first samples take 0, 9, 8 and 7.
        const size_t sat = every ? i / stations.size() : (i * sats.size() + sats.size() / 2) / m;
        const size_t station = every ? i % stations.size() : (i * SAMPLE_STATION_STRIDE) % stations.size();
        some_sats.push_back(sats[sat]);
        some_stations.push_back(stations[station]);
    }
    plan_options so = o;
    so.t1 = std::min(o.t1, o.t0 + PLAN_ESTIMATE_SAMPLE_DAYS);
    const double sample_days = so.t1 - so.t0;
    // The context is built from the sampled stations, one entry a sample and repeats included, so
    // the sample's index must also serve as its station index in plan_job.
    plan_context ctx(so, some_stations);
    std::vector<double> count(m, 0.0), up(m, 0.0);
    std::vector<std::thread> pool;
    std::atomic<size_t> next{0};
    auto work = [&]() {
        plan_worker_signals();
        // The shared counter gives each index to one thread, and a thread writes only the slots of
        // its own indices, so the results need no lock.
        for (size_t i = next++; i < m; i = next++) {
            const plan_job_result r = plan_job(some_sats[i], i, some_stations[i], i, ctx);
            count[i] = static_cast<double>(r.passes.size());
            for (const plan_pass &p : r.passes) up[i] += p.duration_s / DAY_SECONDS;
        }
    };
    // At least one thread runs even if the caller passes 0 or less, and no more than there are
    // samples.
    const int n = std::max(1, std::min(threads, static_cast<int>(m)));
    pool.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) pool.emplace_back(work);
    for (std::thread &t : pool) t.join();
    double passes = 0.0, up_days = 0.0;
    for (size_t i = 0; i < m; ++i) {
        passes += count[i];
        up_days += up[i];
    }
    // A window without length would divide by zero in the scale, so the bound is returned instead.
    if (!(sample_days > 0.0)) return e;
    // The sample is scaled by pairs and by days: 50 of 1000 pairs over 1 of 10 days give 200, so
    // 40 passes found stand for 8000. The sample ran with the caller's filters, which the bound
    // ignores.
    const double scale = pairs * days / (static_cast<double>(m) * sample_days);
    e.passes = std::min(e.bound, passes * scale);
    e.up_days = up_days * scale;
    e.sampled = true;
    return e;
}

double mjd_of_unix_time(int64_t count, int64_t per_second)
{
    int64_t per_day = DAY_SECONDS_INT * per_second;
    // Floor division keeps in_day within 0 to a day also before 1970: a count of -1 second gives
    // day -1 and 86399 seconds into it. per_second must be positive.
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
    // The day is split off first, so that only the fraction is scaled and rounded to the nearest
    // millisecond. A fraction that rounds up to a full day gives DAY_MS ticks, which the sum below
    // carries into the next day.
    int64_t ticks = std::llround((mjd - day) * static_cast<double>(DAY_MS));
    return (static_cast<int64_t>(day) - static_cast<int64_t>(MJD_1970)) * DAY_MS + ticks;
}
