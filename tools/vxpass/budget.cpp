/*
 * budget - the memory a request may hold in proportion to its size
 * (--memory): estimated before the work, so that a request too large
 * for it is refused at once, with the estimate and the option that
 * makes it smaller, rather than running out of memory after minutes.
 *
 * What grows with a request: the planner's jobs (one a satellite for
 * SGP4, one a satellite and station for the family's model), and a
 * table, whose columns are as wide as their widest cell over every row,
 * so it holds its passes until the end. The report's CSV and JSON, the
 * tracks' rows and the ephemeris stream; the pictures keep a bounded
 * number of passes.
 */
#include "vxpass.h"

#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "passtime.h"
#include "plot.h"
#include "visible.h"

namespace vxpass {

namespace {

/* Bytes of the planner's state, measured (bench/stream_memory.sh) and
 * rounded up. */
constexpr double FAMILY_JOB_BYTES = 1536.0;     /* a satellite over a station, the family's model */
constexpr double SGP4_JOB_BYTES = 4096.0;       /* an SGP4 satellite, */
constexpr double SGP4_STATION_BYTES = 768.0;    /* and each of its stations */
constexpr double PICTURE_STATION_BYTES = plot::SKY_PLOT_PASSES_MAX * sizeof(plan_pass);
/* a held pass, with the growth of its list, and a visible part of its own */
constexpr double HELD_PASS_BYTES = 2.0 * sizeof(plan_pass) + sizeof(visible_part) + 16.0;
constexpr double MEMORY_MIN = 1e6;
constexpr double MEMORY_MAX = 1e15;

/* "7.1 GB", "640 MB": a size for the messages (decimal units, as
 * --memory reads them). */
std::string size_text(double bytes)
{
    const char *unit = "kB";
    double v = bytes / 1e3;
    if (bytes >= 1e9) unit = "GB", v = bytes / 1e9;
    else if (bytes >= 1e6) unit = "MB", v = bytes / 1e6;
    char b[32];
    snprintf(b, sizeof b, v < 10.0 ? "%.1f %s" : "%.0f %s", v, unit);
    return b;
}

/* "26,000,000": a count with its thousands apart. */
std::string count_text(double n)
{
    std::string digits = std::to_string(static_cast<unsigned long long>(std::llround(std::max(0.0, n))));
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

/* The machine's memory and the process's limits: half of the least. */
double default_budget()
{
    double least = HUGE_VAL;
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) least = static_cast<double>(pages) * static_cast<double>(page);
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit l;
        if (getrlimit(resource, &l) == 0 && l.rlim_cur != RLIM_INFINITY)
            least = std::min(least, static_cast<double>(l.rlim_cur));
    }
    return std::isfinite(least) ? least / 2.0 : MEMORY_MAX;
}

} // namespace

void declare_memory(CLI::App *app, request *r)
{
    app->add_option("--memory", r->memory,
                    "the memory a request may take in proportion to its size (default: half the machine's or the "
                    "process's limit; k, M, G, T)")
        ->type_name("BYTES")
        ->group("Output");
}

bool memory_of(const std::string &text, double *bytes, std::string *message)
{
    std::string t = text;
    double scale = 1.0;
    if (!t.empty()) {
        const char last = t.back();
        scale = last == 'k' || last == 'K' ? 1e3 : last == 'M' ? 1e6 : last == 'G' ? 1e9 : last == 'T' ? 1e12 : 1.0;
        if (scale != 1.0) t.pop_back();
    }
    bool digits = !t.empty() && t.size() <= 16 && t.find_first_not_of("0123456789") == std::string::npos;
    double v = digits ? std::stod(t) * scale : 0.0;
    if (!digits || !(v >= MEMORY_MIN && v <= MEMORY_MAX)) {
        *message = "--memory must be a byte count of 1M to 1000T (a whole number, or with k, M, G or T: \"4G\")";
        return false;
    }
    *bytes = v;
    return true;
}

std::string memory_budget::held_over(size_t passes) const
{
    return "the table held " + count_text(static_cast<double>(passes)) + " passes (" +
           size_text(static_cast<double>(passes) * HELD_PASS_BYTES) + ") and more were coming, beyond the memory " +
           "budget of " + size_text(limit) + " (" + source + "): a table aligns its columns over every row, so it " +
           "holds its passes to the end; --format csv or json write them as they come, or take a shorter window, or " +
           "fewer satellites or stations";
}

bool check_memory(const request &r, const inputs &in, bool holds_passes, memory_budget *b, std::string *message)
{
    b->limit = default_budget();
    b->source = "half the memory of the machine or of the process's limit; --memory sets another";
    if (r.has("--memory")) {
        if (!memory_of(r.memory, &b->limit, message)) return false;
        b->source = "--memory";
    }
    /* The planner's jobs. */
    double sgp4 = 0.0, family = 0.0;
    for (const plan_satellite &s : in.sats) (s.model == orbit_model::sgp4 ? sgp4 : family) += 1.0;
    const double stations = static_cast<double>(in.stations.size());
    const double jobs = family * stations + sgp4;
    /* Two spans' passes (one planned while the other is written): at
     * most a pass a turn of each satellite against the turning Earth,
     * and one more a pair at a span's end. */
    double turns_per_day = 0.0;
    for (const plan_satellite &s : in.sats)
        turns_per_day += (std::isfinite(s.mean_motion) ? std::fabs(s.mean_motion) : 0.0) + PASS_EARTH_TURNS_PER_DAY;
    const double span = std::min(plan_span_days(in.sats.size(), in.stations.size()), std::max(0.0, in.t1 - in.t0));
    const double spans = 2.0 * stations * (turns_per_day * span + static_cast<double>(in.sats.size())) *
                         static_cast<double>(sizeof(plan_pass));
    const double planner = family * stations * FAMILY_JOB_BYTES + sgp4 * (SGP4_JOB_BYTES + stations * SGP4_STATION_BYTES) +
                           spans + (r.svg.empty() ? 0.0 : stations * PICTURE_STATION_BYTES);
    if (planner > b->limit) {
        *message = "the planner (" + count_text(jobs) + " jobs, and the passes of two spans of the window) would " +
                   "take about " + size_text(planner) +
                   ", beyond the memory budget of " + size_text(b->limit) + " (" + b->source +
                   "): take fewer satellites or stations" +
                   (family > 0.0 ? ", or --model sgp4 (one job a satellite for every station)" : "");
        return false;
    }
    const double room = b->limit - planner;
    b->hold_bytes = static_cast<size_t>(std::min(room / HELD_PASS_BYTES * sizeof(plan_pass), 1e18));
    if (!holds_passes) return true;
    plan_options o = r.plan;
    o.t0 = in.t0;
    o.t1 = in.t1;
    const pass_estimate e = estimate_passes(in.sats, in.stations, o, room / HELD_PASS_BYTES, thread_count(r));
    const double need = e.passes * HELD_PASS_BYTES;
    if (need > room) {
        *message = "the table would hold about " + count_text(e.passes) + " passes (" + size_text(need) +
                   "; a table aligns its columns over every row, so it holds its passes to the end), beyond the " +
                   "memory budget of " + size_text(b->limit) + " (" + b->source +
                   "): --format csv or json write the passes as they come, or take a shorter window, or fewer " +
                   "satellites or stations";
        return false;
    }
    return true;
}

} // namespace vxpass
